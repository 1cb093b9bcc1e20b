// The program's icon file, linked in as read-only data.
#include <cstdint>
#include <span>

#include "context/window_icon.hpp"

#ifndef NUVOL_ICON_FILE
#error "NUVOL_ICON_FILE names the ICO file to link in"
#endif

// Places the ICO file's bytes in a read-only section between two global labels, aligned to 16
// bytes. NUVOL_ICON_FILE must be a path that the assembler can open.
asm(".pushsection .rodata.nuvol_icon, \"a\"\n"
    ".balign 16\n"
    ".globl nuvol_icon_file_begin\n"
    "nuvol_icon_file_begin:\n"
    ".incbin \"" NUVOL_ICON_FILE
    "\"\n"
    ".globl nuvol_icon_file_end\n"
    "nuvol_icon_file_end:\n"
    ".popsection\n");

extern "C" const std::uint8_t nuvol_icon_file_begin[];
extern "C" const std::uint8_t nuvol_icon_file_end[];

namespace nuvol {

// The span runs from the begin label to the end label, so its size is exactly the linked file's
// size.
std::span<const std::uint8_t> embedded_icon_file() {
    return {nuvol_icon_file_begin, nuvol_icon_file_end};
}

}  // namespace nuvol
