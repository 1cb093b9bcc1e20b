/*
 * Verifies a minisign-signed update package with libsodium's Ed25519. The key and signature arrive
 * as base64 texts of whole minisign files; they are decoded, split into lines and cut into
 * fixed-size fields. verify_package_signature runs the steps in order: key file, signature file,
 * key-id match, then the package signature. That signature covers the package itself, or its
 * BLAKE2b digest for "ED". After it come the global signature over signature plus trusted comment,
 * and the version named in the trusted comment. ed25519_verify wraps libsodium's detached check
 * and falls back to neutral_r_signature_holds when R is the neutral element; ensure_sodium runs
 * before any libsodium call.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/utf8.hpp"
#include "platform/semver/semver.hpp"
#include "updater/base64.hpp"

namespace nuvol {
namespace {

constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

// Turns one of the minisign_* failure texts into the unexpected value that the two file readers
// return.
Unexpected<Error> minisign_failure(std::string_view text) {
    return fail(std::string(text));
}

// The first `wanted` lines of a file text: split at each LF, a CR right before
// it removed, a last line without LF counted, a final LF opening no line.
std::vector<std::string_view> first_lines(std::string_view text, std::size_t wanted) {
    std::vector<std::string_view> lines;
    // Example: for "a\r\nb\n" with wanted 2, the first pass finds LF at 2 and "a\r" loses its CR.
    // The rest "b\n" then gives "b" and an empty rest, so no empty third line appears.
    while (!text.empty() && lines.size() < wanted) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // The CR is dropped only when an LF follows, so a CR ending a last line without LF stays
        // in that line.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Without an LF the whole rest was the last line, so the text is emptied and the loop
        // stops.
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    return lines;
}

// A line that must be strict base64 of exactly N bytes.
template <std::size_t N>
bool decode_exact(std::string_view line, std::array<std::uint8_t, N>& out) {
    // A decoding failure and a wrong byte count both give false and leave `out` untouched, so
    // callers report one encoding failure for either.
    auto decoded = decode_base64(line);
    if (!decoded || decoded->size() != N) {
        return false;
    }
    std::memcpy(out.data(), decoded->data(), N);
    return true;
}

template <std::size_t N>
void copy_part(const std::array<std::uint8_t, 74>& from, std::size_t at,
               std::array<std::uint8_t, N>& to) {
    // Callers pass offsets 0, 2 and 10 with N of 2, 8 and 64, so the three copies tile the 74-byte
    // block exactly.
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), N, to.begin());
}

// Only "Ed" and "ED" pass; verify_package_signature later tells them apart by the second byte to
// choose between the package and its digest.
bool is_supported_algorithm(const std::array<std::uint8_t, 2>& algorithm) {
    return algorithm[0] == 'E' && (algorithm[1] == 'd' || algorithm[1] == 'D');
}

// The local static is initialised on the first call only, so sodium_init runs once per process
// even when threads arrive together; its return value is not checked.
void ensure_sodium() {
    // Picks the fastest hash code for this processor; safe to call repeatedly.
    static const int ready = sodium_init();
    (void)ready;
}

// Compares the little-endian scalar with the order from the most significant byte down; the first
// differing byte decides, and a scalar equal to the order returns false.
bool is_below_group_order(const std::uint8_t* s) {
    // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
    static constexpr std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                               0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    for (int i = 31; i >= 0; --i) {
        if (s[i] != order[i]) {
            return s[i] < order[i];
        }
    }
    return false;
}

// The 32-byte encoding this code uses for the neutral element: first byte 1, all others zero.
constexpr std::array<std::uint8_t, 32> neutral_point = {1};

// Clearing the top bit of the last byte (the x sign bit of the point encoding) makes both sign
// variants of the neutral encoding match.
bool is_neutral_key(const std::array<std::uint8_t, 32>& key) {
    std::array<std::uint8_t, 32> y = key;
    y[31] &= 0x7F;
    return y == neutral_point;
}

// True only when all 32 bytes are zero; ed25519_verify refuses such a key before libsodium is
// called.
bool is_zero_key(const std::array<std::uint8_t, 32>& key) {
    return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

// libsodium refuses every signature whose R is a point of small order. Of
// those, only R = neutral element can meet the equation for a key of prime
// order (the signer then used a nonce of zero); such a signature is valid
// Ed25519, so it is checked here with the plain equation [S]B - [k]A = R.
bool neutral_r_signature_holds(const std::array<std::uint8_t, 64>& signature,
                               std::span<const std::uint8_t> message,
                               const std::array<std::uint8_t, 32>& key) {
    // R is the first 32 bytes of the signature and S the last 32, as ed25519_verify's declaration
    // states.
    const std::uint8_t* r = signature.data();
    const std::uint8_t* s = signature.data() + 32;
    // Only R equal to the neutral encoding, S below the order and a key libsodium accepts as a
    // point reach the equation; every other signature stays refused.
    if (std::memcmp(r, neutral_point.data(), 32) != 0 || !is_below_group_order(s) ||
        crypto_core_ed25519_is_valid_point(key.data()) != 1) {
        return false;
    }
    // k is SHA-512 over R, the key and the message in that order, reduced modulo the group order:
    // the Ed25519 challenge.
    std::array<std::uint8_t, 64> hash{};
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r, 32);
    crypto_hash_sha512_update(&state, key.data(), key.size());
    crypto_hash_sha512_update(&state, message.data(), message.size());
    crypto_hash_sha512_final(&state, hash.data());
    std::array<std::uint8_t, 32> k{};
    crypto_core_ed25519_scalar_reduce(k.data(), hash.data());

    // Both scalar products refuse to give the neutral element; it stands in.
    std::array<std::uint8_t, 32> sb = neutral_point;
    std::array<std::uint8_t, 32> ka = neutral_point;
    // A nonzero return means the product was the neutral element (S = 0 gives [0]B), so the
    // neutral encoding is put back over whatever the call wrote.
    if (crypto_scalarmult_ed25519_base_noclamp(sb.data(), s) != 0) {
        sb = neutral_point;
    }
    if (crypto_scalarmult_ed25519_noclamp(ka.data(), k.data(), key.data()) != 0) {
        ka = neutral_point;
    }
    std::array<std::uint8_t, 32> difference{};
    // With both products as points, difference is [S]B - [k]A; a failing subtraction counts as a
    // failed signature.
    if (crypto_core_ed25519_sub(difference.data(), sb.data(), ka.data()) != 0) {
        return false;
    }
    // sodium_memcmp takes the same time wherever the bytes differ; a match with the neutral R
    // means [S]B equals [k]A.
    return sodium_memcmp(difference.data(), r, 32) == 0;
}

}  // namespace

Expected<MinisignPublicKey, Error> read_minisign_public_key(std::string_view file_text) {
    const auto lines = first_lines(file_text, 2);
    if (lines.size() < 2) {
        return minisign_failure(minisign_invalid_encoding);
    }
    std::array<std::uint8_t, 42> raw{};
    if (!decode_exact(lines[1], raw)) {
        return minisign_failure(minisign_invalid_encoding);
    }
    MinisignPublicKey key;
    key.untrusted_comment = std::string(lines[0]);
    std::copy_n(raw.begin(), 2, key.algorithm.begin());
    std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw.begin() + 10, 32, key.key.begin());
    if (!is_supported_algorithm(key.algorithm)) {
        return minisign_failure(minisign_unsupported_algorithm);
    }
    return key;
}

Expected<MinisignSignature, Error> read_minisign_signature(std::string_view file_text) {
    const auto lines = first_lines(file_text, 4);
    std::array<std::uint8_t, 74> raw{};
    MinisignSignature sig;
    if (lines.size() < 4 || !decode_exact(lines[1], raw) ||
        !decode_exact(lines[3], sig.global_signature) ||
        !lines[2].starts_with(trusted_comment_prefix)) {
        return minisign_failure(minisign_invalid_encoding);
    }
    sig.untrusted_comment = std::string(lines[0]);
    copy_part(raw, 0, sig.algorithm);
    copy_part(raw, 2, sig.key_id);
    copy_part(raw, 10, sig.signature);
    // Everything after the prefix, tabs included, is kept byte for byte, because the global
    // signature covers exactly these bytes.
    sig.trusted_comment = std::string(lines[2].substr(trusted_comment_prefix.size()));
    if (!is_supported_algorithm(sig.algorithm)) {
        return minisign_failure(minisign_unsupported_algorithm);
    }
    return sig;
}

bool ed25519_verify(const std::array<std::uint8_t, 64>& signature,
                    std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 32>& key) {
    // libsodium is made ready here too, since this function can be called on its own.
    ensure_sodium();
    // libsodium refuses these keys too (with every other key of small order
    // and every non-canonical encoding); they are named here as the rule.
    if (is_neutral_key(key) || is_zero_key(key)) {
        return false;
    }
    // A return of 0 is success; otherwise the neutral-R case is tried, so false means both checks
    // refused the signature.
    if (crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(),
                                            key.data()) == 0) {
        return true;
    }
    return neutral_r_signature_holds(signature, message, key);
}

namespace {

// Strips every leading lower-case "v".
std::string_view without_v(std::string_view version) {
    // Example: "vv1.2.0" becomes "1.2.0", while "V1.2.0" stays as it is.
    while (version.starts_with('v')) {
        version.remove_prefix(1);
    }
    return version;
}

// Views the same bytes without copying, so the span is valid only while the text's storage is.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Base64 errors carry the decoder's own text; decoded bytes that are not valid UTF-8 are reported
// with the base64 text as given.
Expected<std::string, UpdateError> decode_base64_text(std::string_view text) {
    auto decoded = decode_base64(text);
    if (!decoded) {
        return unexpected(UpdateError::base64_failure(std::move(decoded.error().text)));
    }
    if (!is_valid_utf8(*decoded)) {
        return unexpected(UpdateError::signature_not_text(std::string(text)));
    }
    return std::move(*decoded);
}

Expected<void, UpdateError> check_signed_version(std::string_view trusted_comment,
                                                 std::string_view offered_version,
                                                 bool require_signed_version) {
    std::optional<std::string_view> signed_version;
    // Example: "timestamp:1\tversion:v2.0.0" fails the prefix test on its first field, the tab
    // moves past it, and the second field gives "v2.0.0". Only the first version field counts; a
    // comment without tabs is one field.
    for (std::string_view rest = trusted_comment;;) {
        const std::size_t tab = rest.find('\t');
        const std::string_view field = rest.substr(0, tab);
        if (field.starts_with("version:")) {
            signed_version = field.substr(8);
            break;
        }
        if (tab == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(tab + 1);
    }
    if (!signed_version) {
        if (require_signed_version) {
            return unexpected(UpdateError::signed_version_missing());
        }
        return {};
    }
    const auto signed_semver = parse_semver(without_v(*signed_version));
    const auto offered_semver = parse_semver(without_v(offered_version));
    // When both texts parse as versions, they are compared parsed, after leading v's go, so
    // "v1.2.0" matches "1.2.0"; otherwise the raw texts must be equal.
    const bool same = signed_semver && offered_semver ? *signed_semver == *offered_semver
                                                      : *signed_version == offered_version;
    if (!same) {
        return unexpected(UpdateError::signed_version_mismatch(std::string(*signed_version),
                                                               std::string(offered_version)));
    }
    return {};
}

Expected<void, UpdateError> verify_package_signature(std::span<const std::uint8_t> package,
                                                     std::string_view signature_text,
                                                     std::string_view offered_version,
                                                     std::string_view public_key_text,
                                                     bool require_signed_version) {
    auto key_file = decode_base64_text(public_key_text);
    if (!key_file) {
        return unexpected(std::move(key_file).error());
    }
    auto key = read_minisign_public_key(*key_file);
    if (!key) {
        return unexpected(UpdateError::signature_failure(std::move(key.error().text)));
    }
    auto signature_file = decode_base64_text(signature_text);
    if (!signature_file) {
        return unexpected(std::move(signature_file).error());
    }
    auto sig = read_minisign_signature(*signature_file);
    if (!sig) {
        return unexpected(UpdateError::signature_failure(std::move(sig.error().text)));
    }
    // Key ids are compared before any curve work, so a signature from another key is reported as
    // such and not as a failed verification.
    if (sig->key_id != key->key_id) {
        return unexpected(UpdateError::signature_failure(std::string(minisign_other_key)));
    }

    ensure_sodium();
    // crypto_generichash is BLAKE2b; at its maximum output of 64 bytes it gives the BLAKE2b-512
    // digest that "ED" signs. For "Ed" the package itself is the message.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> message = package;
    if (sig->algorithm[1] == 'D') {
        crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr,
                           0);
        message = digest;
    }
    if (!ed25519_verify(sig->signature, message, key->key)) {
        return unexpected(
            UpdateError::signature_failure(std::string(minisign_verification_failed)));
    }
    // The global message is the 64 signature bytes followed by the trusted comment, so a changed
    // trusted comment makes this second check fail.
    std::string global_message(sig->signature.begin(), sig->signature.end());
    global_message += sig->trusted_comment;
    if (!ed25519_verify(sig->global_signature, bytes_of(global_message), key->key)) {
        return unexpected(
            UpdateError::signature_failure(std::string(minisign_verification_failed)));
    }
    // Runs only after both signatures hold, so the version read from the trusted comment is one
    // the key signed.
    return check_signed_version(sig->trusted_comment, offered_version, require_signed_version);
}

}  // namespace nuvol
