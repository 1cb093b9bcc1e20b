// The package signature check against real minisign keys and signatures made
// here by the minisign tool, plus hand-made Ed25519 edge cases.
#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "updater/base64.hpp"
#include "updater/base64_encode.hpp"

namespace nuvol {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary into a string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes the bytes exactly, replacing any earlier file; the temporary stream closes at the end of
// the statement.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using test::base64;

// Views the chars as bytes without copying, so the span is valid only while s's storage lives.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Splits on '\n' only, so a CR before it stays in the line; a last line without a newline is still
// kept.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Appends end after every line, including the last one.
std::string join_lines(const std::vector<std::string>& lines, std::string_view end = "\n") {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += end;
    }
    return text;
}

// Flips one bit of the decoded bytes of a base64 line, at `at`.
std::string flip_decoded(const std::string& line, std::size_t at) {
    // The decoded line must be valid base64 and longer than at bytes.
    std::string raw = *decode_base64(line);
    raw[at] = static_cast<char>(raw[at] ^ 0x01);
    return base64(raw);
}

// The signature file with line `index` replaced.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
    // Rejoining puts "\n" after every line, so the result ends with a newline even when the input
    // did not.
    auto lines = split_lines(file);
    lines[index] = line;
    return join_lines(lines);
}

void run(const std::string& command) {
    // Runs the command through the shell with input and output discarded; a nonzero status fails
    // the test and names the command.
    ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
}

// Empty for success, else the failure's text.
std::string outcome(const Expected<void, UpdateError>& result) {
    // An empty string means success; otherwise the error's text is returned.
    return result ? std::string() : result.error().text();
}

class MinisignCheck : public ::testing::Test {
  protected:
    // Runs once for the suite. It makes a private folder holding a 70000-byte patterned package
    // and two key pairs without passwords. It then writes four signatures: a default one, a legacy
    // one (-l), one whose trusted comment has no version field, and one made with the second key.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/nuvol-minisign-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const std::string d = dir.string();
        package = std::string(70000, '\0');
        for (std::size_t i = 0; i < package.size(); ++i) {
            package[i] = static_cast<char>(i * 31 + 7);
        }
        write_file(dir / "pkg", package);
        run("minisign -G -W -p " + d + "/a.pub -s " + d + "/a.sec");
        run("minisign -G -W -p " + d + "/b.pub -s " + d + "/b.sec");
        const std::string versioned = "'timestamp:1700000000\tfile:pkg\tversion:1.4.0'";
        run("minisign -S -s " + d + "/a.sec -m " + d + "/pkg -x " + d + "/hashed.sig -t " +
            versioned);
        run("minisign -S -l -s " + d + "/a.sec -m " + d + "/pkg -x " + d + "/legacy.sig -t " +
            versioned);
        run("minisign -S -s " + d + "/a.sec -m " + d + "/pkg -x " + d +
            "/plain.sig -t 'timestamp:1700000000\tfile:pkg'");
        run("minisign -S -s " + d + "/b.sec -m " + d + "/pkg -x " + d + "/other.sig -t " +
            versioned);
        // The verifier takes keys and signatures as base64 of the whole file text, so the key file
        // is encoded as a unit.
        public_key = base64(read_file(dir / "a.pub"));
        hashed = read_file(dir / "hashed.sig");
        legacy = read_file(dir / "legacy.sig");
        plain = read_file(dir / "plain.sig");
        other = read_file(dir / "other.sig");
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // Checks the package, or the given bytes instead, against the signature file and key a; the
    // result is empty on success.
    static std::string verify(const std::string& signature_file,
                              const std::string& offered = "1.4.0", bool require_version = false,
                              const std::string* bytes = nullptr) {
        return outcome(verify_package_signature(bytes_of(bytes ? *bytes : package),
                                                base64(signature_file), offered, public_key,
                                                require_version));
    }

