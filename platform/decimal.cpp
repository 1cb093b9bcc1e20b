#include "platform/decimal.hpp"

#include <limits>

namespace nuvol {

// Parses unsigned decimal text digit by digit, refusing anything that would overflow 64 bits.
std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text) {
    // Only one "+" is dropped: "+" alone becomes empty and fails, and "++1" fails at the digit
    // check.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // This means value*10+digit would exceed max. With value 1844674407370955161, digit 5
        // passes and gives exactly max, while digit 6 is refused.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace nuvol
