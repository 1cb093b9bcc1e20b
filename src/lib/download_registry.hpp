#pragma once
// The program's memory of downloads: the id of every download the main web
// view starts, where each running download is going, and the path of every
// saved download for the life of the process.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/webview/webview.hpp"

namespace nuvol {

struct PendingDownload {
    std::uint64_t id = 0;
    std::filesystem::path destination;
};

struct FinishedDownload {
    std::optional<std::filesystem::path> file_path;  // the saved path, else the destination
    std::uint64_t id = 0;
    bool succeeded = false;  // the web view said success and file_path is known
};

// Shared by reference counting between the navigation and download handlers.
// One lock guards every field; it is held only for the map operations and the
// copies, never across a call out of the registry.
class DownloadRegistry {
  public:
    // Registers a starting download under the next id.
    std::uint64_t begin(DownloadToken token, const std::filesystem::path& destination);
    // Settles a finished download; one that was never begun gets the next id.
    FinishedDownload finish(DownloadToken token, std::optional<std::filesystem::path> path,
                            bool success);
    // A copy of the path saved under `id`, if any.
    std::optional<std::filesystem::path> saved_path(std::uint64_t id) const;

  private:
    mutable std::mutex lock_;
    // Keyed by the platform's token for each download, not by its URL: two
    // downloads of one URL can run at once and each keeps its own id.
    std::unordered_map<DownloadToken, PendingDownload> pending_;
    std::unordered_map<std::uint64_t, std::filesystem::path> saved_paths_;
    std::uint64_t last_id_ = 0;
};

}  // namespace nuvol
