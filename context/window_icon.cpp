/*
 * Decodes the linked-in ICO file into an RGBA image of a requested size. decode_ico reads the
 * image directory and chooses the best-fitting entry. It decodes that entry as PNG when it starts
 * with the PNG signature, otherwise as a headerless BMP with an AND mask, and it resamples by area
 * average when the decoded size differs from the request. Malformed entries are skipped or give
 * nullopt, and sides above 1024 pixels are refused, both in requests and in decoded images.
 */
#include "context/window_icon.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

namespace nuvol {

namespace {

// Used when a requested side is zero or negative.
constexpr int fallback_icon_size = 32;

// Little-endian reads, as ICO and BMP store integers. Callers check the bounds first.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct Entry {
    std::uint32_t width, height;  // as the directory says (0 stands for 256)
    std::uint16_t bit_count;
    std::span<const std::uint8_t> data;
};

// Caps both sides, so one image needs at most 1024 * 1024 * 4 bytes, that is 4 MiB of pixels.
constexpr std::uint32_t max_side = 1024;

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> data) {
    png_image image;
    // libpng's simplified API needs a zeroed png_image with only the version set before
    // begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        return std::nullopt;
    }
    // The header's size is checked before PNG_IMAGE_SIZE allocates, so an oversized declared image
    // never reaches resize.
    if (image.width == 0 || image.height == 0 || image.width > max_side ||
        image.height > max_side) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Asking for RGBA makes libpng convert any colour type to four bytes a pixel, the same layout
    // that decode_bmp produces.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 tells libpng to use the natural stride, width * 4.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

