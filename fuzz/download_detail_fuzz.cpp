// Paths of any bytes: their display texts are valid UTF-8, and the detail JSON
// written from them parses back to the same values and is exactly what a
// strict JSON writer gives for them. Reveal ids read as a reference reader does.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/lib/download_events.hpp"
#include "src/lib/link_policy.hpp"

namespace {

// Prints what failed and the offending text to stderr, then aborts, so the fuzzer records the
// input as a crash.
[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// Uses the JSON library's strict serializer as the UTF-8 check: dumping a string with ill-formed
// UTF-8 throws, so any throw means not valid.
bool valid_utf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();  // the strict handler throws on ill-formed UTF-8
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// The reference reading of a reveal id is an optional single leading '+', then one or more ASCII
// digits only, fitting in 64 bits. So "+12" gives 12, while "+", "-1", " 7" and "12a" give
// nothing.
std::optional<std::uint64_t> reference_reveal_id(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // from_chars itself rejects '+', which is why the prefix is dropped first. It reports out of
    // range for "18446744073709551616", and the check below turns that into nothing.
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    if (nuvol::read_reveal_id(input) != reference_reveal_id(input))
        fail("reveal id", input);

    const std::filesystem::path path(input);
    const std::string text = nuvol::path_text(path);
    if (!valid_utf8(text))
        fail("path text is not UTF-8", input);
    // Only input that was already valid UTF-8 must come back unchanged; other bytes may be
    // replaced in any way that gives valid UTF-8.
    if (valid_utf8(input) && text != input)
        fail("valid UTF-8 changed", input);

    nuvol::DownloadDetail detail;
    detail.file = nuvol::path_display_name(path);
    auto parent = nuvol::path_parent(path);
    detail.folder = parent ? nuvol::path_display_name(*parent) : std::string();
    // Multiplying by the constant wraps around, so ids spread across the whole 64-bit range rather
    // than only small sizes.
    detail.id = size * 0x9E3779B97F4A7C15u;
    detail.reveal = text;
    detail.state = "saved";

    const std::string json = nuvol::download_detail_json(detail);
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        fail("detail JSON does not parse", json + " (" + e.what() + ")");
    }
    if (parsed["file"] != detail.file || parsed["folder"] != *detail.folder ||
        parsed["id"] != detail.id || parsed["reveal"] != *detail.reveal) {
        fail("detail JSON reads back differently", json);
    }
    // The library keeps object keys sorted and dumps without spaces, so the written JSON must use
    // exactly that key order and compact form.
    if (parsed.dump() != json)
        fail("detail JSON differs from a strict writer's", json);
    return 0;
}
