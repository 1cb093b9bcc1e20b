#pragma once
// Strict standard base64 (RFC 4648 alphabet, "=" padding required), the form
// that minisign writes: no blanks or line breaks anywhere, padding exactly as
// far as a multiple of four symbols needs, and the spare low bits of the last
// symbol zero. Anything else is refused with a text that names the fault.
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace nuvol {

struct Base64Error {
    std::string text;
};

// The decoded bytes of `text`. An empty text decodes to no bytes. The first
// fault found, in this order, decides the error:
//   a symbol outside the alphabet, or a "=" that is not correct final padding
//     "Invalid symbol {byte}, offset {offset}." (padding at its first "=")
//   a final group of one symbol: "Invalid input length: {length}"
//   a final group of 2 or 3 symbols without all its "=": "Invalid padding"
//   spare bits set in the last symbol:
//     "Invalid last symbol 0x{hex} ('{symbol}') at offset {offset}, decoded as 0b{bits}."
Expected<std::string, Base64Error> decode_base64(std::string_view text);

}  // namespace nuvol