    // Inline statics are shared by every test in the suite and filled by SetUpTestSuite.
    static inline fs::path dir;
    static inline std::string package, public_key, hashed, legacy, plain, other;
};

TEST_F(MinisignCheck, AcceptsRealSignaturesInEveryAcceptedForm) {
    // The shell sent real tabs: the comment's fields are tab-separated.
    ASSERT_NE(hashed.find("version:1.4.0"), std::string::npos);
    // The start of the decoded signature line differs between the two, so the default and legacy
    // signatures carry different algorithm fields.
    ASSERT_NE(split_lines(hashed)[1].substr(0, 3), split_lines(legacy)[1].substr(0, 3));
    // Each variant must still verify: extra lines after the fourth are ignored, CRLF line ends and
    // a missing final newline are accepted, and the untrusted comment's text does not matter.
    std::string extra_lines = hashed + "one more line\n\nand another";
    std::string crlf = join_lines(split_lines(hashed), "\r\n");
    std::string no_final_lf = hashed.substr(0, hashed.size() - 1);
    std::string other_untrusted = with_line(hashed, 0, "untrusted comment: anything at all");
    for (const std::string* file :
         {&hashed, &legacy, &plain, &extra_lines, &crlf, &no_final_lf, &other_untrusted}) {
        EXPECT_EQ(verify(*file), "") << *file;
    }
    // A leading "v" on the offered version is ignored.
    EXPECT_EQ(verify(legacy, "v1.4.0"), "");
}

