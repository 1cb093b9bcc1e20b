/*
 * Checks that safe_download_name turns a suggested file name into one with no folder parts, no
 * hidden or look-alike characters, and a bounded byte length. The cases fix the order of the
 * steps. Unwanted characters become "_" before leading dots and spaces are stripped. Only the last
 * real path part is kept. Long names are cut at whole characters while keeping a short extension.
 */
#include "platform/webview/download_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nuvol {
namespace {

using namespace std::string_literals;

// Concatenates part the given number of times; zero gives "".
std::string repeat(std::string_view part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

// Each character of `text` starts and ends whole, as UTF-8.
bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // Length from the lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
        // otherwise four. For example, lead 0xC3 gives 2, and the next byte must have top bits 10.
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Bytes 0x80 to 0xC1 cannot start a character.
        if (lead >= 0x80 && lead < 0xC2)
            return false;
        // A character cut off by the end of the text fails.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

TEST(DownloadName, KeepsTheReadableNameAndDropsWhatCouldMoveOrHideIt) {
    // "\t.bashrc" gives "_.bashrc" because the tab is replaced before leading dots are stripped,
    // while ".bashrc" loses its dot. "files//.." shows that "." and ".." parts are skipped. A name
    // left empty becomes "download". A byte that cannot be decoded becomes one "_" each, while a
    // whole unwanted character becomes one "_".
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"Quarterly report (final) v2.1.tar.gz", "Quarterly report (final) v2.1.tar.gz"},
        {"r\xC3\xA9sum\xC3\xA9 \xE5\xA0\xB1\xE5\x91\x8A \xF0\x9F\x93\x84.pdf",
         "r\xC3\xA9sum\xC3\xA9 \xE5\xA0\xB1\xE5\x91\x8A \xF0\x9F\x93\x84.pdf"},
        {"a$b'c\"d;e&f|g`h*i?.txt", "a$b'c\"d;e&f|g`h*i?.txt"},
        // Folders.
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"a/b.pdf", "b.pdf"},
        {"..\\..\\Start Menu\\evil.exe", "evil.exe"},
        {"C:\\Users\\u\\report.pdf", "report.pdf"},
        {"files/", "files"},
        {"files//..", "files"},
        {"./report.pdf/.", "report.pdf"},
        // Nothing left.
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"...", "download"},
        {"/", "download"},
        {"../..", "download"},
        {" . ", "download"},
        // Hidden files and stray spaces.
        {".bashrc", "bashrc"},
        {"...x", "x"},
        {" .profile", "profile"},
        {".. .. x", "x"},
        {"report.pdf  ", "report.pdf"},
        {"report.pdf.", "report.pdf."},
        // Characters that are not shown, or show another name.
        {"a\nb.pdf", "a_b.pdf"},
        {"report.pdf\r\nX: y", "report.pdf__X: y"},
        {"a\0b.pdf"s, "a_b.pdf"},
        {"\t.bashrc", "_.bashrc"},
        {"a\x7F\xC2\x85"
         "b",
         "a__b"},
        {"invoice\xE2\x80\xAE"
         "fdp.exe",
         "invoice_fdp.exe"},
        {"\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C.txt", "_x___.txt"},
        // Line and paragraph separators break a name over lines as \n does.
        {"a\xE2\x80\xA8"
         "b.pdf",
         "a_b.pdf"},
        {"report.pdf\xE2\x80\xA9"
         "X: y",
         "report.pdf_X: y"},
        {"\xE2\x80\xA8.bashrc", "_.bashrc"},
        {"\xE2\x80\xA7\xE2\x80\xAA\xE2\x80\xA9", "\xE2\x80\xA7__"},
        // Bytes that are not UTF-8: stray, overlong, surrogate, cut short.
        {"a\xFF"
         "b.pdf",
         "a_b.pdf"},
        {"\xC0\xAF"
         "etc",
         "__etc"},
        {"\xED\xA0\x80.txt", "___.txt"},
        {"x\xE2\x82", "x__"},
        {"\xF4\x90\x80\x80", "____"},
    };
    for (const auto& [suggested, expected] : cases) {
        EXPECT_EQ(safe_download_name(suggested), expected) << suggested;
    }
}

// In these cases, 237 "a" plus ".pdf" (241 bytes) drops to 236 + 4 = 240. A hundred three-byte
// characters plus ".pdf" keep 78 (234 + 4), since a 79th would make 241 and characters are never
// split. A 238-"h" stem plus three spaces and "h" is cut to 240 bytes, then loses its two trailing
// spaces, ending at 238.
TEST(DownloadName, LongNamesAreCutAtACharacterKeepingTheExtension) {
    const std::string e_acute = "\xC3\xA9";
    const std::string report = "\xE5\xA0\xB1";  // three bytes
    // Only ".gz" counts as the extension of ".tar.gz". Past 20 bytes there is no extension, so
    // "a." plus 298 "b" is cut like plain text.
    const std::pair<std::string, std::string> cases[] = {
        {repeat("a", 236) + ".pdf", repeat("a", 236) + ".pdf"},
        {repeat("a", 237) + ".pdf", repeat("a", 236) + ".pdf"},
        {repeat("a", 296) + ".pdf", repeat("a", 236) + ".pdf"},
        {repeat(e_acute, 148) + ".pdf", repeat(e_acute, 118) + ".pdf"},
        {repeat(report, 100) + ".pdf", repeat(report, 78) + ".pdf"},
        {repeat(e_acute, 150), repeat(e_acute, 120)},
        {repeat(report, 100), repeat(report, 80)},
        {"../" + repeat("b", 300) + ".tar.gz", repeat("b", 237) + ".gz"},
        // A "." followed by more than 20 bytes ends no extension.
        {"a." + repeat("b", 298), "a." + repeat("b", 238)},
        {repeat("a", 260) + "." + repeat("x", 21), repeat("a", 240)},
        {repeat("a", 260) + "." + repeat("x", 20), repeat("a", 219) + "." + repeat("x", 20)},
        {"." + repeat("h", 300), repeat("h", 240)},
        {repeat("h", 238) + "   h", repeat("h", 238)},
    };
    for (const auto& [suggested, expected] : cases) {
        SCOPED_TRACE(suggested);
        std::string name = safe_download_name(suggested);
        EXPECT_EQ(name, expected);
        // The bound is checked on every result, not only on the ones worked out above.
        EXPECT_LE(name.size(), max_download_name_bytes);
        // Cutting must land on a character boundary.
        EXPECT_TRUE(is_utf8(name));
    }
}

}  // namespace
}  // namespace nuvol
