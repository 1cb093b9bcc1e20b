#pragma once
// The minisign check of a downloaded update package: the trusted public key
// and the offer's signature file (both as base64 texts of whole minisign
// files), Ed25519 over the package ("Ed") or over its BLAKE2b-512 digest
// ("ED"), the global signature over the trusted comment, then the version
// that the trusted comment names.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "updater/update_error.hpp"

namespace nuvol {

struct MinisignPublicKey {
    std::string untrusted_comment;
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    std::string untrusted_comment;
    std::array<std::uint8_t, 2> algorithm{};  // "Ed": the package signed; "ED": its digest
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The minisign verifier's own failures.
inline constexpr std::string_view minisign_invalid_encoding = "Invalid encoding in minisign data";
inline constexpr std::string_view minisign_unsupported_algorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view minisign_other_key =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view minisign_verification_failed =
    "The signature verification failed";

// Reads a decoded public-key file: its first two lines (LF ends a line, a CR
// right before it goes with it), the second the base64 of 42 bytes.
Expected<MinisignPublicKey, Error> read_minisign_public_key(std::string_view file_text);

// Reads a decoded signature file: its first four lines; line 2 the base64 of
// 74 bytes, line 3 "trusted comment: " and the comment, line 4 of 64 bytes.
Expected<MinisignSignature, Error> read_minisign_signature(std::string_view file_text);

// The Ed25519 check of one signature (R then S) of `message` under `key`:
// S below the group order, weak keys refused, [S]B - [k]A equal to R.
bool ed25519_verify(const std::array<std::uint8_t, 64>& signature,
                    std::span<const std::uint8_t> message, const std::array<std::uint8_t, 32>& key);

// The text of a whole minisign file from its base64 form (strict base64, then
// valid UTF-8).
Expected<std::string, UpdateError> decode_base64_text(std::string_view text);

// The version rule of the trusted comment: its first tab-separated field that
// starts with "version:" must name `offered_version`; with no such field the
// check passes unless `require_signed_version`.
Expected<void, UpdateError> check_signed_version(std::string_view trusted_comment,
                                                 std::string_view offered_version,
                                                 bool require_signed_version);

// The whole check, in this order: the key, the signature file, the key ids,
// the package signature, the global signature, the signed version. The
// package is read in place, once.
Expected<void, UpdateError> verify_package_signature(std::span<const std::uint8_t> package,
                                                     std::string_view signature_text,
                                                     std::string_view offered_version,
                                                     std::string_view public_key_text,
                                                     bool require_signed_version);

}  // namespace nuvol
