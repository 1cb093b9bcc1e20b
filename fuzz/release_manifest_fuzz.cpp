// Any text as an endpoint's answer: parsed as the check parses it, read as a
// release manifest, then judged against a running 0.1.4 for two bundle types;
// never a crash (however deep the text nests), and an offer is always for a
// strictly newer version and keeps the answer whole.
#include <cstdint>
#include <cstdlib>

#include "updater/json_read.hpp"
#include "updater/release_manifest.hpp"
#include "updater/update_checker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed =
        nuvol::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed)
        return 0;
    const nlohmann::json& value = *parsed;
    auto manifest = nuvol::read_release_manifest(value);
    if (!manifest) {
        if (manifest.error().text().empty())
            std::abort();
        return 0;
    }
    nuvol::UpdateChecker checker;
    checker.current_version = nuvol::parse_semver("0.1.4").value();
    checker.target_os = "linux";
    checker.target_arch = "x86_64";
    for (const char* bundle : {"deb", "unknown"}) {
        checker.bundle_type = bundle;
        auto offer = nuvol::offer_from_manifest(checker, *manifest, value);
        if (offer && *offer) {
            auto offered = nuvol::parse_semver((*offer)->version);
            if (!offered || nuvol::compare_release_versions(*offered, checker.current_version) <= 0)
                std::abort();
            if ((*offer)->raw_json.dump() != value.dump())
                std::abort();
        } else if (!offer && offer.error().text().empty()) {
            std::abort();
        }
    }
    return 0;
}
