#pragma once
// The file name a download is saved under, made from the name the server or
// the URL suggests. The suggestion is outside input: it must not be able to
// reach outside the download folder, hide the file or pass for another name.
#include <cstddef>
#include <string>
#include <string_view>

namespace nuvol {

// Longest name given, in bytes: a file system allows 255, and a taken name
// later gets " (N)" put before its extension.
inline constexpr std::size_t max_download_name_bytes = 240;

// Turns `suggested` into a plain file name, keeping as much of it as is
// readable:
// - "/" and "\" separate folders: only the last part that leaves a name after
//   the rules below is kept ("/etc/passwd" -> "passwd", "a/b.pdf" -> "b.pdf",
//   "C:\Users\u\report.pdf" -> "report.pdf", "files/" -> "files");
// - a byte that is not part of valid UTF-8, a control character (U+0000 to
//   U+001F, U+007F to U+009F) and a character that reorders text on screen
//   (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) each become
//   "_", so the shown name is the real one;
// - leading dots and spaces and trailing spaces go: no hidden file, no "." or
//   ".." ("../../.bashrc" -> "bashrc");
// - a name longer than max_download_name_bytes is cut at a character boundary,
//   keeping its extension (the last "." and up to 20 bytes after it);
// - when nothing is left the name is "download".
// Everything else, non-ASCII letters and inner spaces and dots included, stays
// as it is: "report.pdf" stays "report.pdf".
std::string safe_download_name(std::string_view suggested);

}  // namespace nuvol
