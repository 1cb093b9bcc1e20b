#include "updater/base64.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>
#include <string>

namespace nuvol {
namespace {

struct DecodeCase {
    std::string text;
    bool ok;
    std::string expected;  // the bytes, or the error text
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, GivesBytesOrTheFaultText) {
    const DecodeCase& c = GetParam();
    auto decoded = decode_base64(c.text);
    ASSERT_EQ(decoded.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *decoded : decoded.error().text, c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Base64Decode,
    ::testing::Values(
        DecodeCase{"", true, ""}, DecodeCase{"QQ==", true, "A"}, DecodeCase{"QUI=", true, "AB"},
        DecodeCase{"QUJD", true, "ABC"}, DecodeCase{"QUJDRA==", true, "ABCD"},
        DecodeCase{"+/+/", true, "\xfb\xff\xbf"}, DecodeCase{"AA==", true, std::string(1, '\0')},
        // spare bits of the last symbol
        DecodeCase{"QR==", false,
                   "Invalid last symbol 0x52 ('R') at offset 1, decoded as 0b00010001."},
        DecodeCase{"QUJ=", false,
                   "Invalid last symbol 0x4a ('J') at offset 2, decoded as 0b00001001."},
        DecodeCase{"QUJDR/==", false,
                   "Invalid last symbol 0x2f ('/') at offset 5, decoded as 0b00111111."},
        // padding missing or short
        DecodeCase{"QUI", false, "Invalid padding"}, DecodeCase{"QQ", false, "Invalid padding"},
        DecodeCase{"QQ=", false, "Invalid padding"}, DecodeCase{"QUJDQQ", false, "Invalid padding"},
        // a last group of one symbol
        DecodeCase{"AAAAA", false, "Invalid input length: 5"},
        DecodeCase{"A", false, "Invalid input length: 1"},
        // symbols outside the alphabet, the first one reported
        DecodeCase{"!AAA", false, "Invalid symbol 33, offset 0."},
        DecodeCase{"QQ==\n", false, "Invalid symbol 10, offset 4."},
        DecodeCase{"QUJD\r\nQQ==", false, "Invalid symbol 13, offset 4."},
        DecodeCase{"QU JD", false, "Invalid symbol 32, offset 2."},
        DecodeCase{"QU\tJD", false, "Invalid symbol 9, offset 2."},
        DecodeCase{"QUJ-", false, "Invalid symbol 45, offset 3."},
        DecodeCase{"QUJ_", false, "Invalid symbol 95, offset 3."},
        DecodeCase{"\xc3\xa9QQ", false, "Invalid symbol 195, offset 0."},
        DecodeCase{"AAAAA!", false, "Invalid symbol 33, offset 5."},
        // a stray character after whole groups is named even after another fault
        DecodeCase{"!AAA\n", false, "Invalid symbol 10, offset 4."},
        // "=" anywhere but as the final padding, reported at its first "="
        DecodeCase{"=AAA", false, "Invalid symbol 61, offset 0."},
        DecodeCase{"A===", false, "Invalid symbol 61, offset 1."},
        DecodeCase{"====", false, "Invalid symbol 61, offset 0."},
        DecodeCase{"QQ=A", false, "Invalid symbol 61, offset 2."},
        DecodeCase{"QQ=!", false, "Invalid symbol 61, offset 2."},
        DecodeCase{"QQ==QUJD", false, "Invalid symbol 61, offset 2."},
        DecodeCase{"QQ===", false, "Invalid symbol 61, offset 2."},
        DecodeCase{"QUJD=", false, "Invalid symbol 61, offset 4."},
        DecodeCase{"QUJDQ===", false, "Invalid symbol 61, offset 5."}));

TEST(Base64Decode, ReversesStandardEncodingOfEveryLength) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 200; ++length) {
        std::string bytes(length, '\0');
        for (char& b : bytes) {
            b = static_cast<char>(random());
        }
        std::string text(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(),
                          reinterpret_cast<const unsigned char*>(bytes.data()), length,
                          sodium_base64_VARIANT_ORIGINAL);
        text.resize(text.size() - 1);  // the terminating NUL
        auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error().text;
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

}  // namespace
}  // namespace nuvol