TEST_F(MinisignCheck, RefusesChangedBytesAnotherKeyAndAnotherVersion) {
    const std::string failed(minisign_verification_failed);
    const auto lines = split_lines(hashed);
    std::string changed_package = package;
    changed_package[40000] ^= 0x20;
    std::string changed_comment = with_line(hashed, 2, lines[2] + "x");
    std::string changed_signature = with_line(hashed, 1, flip_decoded(lines[1], 40));
    std::string changed_global = with_line(hashed, 3, flip_decoded(lines[3], 5));
    // S + L is the same scalar modulo L, but not below the group order.
    std::string raw = *decode_base64(lines[1]);
    unsigned carry = 0;
    static constexpr std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                               0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                               0,    0,    0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0,    0,    0x10};
    for (std::size_t i = 0; i < 32; ++i) {
        // Adds the order to the 32 S bytes, least significant byte first with carry, at offset 42
        // of the decoded line, which follows the algorithm, key id and R; a carry out of the last
        // byte is dropped.
        unsigned sum = static_cast<unsigned char>(raw[42 + i]) + order[i] + carry;
        raw[42 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    std::string large_s = with_line(hashed, 1, base64(raw));

    EXPECT_EQ(verify(hashed, "1.4.0", false, &changed_package), failed);
    EXPECT_EQ(verify(legacy, "1.4.0", false, &changed_package), failed);
    EXPECT_EQ(verify(changed_comment), failed);
    EXPECT_EQ(verify(changed_signature), failed);
    EXPECT_EQ(verify(changed_global), failed);
    EXPECT_EQ(verify(large_s), failed);
    auto refused = verify_package_signature(bytes_of(changed_package), base64(hashed), "1.4.0",
                                            public_key, false);
    ASSERT_FALSE(refused.has_value());
    // Every signature refusal has the signature_failure kind.
    EXPECT_EQ(refused.error().kind, UpdateErrorKind::signature_failure);
    // Key ids are compared before any signature is computed.
    EXPECT_EQ(verify(other), minisign_other_key);
    EXPECT_EQ(verify(other, "1.4.0", false, &changed_package), minisign_other_key);
    // The version is compared last, once both signatures hold.
    EXPECT_EQ(verify(hashed, "1.5.0"),
              "The update was signed for version 1.4.0 but the update endpoint announced version "
              "1.5.0. The endpoint response may have been tampered with to force installing a "
              "different release.");
    // A broken comment with a different version still reports the signature failure, so the
    // version is never reached.
    EXPECT_EQ(verify(changed_comment, "1.5.0"), failed);
    // The plain signature has no version field, which passes unless require_version is true.
    EXPECT_EQ(verify(plain, "1.4.0", true),
              "The update signature does not specify the version it was signed for, which "
              "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
              "`requireSignedVersion`.");
}

TEST_F(MinisignCheck, ReadsTheFilesStrictlyAndInOrder) {
    const std::string invalid(minisign_invalid_encoding);
    const std::string unsupported(minisign_unsupported_algorithm);
    const auto lines = split_lines(hashed);
    std::string raw = *decode_base64(lines[1]);
    std::string algorithm_ex = raw;
    algorithm_ex[1] = 'x';
    const std::string bad_algorithm = with_line(hashed, 1, base64(algorithm_ex));

    // One signature file and the error text it must give.
    struct Case {
        std::string signature_file;
        std::string expected;
    };
    // The structure is strict: exactly four lines, the exact "trusted comment: " prefix, and a
    // decoded signature line of exactly 74 bytes, since 73 and 75 both fail. A shortened global
    // signature and trailing whitespace also fail.
    const std::vector<Case> cases = {
        {"", invalid},
        {join_lines({lines[0], lines[1], lines[2]}), invalid},
        {with_line(hashed, 2, "trusted comment:" + lines[2].substr(17)), invalid},
        {with_line(hashed, 2, "Trusted comment: " + lines[2].substr(17)), invalid},
        {with_line(hashed, 1, base64(raw.substr(0, 73))), invalid},
        {with_line(hashed, 1, base64(raw + "x")), invalid},
        {with_line(hashed, 3, lines[3].substr(4)), invalid},
        {with_line(hashed, 1, lines[1] + " "), invalid},
        {bad_algorithm, unsupported},
        // the encoding of every line is checked before the algorithm
        {join_lines({lines[0], base64(algorithm_ex), lines[2]}), invalid},
        // a CR that does not end a line stays in it
        {with_line(hashed, 1, lines[1] + "\r\r"), invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verify(c.signature_file), c.expected) << c.signature_file;
    }

    const auto key_lines = split_lines(read_file(dir / "a.pub"));
    std::string key_raw = *decode_base64(key_lines[1]);
    // Byte 0 and byte 1 of the decoded key line are its algorithm field; the rows show a changed
    // second byte is still accepted, while a changed first byte is refused as unsupported.
    std::string key_ed = key_raw, key_xd = key_raw;
    key_ed[1] = 'D';
    key_xd[0] = 'X';
    struct KeyCase {
        std::string key_file;
        std::string expected;
    };
    const std::vector<KeyCase> key_cases = {
        {join_lines({key_lines[0], base64(key_ed)}), ""},  // "ED" keys are valid too
        {join_lines({key_lines[0], base64(key_xd)}), unsupported},
        {key_lines[0] + "\n", invalid},
        {join_lines({key_lines[0], base64(key_raw.substr(1))}), invalid},
        // the key is read completely before the signature text
        {"", invalid},
    };
    for (const auto& c : key_cases) {
        // The signature text "!" is not base64. A valid key therefore reaches it and fails with
        // its decoding error, while a bad key fails earlier with its own error, which shows the
        // key is read first.
        EXPECT_EQ(outcome(verify_package_signature(bytes_of(package), "!", "1.4.0",
                                                   base64(c.key_file), false)),
                  c.expected.empty() ? "Invalid symbol 33, offset 0." : c.expected)
            << c.key_file;
    }
}

TEST_F(MinisignCheck, DecodesBothTextsAsStrictBase64AndUtf8) {
    const std::string text = base64(hashed);
    auto check = [&](const std::string& signature_text, const std::string& key_text) {
        return outcome(
            verify_package_signature(bytes_of(package), signature_text, "1.4.0", key_text, false));
    };
    // Decoding errors give the byte value and offset of the first bad symbol; no line breaks are
    // allowed, and 152 is the key text's own length.
    EXPECT_EQ(check("!" + text.substr(1), public_key), "Invalid symbol 33, offset 0.");
    EXPECT_EQ(check(text.substr(0, 76) + "\n" + text.substr(76), public_key),
              "Invalid symbol 10, offset 76.");
    EXPECT_EQ(check(text.substr(0, 76) + "\r\n" + text.substr(76), public_key),
              "Invalid symbol 13, offset 76.");
    EXPECT_EQ(check(text, public_key + "\n"), "Invalid symbol 10, offset 152.");
    // Three symbols cannot form a complete group, so the padding is refused.
    EXPECT_EQ(check(text, "QUI"), "Invalid padding");
    // One decoded byte leaves nonzero bits in the last symbol, so strict decoding refuses the
    // text.
    auto broken = decode_base64_text("QR==");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, UpdateErrorKind::base64_failure);

    // The decoded bytes are not valid UTF-8, so whichever input carries them is refused as not
    // text, and the message quotes that input's base64.
    const std::string not_text = base64("untrusted comment: \xff\xfe\n");
    const std::string expected_tail =
        " could not be decoded, please check if it is a valid base64 string.";
    for (const auto& [signature_text, key_text] :
         {std::pair{not_text, public_key}, std::pair{text, not_text}}) {
        auto result =
            verify_package_signature(bytes_of(package), signature_text, "1.4.0", key_text, false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, UpdateErrorKind::signature_not_text);
        EXPECT_TRUE(result.error().text().starts_with("The signature " + not_text + expected_tail))
            << result.error().text();
    }
    auto decoded = decode_base64_text(text);
    ASSERT_TRUE(decoded.has_value());
    // A valid text decodes back to the signature file exactly.
    EXPECT_EQ(*decoded, hashed);
}

