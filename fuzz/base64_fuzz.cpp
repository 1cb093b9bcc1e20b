// The strict decoder must accept exactly what libsodium's strict decoder
// (standard alphabet, padding required, no ignored characters) accepts, give
// the same bytes, and describe every refusal with one of its four texts.
#include <sodium.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "updater/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = nuvol::decode_base64(text);

    // libsodium 1.0.18 reads bytes above 0x7F as symbols (a signed char slip):
    // no such text is base64, so ours must refuse it and is not compared.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (ours || !ours.error().text.starts_with("Invalid symbol ")) {
                __builtin_trap();
            }
            return 0;
        }
    }
    std::vector<unsigned char> bin(size + 1);
    std::size_t length = 0;
    const int rc = sodium_base642bin(bin.data(), bin.size(), text.data(), text.size(), nullptr,
                                     &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    if ((rc == 0) != ours.has_value()) {
        __builtin_trap();
    }
    if (ours) {
        if (std::string_view(reinterpret_cast<const char*>(bin.data()), length) != *ours) {
            __builtin_trap();
        }
        return 0;
    }
    const std::string& why = ours.error().text;
    if (!why.starts_with("Invalid symbol ") && !why.starts_with("Invalid input length: ") &&
        why != "Invalid padding" && !why.starts_with("Invalid last symbol 0x")) {
        __builtin_trap();
    }
    return 0;
}
