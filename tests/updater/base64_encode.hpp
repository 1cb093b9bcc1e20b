#pragma once
// Standard base64 of some bytes (the form of minisign's key and signature
// files in the updater settings and the manifest), for tests.
#include <sodium.h>

#include <string>
#include <string_view>

namespace nuvol::test {

inline std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

}  // namespace nuvol::test
