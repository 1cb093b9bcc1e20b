#pragma once
// The default window icon: the program's own ICO (linked into the program as
// data) decoded to RGBA at the size asked for.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/app/app_context.hpp"

namespace nuvol {

// The ICO file built into the program (empty when none is linked in).
std::span<const std::uint8_t> embedded_icon_file();

// Decodes the image of an ICO that fits width x height best, scaled to exactly
// that size (a size of 0 or less counts as 32, each dimension by itself).
// Reads 32-bit BMP and PNG images. Any failure gives nothing.
std::optional<RgbaImage> decode_ico(std::span<const std::uint8_t> ico, int width, int height);

// decode_ico of the program's own icon; silent on failure.
std::optional<RgbaImage> load_default_window_icon(int width = 32, int height = 32);

}  // namespace nuvol