// A trusted comment, the version the endpoint offered, whether a signed version is required, and
// the result text.
struct VersionCase {
    std::string comment;
    std::string offered;
    bool require;
    std::string expected;  // empty for success
};

// The mismatch text quotes both versions exactly as written.
std::string mismatch(const std::string& signed_version, const std::string& offered) {
    return "The update was signed for version " + signed_version +
           " but the update endpoint announced version " + offered +
           ". The endpoint response may have been tampered with to force installing a different "
           "release.";
}

const std::string missing =
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.";

class SignedVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SignedVersion, FollowsTheFirstVersionField) {
    const VersionCase& c = GetParam();
    auto result = check_signed_version(c.comment, c.offered, c.require);
    EXPECT_EQ(outcome(result), c.expected) << c.comment;
    if (!result) {
        // The kind is signed_version_missing exactly when the expected text is the missing one;
        // otherwise it is signed_version_mismatch.
        EXPECT_EQ(result.error().kind, c.expected == missing
                                           ? UpdateErrorKind::signed_version_missing
                                           : UpdateErrorKind::signed_version_mismatch);
    }
}

// Fields are tab-separated, and "version:" must open a field exactly, in lower case. Leading v's
// on either side are ignored, and any other difference counts, including build metadata,
// pre-release tags, leading zeros and a trailing space. Versions are matched as written when they
// cannot be read. A missing field passes unless it is required.
INSTANTIATE_TEST_SUITE_P(
    Comments, SignedVersion,
    ::testing::Values(
        VersionCase{"timestamp:1\tfile:pkg", "1.4.0", false, ""},
        VersionCase{"timestamp:1\tfile:pkg", "1.4.0", true, missing},
        VersionCase{"", "1.4.0", true, missing}, VersionCase{"", "1.4.0", false, ""},
        VersionCase{"version:1.4.0", "1.4.0", true, ""},
        VersionCase{"timestamp:1\tversion:v1.4.0", "1.4.0", false, ""},
        VersionCase{"version:vvv1.4.0", "1.4.0", false, ""},
        VersionCase{"version:1.4.0", "v1.4.0", false, ""},
        VersionCase{"version:1.4.0-rc.1+b.2", "1.4.0-rc.1+b.2", false, ""},
        VersionCase{"version:1.4.0+build.7", "1.4.0", false, mismatch("1.4.0+build.7", "1.4.0")},
        VersionCase{"version:1.4.0", "1.4.0+build.7", false, mismatch("1.4.0", "1.4.0+build.7")},
        VersionCase{"version:1.4.0-rc.1", "1.4.0", false, mismatch("1.4.0-rc.1", "1.4.0")},
        VersionCase{"version:v1.4.1", "1.4.0", false, mismatch("v1.4.1", "1.4.0")},
        VersionCase{"version:1.4", "1.4.0", false, mismatch("1.4", "1.4.0")},
        VersionCase{"version:", "1.4.0", false, mismatch("", "1.4.0")},
        // unreadable versions must match as written
        VersionCase{"version:1.4", "1.4", false, ""},
        VersionCase{"version:01.4.0", "1.4.0", false, mismatch("01.4.0", "1.4.0")},
        VersionCase{"version:1.4.0 ", "1.4.0", false, mismatch("1.4.0 ", "1.4.0")},
        // not a version field
        VersionCase{"Version:1.4.0", "1.4.0", true, missing},
        VersionCase{"a\t version:1.4.0", "1.4.0", true, missing},
        VersionCase{"xversion:1.4.0", "1.4.0", true, missing},
        VersionCase{"Version:2.0.0", "1.4.0", false, ""},
        // only the first version field counts
        VersionCase{"version:1.4.0\tversion:2.0.0", "1.4.0", false, ""},
        VersionCase{"version:2.0.0\tversion:1.4.0", "1.4.0", false, mismatch("2.0.0", "1.4.0")}));