// A BITMAPINFOHEADER image of 32 or 24 bits a pixel with its AND mask, rows
// from the bottom; the height counts both bitmaps.
std::optional<RgbaImage> decode_bmp(std::span<const std::uint8_t> data) {
    if (data.size() < 40) {
        return std::nullopt;
    }
    std::uint32_t header_size = u32_at(data, 0);
    auto width = static_cast<std::int32_t>(u32_at(data, 4));
    auto double_height = static_cast<std::int32_t>(u32_at(data, 8));
    std::uint16_t bits = u16_at(data, 14);
    std::uint32_t compression = u32_at(data, 16);
    // Only uncompressed 24- and 32-bit images pass. The height must be even because it counts the
    // colour rows and the mask rows alike.
    if (header_size < 40 || header_size > data.size() || width <= 0 || double_height <= 0 ||
        double_height % 2 != 0 || (bits != 32 && bits != 24) || compression != 0) {
        return std::nullopt;
    }
    auto w = static_cast<std::uint32_t>(width);
    auto h = static_cast<std::uint32_t>(double_height / 2);
    if (w > max_side || h > max_side) {
        return std::nullopt;
    }
    std::size_t bytes_per_pixel = bits / 8;
    // Colour rows are padded to four bytes: a 3-pixel 24-bit row takes 9 bytes, rounded up to 12.
    std::size_t color_stride = (w * bytes_per_pixel + 3) & ~std::size_t{3};
    // The mask has one bit a pixel, with rows padded to 32 bits: a width of 40 gives 2 words, that
    // is 8 bytes.
    std::size_t mask_stride = ((w + 31) / 32) * 4;
    std::size_t color_at = header_size;
    std::size_t mask_at = color_at + color_stride * h;
    // has_mask is false when the data ends before the mask's last row. The colour rows alone must
    // fit, which the next check enforces.
    bool has_mask = mask_at + mask_stride * h <= data.size();
    if (mask_at > data.size()) {
        return std::nullopt;
    }

    RgbaImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t{w} * h * 4);
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Rows are stored from the bottom, so output row y reads stored row h - 1 - y.
        const std::uint8_t* row = data.data() + color_at + color_stride * (h - 1 - y);
        std::uint8_t* dst = out.pixels.data() + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* px = row + x * bytes_per_pixel;
            // Stored order is blue, green, red and then alpha, swapped here into RGBA.
            dst[x * 4 + 0] = px[2];
            dst[x * 4 + 1] = px[1];
            dst[x * 4 + 2] = px[0];
            dst[x * 4 + 3] = bits == 32 ? px[3] : 255;
            // any_alpha records whether a 32-bit image uses its alpha channel at all. An all-zero
            // alpha channel hands the decision to the mask.
            any_alpha = any_alpha || (bits == 32 && px[3] != 0);
        }
    }
    // Without an alpha channel of its own the AND mask says what is transparent.
    if (!any_alpha || bits == 24) {
        if (!has_mask) {
            // Without a mask, a 24-bit image stays fully opaque, while a 32-bit image whose alpha
            // is all zero is rejected.
            return bits == 24 ? std::optional<RgbaImage>(std::move(out)) : std::nullopt;
        }
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* mask = data.data() + mask_at + mask_stride * (h - 1 - y);
            for (std::uint32_t x = 0; x < w; ++x) {
                // Mask bits run from the most significant bit: x = 0 is bit 7 of byte 0, and x = 9
                // is bit 6 of byte 1.
                bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
                out.pixels[(std::size_t{y} * w + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return out;
}

std::optional<RgbaImage> decode_entry(const Entry& entry) {
    static const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // The signature, not the directory record, decides the decoder, so an entry of any size may be
    // PNG.
    if (entry.data.size() >= 8 && std::memcmp(entry.data.data(), png_signature, 8) == 0) {
        return decode_png(entry.data);
    }
    return decode_bmp(entry.data);
}

// Resamples with an area average over premultiplied colours, which keeps
// edges clean both when shrinking and when growing.
RgbaImage scale(const RgbaImage& src, std::uint32_t w, std::uint32_t h) {
    RgbaImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t{w} * h * 4);
    // sx and sy are source pixels per output pixel: 64 to 32 gives 2.0, and 16 to 32 gives 0.5.
    double sx = static_cast<double>(src.width) / w;
    double sy = static_cast<double>(src.height) / h;
    for (std::uint32_t y = 0; y < h; ++y) {
        double y0 = y * sy;
        double y1 = y0 + sy;
        for (std::uint32_t x = 0; x < w; ++x) {
            double x0 = x * sx;
            double x1 = x0 + sx;
            double acc[4] = {0, 0, 0, 0};
            double area = 0;
            // Each output pixel spans [x0, x1) by [y0, y1) in the source, and cover is that span's
            // overlap with one source pixel. With sx = sy = 0.5, each output pixel takes a quarter
            // of one source pixel.
            for (auto yy = static_cast<std::uint32_t>(y0); yy < src.height && yy < y1; ++yy) {
                double cover_y = std::min<double>(yy + 1, y1) - std::max<double>(yy, y0);
                for (auto xx = static_cast<std::uint32_t>(x0); xx < src.width && xx < x1; ++xx) {
                    double cover =
                        cover_y * (std::min<double>(xx + 1, x1) - std::max<double>(xx, x0));
                    const std::uint8_t* p =
                        src.pixels.data() + (std::size_t{yy} * src.width + xx) * 4;
                    // Colours are weighted by alpha, so transparent pixels add no colour along an
                    // edge.
                    double alpha = p[3] / 255.0;
                    acc[0] += p[0] * alpha * cover;
                    acc[1] += p[1] * alpha * cover;
                    acc[2] += p[2] * alpha * cover;
                    acc[3] += alpha * cover;
                    area += cover;
                }
            }
            std::uint8_t* d = out.pixels.data() + (std::size_t{y} * w + x) * 4;
            double alpha = area > 0 ? acc[3] / area : 0;
            for (int c = 0; c < 3; ++c) {
                // Dividing by the summed alpha undoes the premultiplication. A fully transparent
                // area gets colour 0 with alpha 0.
                double v = acc[3] > 0 ? acc[c] / acc[3] : 0;
                d[c] = static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
            }
            // Alpha is the coverage-weighted mean, rounded by adding 0.5 before truncation.
            d[3] = static_cast<std::uint8_t>(std::clamp(alpha * 255.0 + 0.5, 0.0, 255.0));
        }
    }
    return out;
}

std::vector<Entry> read_directory(std::span<const std::uint8_t> ico) {
    std::vector<Entry> entries;
    // The header holds reserved 0, type 1 and then the image count. Any other type, such as a
    // cursor's 2, gives no entries.
    if (ico.size() < 6 || u16_at(ico, 0) != 0 || u16_at(ico, 2) != 1) {
        return entries;
    }
    std::uint16_t count = u16_at(ico, 4);
    // All 16-byte directory records must fit before any of them is read.
    if (ico.size() < 6 + std::size_t{count} * 16) {
        return entries;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::size_t at = 6 + std::size_t{i} * 16;
        std::uint32_t size = u32_at(ico, at + 8);
        std::uint32_t offset = u32_at(ico, at + 12);
        // Entries whose data is empty or runs past the file are skipped. The size test subtracts
        // instead of adding, so offset + size cannot overflow.
        if (offset > ico.size() || size > ico.size() - offset || size == 0) {
            continue;
        }
        // The directory sizes serve only to choose an entry. decode_ico compares the decoded
        // image's own size when deciding whether to scale.
        entries.push_back(Entry{ico[at] == 0 ? 256u : ico[at],
                                ico[at + 1] == 0 ? 256u : ico[at + 1], u16_at(ico, at + 6),
                                ico.subspan(offset, size)});
    }
    return entries;
}

// The best image for w x h: an exact match (most bits first), else the
// smallest that covers the size, else the largest.
const Entry* choose(const std::vector<Entry>& entries, std::uint32_t w, std::uint32_t h) {
    const Entry* best = nullptr;
    // For a 32 x 32 request with entries of 16, 48 and 256, the 48 (area 2304) beats the 256 (area
    // 65536), since both cover. The 16 wins only if no entry covers. Among exact matches, more
    // bits rank first through the negated bit count.
    auto rank = [w, h](const Entry& e) {
        bool exact = e.width == w && e.height == h;
        bool covers = e.width >= w && e.height >= h;
        std::uint64_t area = std::uint64_t{e.width} * e.height;
        // Lower is better: exact, then covering (smaller first), then the rest
        // (larger first).
        int group = exact ? 0 : covers ? 1 : 2;
        // Subtracting from UINT64_MAX makes a larger area rank lower, so it is preferred within
        // group 2.
        std::uint64_t within = group == 1 ? area : group == 2 ? UINT64_MAX - area : 0;
        return std::tuple(group, within, -static_cast<int>(e.bit_count));
    };
    for (const auto& e : entries) {
        // Strict less-than keeps the first of several equally ranked entries.
        if (best == nullptr || rank(e) < rank(*best)) {
            best = &e;
        }
    }
    return best;
}

}  // namespace

std::optional<RgbaImage> decode_ico(std::span<const std::uint8_t> ico, int width, int height) {
    // Non-positive sizes fall back to 32 before the cap is checked.
    auto w = static_cast<std::uint32_t>(width <= 0 ? fallback_icon_size : width);
    auto h = static_cast<std::uint32_t>(height <= 0 ? fallback_icon_size : height);
    if (w > max_side || h > max_side) {
        return std::nullopt;
    }
    std::vector<Entry> entries = read_directory(ico);
    const Entry* entry = choose(entries, w, h);
    if (entry == nullptr) {
        return std::nullopt;
    }
    std::optional<RgbaImage> image = decode_entry(*entry);
    if (!image) {
        return std::nullopt;
    }
    // Scaling also runs when the decoded size differs from what the directory record claimed for
    // the chosen entry.
    if (image->width != w || image->height != h) {
        return scale(*image, w, h);
    }
    return image;
}

std::optional<RgbaImage> load_default_window_icon(int width, int height) {
    return decode_ico(embedded_icon_file(), width, height);
}

}  // namespace nuvol
