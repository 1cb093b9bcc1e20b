#pragma once
// The updater service: registered as "updater", it reads its settings when it
// joins the application and then checks for, downloads and installs updates.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/application.hpp"
#include "platform/http/http_client.hpp"
#include "updater/update_checker.hpp"
#include "updater/update_error.hpp"
#include "updater/update_offer.hpp"
#include "updater/updater_settings.hpp"

namespace nuvol {

// What a program may set when it builds the service; this program sets none.
struct UpdaterOptions {
    HttpHeaders headers;                      // sent with every check and download
    std::vector<std::string> installer_args;  // after "installerArgs" (with a "windows" object)
    std::optional<std::string> target;        // in place of the operating system's name
    std::optional<std::string> pubkey;        // in place of "pubkey"
    OfferTest offer_test;
};

class UpdaterService : public Service {
  public:
    explicit UpdaterService(UpdaterOptions options = {}) : options_(std::move(options)) {}

    // Reads the "updater" entry of the application's plugin settings; a
    // failure keeps the service out of the application.
    Status on_added(const ApplicationHandle& app) override;

    // Reads `entry` as on_added does (for callers that have no application).
    Status configure(const nlohmann::json& entry);

    const UpdaterSettings& settings() const { return settings_; }
    const UpdaterOptions& options() const { return options_; }

  private:
    UpdaterOptions options_;
    UpdaterSettings settings_;
};

// The check: the endpoints in order, then the manifest found. Nothing to
// install is nullopt.
Expected<std::optional<UpdateOffer>, UpdateError> check_for_update(const UpdateChecker& checker);

// Downloads the offered package, verifies its signature and hands it to the
// installer, which ends the process once it has started.
Expected<void, UpdateError> install_update(const UpdateOffer& offer,
                                           const DownloadChunkCallback& on_chunk,
                                           const DownloadFinishedCallback& on_finished);

}  // namespace nuvol