using Point = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;
// The neutral element's encoding: y = 1 with every other byte zero.
constexpr Point neutral = {1};

// Adds two points; libsodium must accept both as valid encodings.
Point point_sum(const Point& a, const Point& b) {
    Point r{};
    EXPECT_EQ(crypto_core_ed25519_add(r.data(), a.data(), b.data()), 0);
    return r;
}

// The Ed25519 challenge: SHA-512 of R, the key and the message, reduced modulo the group order.
Point hash_scalar(const Point& r, const Point& key, std::span<const std::uint8_t> message) {
    std::array<std::uint8_t, 64> hash{};
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r.data(), 32);
    crypto_hash_sha512_update(&state, key.data(), 32);
    crypto_hash_sha512_update(&state, message.data(), message.size());
    crypto_hash_sha512_final(&state, hash.data());
    Point k{};
    crypto_core_ed25519_scalar_reduce(k.data(), hash.data());
    return k;
}

// A signature made without any secret that meets [S]B - [k]A = R for a key A
// of small order (8A = 0, so [k]A = [k mod 8]A): guess k mod 8, set R, check.
Signature forge(const Point& key, std::span<const std::uint8_t> message) {
    // For each small s, R is set to [s]B minus [j]A for j from 0 to 7. Once the challenge's low
    // three bits equal j, [s]B - [k]A = [s]B - [j]A = R, because 8A is neutral. The first byte
    // holds those bits, since scalars are little-endian.
    for (std::uint8_t s0 = 1; s0 < 64; ++s0) {
        Point s{s0}, sb{};
        EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(sb.data(), s.data()), 0);
        Point multiple = neutral;
        // multiple holds [j]A at step j.
        for (unsigned j = 0; j < 8; ++j, multiple = point_sum(multiple, key)) {
            Point r{};
            EXPECT_EQ(crypto_core_ed25519_sub(r.data(), sb.data(), multiple.data()), 0);
            if ((hash_scalar(r, key, message)[0] & 7U) == j) {
                Signature sig{};
                std::copy(r.begin(), r.end(), sig.begin());
                std::copy(s.begin(), s.end(), sig.begin() + 32);
                return sig;
            }
        }
    }
    // Reached only when no s below 64 gives a matching challenge.
    ADD_FAILURE() << "no forgery found";
    return {};
}

