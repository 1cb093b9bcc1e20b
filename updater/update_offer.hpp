#pragma once
// A newer release that the update check found, with its own copies of all
// that the download, the signature check and the installer hand-over need:
// it stays usable after the checker is gone.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http_client.hpp"
#include "platform/url/url.hpp"
#include "updater/installer_args.hpp"
#include "updater/package_buffer.hpp"
#include "updater/rfc3339.hpp"
#include "updater/update_error.hpp"

namespace nuvol {

struct UpdateOffer {
    std::string version;          // canonical semantic-version text, no leading "v"
    std::string current_version;  // the running version, canonical
    Url download_url;
    std::string signature;  // base64 of the minisign signature file, unchanged
    std::optional<std::string> notes;
    std::optional<OffsetDateTime> date;
    nlohmann::json raw_json;  // the answer as parsed, unknown members included

    // Copies of the checker's values for the later steps.
    UpdateHttpOptions http_options;
    std::string pubkey;  // base64 of the minisign public-key file
    bool require_signed_version = false;
    std::string product_name;  // part of the update folder's and installer's names
    std::string bundle_type;   // "deb", "rpm", "appimage", "msi", "nsis" or "unknown"
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_args;
    std::vector<std::string> program_arguments;  // the program's own path first
    bool relaunch = true;
    std::function<void()> before_exit;  // the application's clean-up before it ends
    std::string extract_folder;         // the folder holding the running program file
};

// Called for every received piece of the package (its length and the
// announced whole length, when known), and once when the download is complete.
using DownloadChunkCallback =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
using DownloadFinishedCallback = std::function<void()>;

// Fetches the offered package whole into one memory buffer with a fresh client made from
// the offer's http_options.
Expected<PackageBuffer, UpdateError> download_package(
    const UpdateOffer& offer, const DownloadChunkCallback& on_chunk,
    const DownloadFinishedCallback& on_finished);

}  // namespace nuvol
