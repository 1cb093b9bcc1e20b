// Any bytes as an icon file: decoding never crashes and an image always has
// the asked size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "context/window_icon.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    int side = 1 + data[0] % 80;  // odd and even sizes, up and down
    auto icon = nuvol::decode_ico(std::span<const std::uint8_t>(data + 1, size - 1), side, side);
    if (icon && (icon->width != static_cast<std::uint32_t>(side) ||
                 icon->height != static_cast<std::uint32_t>(side) ||
                 icon->pixels.size() != std::size_t{icon->width} * icon->height * 4)) {
        std::abort();
    }
    return 0;
}
