/*
 * Tests the ICO decoder and the default window icon loader by building small ICO and BMP files
 * byte by byte. load_default_window_icon must return the embedded icon scaled to exactly the
 * requested size, while decode_ico must turn bottom-up 32-bit bitmaps with AND masks into top-down
 * RGBA rows and return nothing, silently, for malformed input. Pixel checks rely on the icon's
 * drawing: transparent corners, blue sky near the top, a white cloud lower down.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "context/window_icon.hpp"

namespace nuvol {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes little-endian: 0x1234 becomes 0x34 then 0x12.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}
// Low half first, so 22 becomes the bytes 22, 0, 0, 0.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// An ICO of one image whose directory says side x side.
std::vector<std::uint8_t> ico_of(const std::vector<std::uint8_t>& image, unsigned side) {
    std::vector<std::uint8_t> ico;
    // Icon header: reserved 0, type 1 for an icon, and a count of one image.
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, 1);
    // Width and height bytes; a side of 256 wraps to 0, which ICO reads as 256.
    ico.push_back(side & 0xff);
    ico.push_back(side & 0xff);
    ico.push_back(0);
    ico.push_back(0);
    // One plane and 32 bits per pixel, then the image's byte size and its offset: 22 is the 6-byte
    // header plus the 16-byte directory entry.
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, static_cast<std::uint32_t>(image.size()));
    put32(ico, 22);
    ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

const std::uint8_t* pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    // Rows of four bytes per pixel: pixel (16, 4) in a 32-wide image starts at (4 x 32 + 16) x 4 =
    // 576.
    return image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
}

TEST(WindowIcon, TheProgramsIconAt32IsItsOwn32PixelImageRowsFromTheTop) {
    auto icon = load_default_window_icon(32, 32);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->pixels.size(), 32u * 32u * 4u);

    // The same drawing as the bundle's 32 x 32 PNG, read through the PNG path.
    auto png = decode_ico(ico_of(read_file(NUVOL_SOURCE_DIR "/icons/32x32.png"), 32), 32, 32);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(icon->pixels, png->pixels);

    // Rounded corners are clear; the sky is above the cloud, the cloud below.
    EXPECT_EQ(pixel(*icon, 0, 0)[3], 0);
    const std::uint8_t* sky = pixel(*icon, 16, 4);
    EXPECT_GT(sky[2], sky[0] + 80);  // blue over red
    EXPECT_EQ(sky[3], 255);
    const std::uint8_t* cloud = pixel(*icon, 16, 20);
    EXPECT_EQ(cloud[0], 255);
    EXPECT_EQ(cloud[1], 255);
    EXPECT_EQ(cloud[2], 255);
}

TEST(WindowIcon, AnyAskedSizeComesBackAtExactlyThatSize) {
    struct Case {
        int width, height;
        std::uint32_t want_width, want_height;
    };
    // A zero or negative dimension falls back to 32 independently of the other, so 0 by 48 gives
    // 32 by 48.
    const Case cases[] = {
        {20, 20, 20, 20},      // between images: the 24 pixel one shrunk
        {0, -3, 32, 32},       // no size: 32
        {0, 48, 32, 48},       // each dimension by itself
        {100, 100, 100, 100},  // from the 256 pixel PNG
        {300, 300, 300, 300},  // larger than any image
        {256, 256, 256, 256},
    };
    for (const auto& c : cases) {
        auto icon = load_default_window_icon(c.width, c.height);
        ASSERT_TRUE(icon.has_value()) << c.width << "x" << c.height;
        EXPECT_EQ(icon->width, c.want_width);
        EXPECT_EQ(icon->height, c.want_height);
        EXPECT_EQ(icon->pixels.size(), std::size_t{c.want_width} * c.want_height * 4);
        // At every size the top-left corner stays transparent and a point an eighth of the way
        // down the middle is still sky.
        EXPECT_EQ(pixel(*icon, 0, 0)[3], 0) << c.width << "x" << c.height;
        const std::uint8_t* sky = pixel(*icon, icon->width / 2, icon->height / 8);
        EXPECT_GT(sky[2], sky[0] + 80) << c.width << "x" << c.height;
    }
}

// A 32-bit BMP image of side x side: header, BGRA rows from the bottom, AND mask.
std::vector<std::uint8_t> bmp(unsigned side, const std::vector<std::uint32_t>& bgra_bottom_up,
                              const std::vector<std::uint8_t>& mask_rows_bottom_up) {
    std::vector<std::uint8_t> out;
    // A 40-byte info header: size, width, height doubled to cover both the pixel rows and the AND
    // mask, one plane, 32 bits, and six zero fields.
    put32(out, 40);
    put32(out, side);
    put32(out, side * 2);
    put16(out, 1);
    put16(out, 32);
    for (int i = 0; i < 6; ++i) {
        put32(out, 0);
    }
    for (std::uint32_t v : bgra_bottom_up) {
        put32(out, v);
    }
    // Each mask row is one byte of bits, padded with three zeros to a four-byte boundary.
    for (std::uint8_t row : mask_rows_bottom_up) {
        out.push_back(row);
        out.push_back(0);
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

TEST(WindowIcon, BitmapWithoutAlphaTakesItsMaskAndIsTurnedUpright) {
    // Bottom row: red, green; top row: blue, white. The mask clears the
    // bottom-left pixel.
    auto image = bmp(2, {0x00ff0000, 0x0000ff00, 0x000000ff, 0x00ffffff}, {0x80, 0x00});
    auto icon = decode_ico(ico_of(image, 2), 2, 2);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->pixels, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 255,  //
                                                       255, 0, 0, 0, 0, 255, 0, 255}));
}

TEST(WindowIcon, ABrokenIconGivesNothingAndPrintsNothing) {
    std::vector<std::uint8_t> good(embedded_icon_file().begin(), embedded_icon_file().end());
    // Only the first 200 bytes of the real icon file.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 200);
    auto far_offset = ico_of(bmp(2, {1, 2, 3, 4}, {0, 0}), 2);
    // Rewrites the image offset to 0x7F0000FF, far past the end of the data.
    far_offset[18] = 0xff;
    far_offset[21] = 0x7f;
    auto eight_bits = bmp(2, {1, 2, 3, 4}, {0, 0});
    // Byte 14 is the bit-count field, now 8 instead of 32.
    eight_bits[14] = 8;
    // Only 31 of 32 pixel rows and no mask.
    auto short_pixels = bmp(32, std::vector<std::uint32_t>(32 * 31, 0xff000000), {});
    std::vector<std::uint8_t> not_an_icon = good;
    not_an_icon[2] = 2;  // a cursor file
    // The PNG case holds a signature with no image behind it.
    const std::vector<std::vector<std::uint8_t>> broken = {
        {},
        {1, 2, 3},
        truncated,
        not_an_icon,
        far_offset,
        ico_of({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0}, 32),
        ico_of(eight_bits, 2),
        ico_of(short_pixels, 32),
    };
    // Capturing both streams checks that every failure stays silent.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (std::size_t i = 0; i < broken.size(); ++i) {
        EXPECT_EQ(decode_ico(broken[i], 32, 32), std::nullopt) << "case " << i;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace nuvol