// Reads 64 hex digits as 32 bytes, in the order they are written.
Point from_hex(std::string_view hex) {
    Point p{};
    for (std::size_t i = 0; i < 32; ++i) {
        p[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    }
    return p;
}

TEST(Ed25519Rules, RefusesWeakKeysThatAdmitForgedSignatures) {
    // libsodium must be initialized before any of its functions is called.
    ASSERT_GE(sodium_init(), 0);
    const auto message = bytes_of("the package");
    Point neutral_signed = neutral;
    neutral_signed[31] = 0x80;
    // Refused by name: the neutral element (sign bit disregarded) and 32 zero bytes.
    // Refused beyond that, like libsodium does, because anyone can forge for them
    // as these signatures show: the neutral element written with y = p + 1, and
    // the points of order 2 and 8.
    const std::vector<Point> weak = {
        neutral,
        neutral_signed,
        Point{},
        from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
        from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
        from_hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"),
    };
    for (const Point& key : weak) {
        // Each forged signature meets the equation for its key, so only the key checks can refuse
        // it.
        EXPECT_FALSE(ed25519_verify(forge(key, message), message, key))
            << base64({reinterpret_cast<const char*>(key.data()), key.size()});
    }
    // A key that is no curve point (y = 2), with a genuine signature of another key.
    Point pk{};
    std::array<std::uint8_t, 64> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    Signature genuine{};
    crypto_sign_detached(genuine.data(), nullptr, message.data(), message.size(), sk.data());
    EXPECT_TRUE(ed25519_verify(genuine, message, pk));
    // y = 2 decodes to no curve point, so the genuine signature is refused because of the key
    // alone.
    Point not_on_curve{2};
    EXPECT_FALSE(ed25519_verify(genuine, message, not_on_curve));
}

TEST(Ed25519Rules, AcceptsASignatureWhoseRIsTheNeutralElement) {
    // A signer whose nonce is zero gives R = neutral element and S = k * a.
    // That meets the Ed25519 equation; libsodium refuses every small-order R,
    // so this case is checked apart.
    ASSERT_GE(sodium_init(), 0);
    const auto message = bytes_of("the package");
    Point pk{};
    std::array<std::uint8_t, 64> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    std::array<std::uint8_t, 64> expanded{};
    // Derives the signing scalar the Ed25519 way: hash the 32-byte seed that opens the secret key,
    // then clamp the low bits and the top bits.
    crypto_hash_sha512(expanded.data(), sk.data(), 32);
    expanded[0] &= 248;
    expanded[31] &= 127;
    expanded[31] |= 64;
    const Point k = hash_scalar(neutral, pk, message);
    Point s{};
    // S = k * a modulo the order gives [S]B = [k]A, which is R + [k]A when R is neutral.
    crypto_core_ed25519_scalar_mul(s.data(), k.data(), expanded.data());
    Signature sig{};
    std::copy(neutral.begin(), neutral.end(), sig.begin());
    std::copy(s.begin(), s.end(), sig.begin() + 32);

    // libsodium refuses this signature because R has small order, while ed25519_verify accepts it.
    EXPECT_NE(crypto_sign_verify_detached(sig.data(), message.data(), message.size(), pk.data()),
              0);
    EXPECT_TRUE(ed25519_verify(sig, message, pk));
    // The signature still binds both the message and S: another message or one flipped S bit is
    // refused.
    EXPECT_FALSE(ed25519_verify(sig, bytes_of("another package"), pk));
    Signature other_s = sig;
    other_s[32] ^= 1;
    EXPECT_FALSE(ed25519_verify(other_s, message, pk));
}

}  // namespace
}  // namespace nuvol
