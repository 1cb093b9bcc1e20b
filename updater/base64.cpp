#include "updater/base64.hpp"

#include <array>
#include <cstdint>

namespace nuvol {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t not_a_symbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_a_symbol);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}
constexpr std::array<std::uint8_t, 256> symbol_values = make_values();

std::uint8_t value_of(char c) {
    return symbol_values[static_cast<unsigned char>(c)];
}

Unexpected<Base64Error> invalid_symbol(char c, std::size_t offset) {
    return unexpected(Base64Error{"Invalid symbol " +
                                  std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                                  std::to_string(offset) + "."});
}

Unexpected<Base64Error> invalid_last_symbol(char c, std::size_t offset) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    const std::uint8_t bits = value_of(c);
    std::string text = "Invalid last symbol 0x";
    text += hex[byte >> 4];
    text += hex[byte & 0xF];
    text += " ('";
    text += c;
    text += "') at offset " + std::to_string(offset) + ", decoded as 0b";
    for (int bit = 7; bit >= 0; --bit) {
        text += ((bits >> bit) & 1) ? '1' : '0';
    }
    text += '.';
    return unexpected(Base64Error{std::move(text)});
}

}  // namespace

Expected<std::string, Base64Error> decode_base64(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0) {
        return std::string();
    }
    // Symbols are read in groups of four from the start; the last group may be
    // short. Padding may only close that last group, after its second symbol.
    const std::size_t last_group = (n - 1) / 4 * 4;
    // A text one character longer than whole groups whose last character is no
    // symbol (most often a line break after the text) is reported there.
    if (n % 4 == 1 && text[n - 1] != '=' && value_of(text[n - 1]) == not_a_symbol) {
        return invalid_symbol(text[n - 1], n - 1);
    }
    std::size_t pad_start = n;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '=') {
            if (pad_start == n) {
                pad_start = i;
            }
            continue;
        }
        if (value_of(c) == not_a_symbol) {
            // A "=" run before this symbol is the earlier fault.
            return pad_start < i ? invalid_symbol('=', pad_start) : invalid_symbol(c, i);
        }
        if (pad_start < i) {
            return invalid_symbol('=', pad_start);
        }
    }
    if (pad_start < n && pad_start < last_group + 2) {
        return invalid_symbol('=', pad_start);
    }

    const std::size_t symbols_in_last = pad_start - last_group;
    const std::size_t padding = n - pad_start;
    if (symbols_in_last == 1) {
        return unexpected(Base64Error{"Invalid input length: " + std::to_string(n)});
    }
    if ((symbols_in_last + padding) % 4 != 0) {
        return unexpected(Base64Error{"Invalid padding"});
    }
    // Two symbols carry one byte (4 spare bits), three carry two (2 spare bits).
    const std::size_t last = pad_start - 1;
    const std::uint8_t spare_mask = symbols_in_last == 2 ? 0x0F : symbols_in_last == 3 ? 0x03 : 0;
    if ((value_of(text[last]) & spare_mask) != 0) {
        return invalid_last_symbol(text[last], last);
    }

    std::string out;
    out.reserve(pad_start / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < pad_start; ++i) {
        acc = (acc << 6) | value_of(text[i]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace nuvol
