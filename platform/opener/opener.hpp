#pragma once
// Opens URLs with the system's default program and shows files in their folder.
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/app/application.hpp"
#include "platform/expected.hpp"

namespace nuvol {

class OpenerService : public Service {
public:
    // Both are callable from any thread.
    virtual Status open_link(std::string_view url) = 0;
    virtual Status reveal_in_folder(const std::filesystem::path& path) = 0;
    // Whether the page-side link handling script is added to every page.
    virtual bool page_link_handling() const = 0;
};

struct OpenerOptions {
    bool page_link_handling = false;
};

// The opener service of the platform linked into the executable.
std::shared_ptr<OpenerService> make_opener_service(OpenerOptions options);

}  // namespace nuvol
