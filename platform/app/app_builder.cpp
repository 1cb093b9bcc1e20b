/*
 * Collects the backend, the registered services and one setup hook into a heap-held Parts record
 * that take_parts hands over whole. After that the builder holds nothing, so every registration
 * must come before it.
 */
#include <algorithm>

#include "platform/app/app_state.hpp"

namespace nuvol {

AppBuilder::AppBuilder(std::unique_ptr<Backend> backend) : parts_(std::make_unique<Parts>()) {
    parts_->backend = std::move(backend);
}

AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

// Registering a type again drops the earlier entry and appends the new one at the end of the list.
AppBuilder& AppBuilder::register_service_erased(std::type_index type,
                                                std::shared_ptr<Service> service, void* as_t) {
    auto& list = parts_->services;
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const ServiceEntry& e) { return e.type == type; });
    if (same != list.end()) {
        list.erase(same);
    }
    list.push_back(ServiceEntry{type, std::move(service), as_t});
    return *this;
}

// A later hook replaces an earlier one.
AppBuilder& AppBuilder::on_setup(SetupHook hook) {
    parts_->setup = std::move(hook);
    return *this;
}

std::unique_ptr<AppBuilder::Parts> AppBuilder::take_parts() {
    return std::move(parts_);
}

}  // namespace nuvol
