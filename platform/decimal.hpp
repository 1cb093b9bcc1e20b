#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvol {

// Reads `text` as an unsigned 64-bit decimal number: an optional single "+",
// then one or more ASCII digits (leading zeros allowed), at most
// 18446744073709551615. Anything else, blanks included, gives nothing.
std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text);

}  // namespace nuvol
