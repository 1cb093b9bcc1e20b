// The minisign readers take any file text, and the whole check any signature
// file, against a fixed public key (the seeds hold real signatures by it).
#include <sodium.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "updater/minisign.hpp"

namespace {

std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

constexpr std::string_view public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQUREOTVGQkU0RkRDRjEzNQpSV1ExOGR4UHZsL1pyYn"
    "A4RTFqaUtPWVhoWjhISmh6VVhEQ0Nvd3h1Yk5RS1R0ZHVtejN4K2VHSAo=";
constexpr std::string_view package = "the package";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto key = nuvol::read_minisign_public_key(text);
    const auto sig = nuvol::read_minisign_signature(text);
    if (sig && sig->trusted_comment.find('\n') != std::string::npos) {
        __builtin_trap();
    }
    (void)nuvol::check_signed_version(text, "1.4.0", (size & 1) != 0);
    const auto result = nuvol::verify_package_signature(
        {reinterpret_cast<const std::uint8_t*>(package.data()), package.size()}, base64(text),
        "1.4.0", public_key, false);
    // Passing needs a signature file that reads and names the key.
    if (result && !sig) {
        __builtin_trap();
    }
    (void)key;
    return 0;
}
