/*
 * Connects the updater service to its settings and runs the two update steps. check_for_update
 * turns a fetched manifest into an optional offer. install_update downloads the package, verifies
 * it and installs it, stopping at the first failure.
 */
#include "updater/updater_service.hpp"

#include "updater/check_request.hpp"
#include "updater/installer.hpp"
#include "updater/minisign.hpp"
#include "updater/release_manifest.hpp"

namespace nuvol {

Status UpdaterService::configure(const nlohmann::json& entry) {
    auto settings = read_updater_settings(entry);
    if (!settings)
        return fail(
            "failed to initialize plugin `updater`: error deserializing the settings entry "
            "`updater`: " +
            settings.error());
    settings_ = std::move(settings).value();
    // A pubkey from the options overrides the one in the settings entry.
    if (options_.pubkey)
        settings_.pubkey = *options_.pubkey;
    // Installer arguments from the options are appended after the entry's own, and only when the
    // entry has a windows object.
    if (settings_.windows)
        settings_.windows->installer_args.insert(settings_.windows->installer_args.end(),
                                                 options_.installer_args.begin(),
                                                 options_.installer_args.end());
    return {};
}

Status UpdaterService::on_added(const ApplicationHandle& app) {
    const auto& plugins = app.context().config.plugin_settings;
    auto entry = plugins.find("updater");
    // A missing "updater" entry is passed on as a null JSON value, leaving the settings reader to
    // accept or reject it.
    return configure(entry == plugins.end() ? nlohmann::json() : entry->second);
}

Expected<std::optional<UpdateOffer>, UpdateError> check_for_update(const UpdateChecker& checker) {
    auto fetched = fetch_release_manifest(checker);
    if (!fetched)
        return unexpected(std::move(fetched).error());
    // A fetch that succeeds without a manifest means there is nothing to install.
    if (!*fetched)
        return std::optional<UpdateOffer>();
    return offer_from_manifest(checker, (*fetched)->manifest, std::move((*fetched)->raw));
}

Expected<void, UpdateError> install_update(const UpdateOffer& offer,
                                           const DownloadChunkCallback& on_chunk,
                                           const DownloadFinishedCallback& on_finished) {
    auto package = download_package(offer, on_chunk, on_finished);
    if (!package)
        return unexpected(std::move(package).error());

    // The signature is checked only after the whole package is downloaded, and a failure returns
    // before the installer ever sees the package.
    auto verified = verify_package_signature(*package, offer.signature, offer.version, offer.pubkey,
                                             offer.require_signed_version);
    if (!verified)
        return unexpected(std::move(verified).error());

    auto handed = hand_over_to_installer(*package, offer);
    if (!handed)
        return unexpected(std::move(handed).error());
    return {};
}

}  // namespace nuvol
