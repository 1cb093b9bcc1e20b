/*
 * Hands out download ids from one counter and remembers paths. begin files a running download
 * under its platform token. finish removes that entry and, on success, records the path under the
 * download's id. saved_path reads that record back for reveal links.
 */
#include "src/lib/download_registry.hpp"

#include <utility>

namespace nuvol {

std::uint64_t DownloadRegistry::begin(DownloadToken token,
                                      const std::filesystem::path& destination) {
    std::lock_guard guard(lock_);
    // Pre-increment makes the first id 1, so 0 is never handed out.
    std::uint64_t id = ++last_id_;
    pending_.insert_or_assign(token, PendingDownload{id, destination});
    return id;
}

FinishedDownload DownloadRegistry::finish(DownloadToken token,
                                          std::optional<std::filesystem::path> path, bool success) {
    FinishedDownload finished;
    std::lock_guard guard(lock_);
    std::optional<std::filesystem::path> destination;
    if (auto entry = pending_.find(token); entry != pending_.end()) {
        finished.id = entry->second.id;
        destination = std::move(entry->second.destination);
        pending_.erase(entry);
    } else {
        // A finish without a matching begin still takes a fresh id, so its page event stays
        // distinct from every other.
        finished.id = ++last_id_;
    }
    // The path the web view reports wins, and the destination from begin is the fallback: for
    // example, no path and a destination of /tmp/a.zip gives /tmp/a.zip.
    finished.file_path = path ? std::move(path) : std::move(destination);
    // Success with no path at all counts as failure, since there would be nothing to reveal.
    finished.succeeded = success && finished.file_path.has_value();
    if (finished.succeeded)
        saved_paths_.insert_or_assign(finished.id, *finished.file_path);
    return finished;
}

std::optional<std::filesystem::path> DownloadRegistry::saved_path(std::uint64_t id) const {
    std::lock_guard guard(lock_);
    if (auto entry = saved_paths_.find(id); entry != saved_paths_.end())
        return entry->second;
    return std::nullopt;
}

}  // namespace nuvol
