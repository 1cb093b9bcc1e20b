// Any JSON text as the "updater" settings entry: the reading gives settings or
// a reason, never a crash; accepted settings hold only https endpoints.
#include <cstdint>
#include <cstdlib>

#include "updater/updater_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded())
        return 0;
    auto settings = nuvol::read_updater_settings(value);
    if (settings) {
        for (const auto& url : settings->endpoints)
            if (url.scheme != "https")
                std::abort();
    } else if (settings.error().empty()) {
        std::abort();
    }
    return 0;
}
