#pragma once
// The files and content-security hashes built into the program for pages,
// looked up through perfect-hash tables, and the asset provider over them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app/app_context.hpp"

namespace nuvol {

// A perfect-hash table fixed at build time: the hash key, one displacement
// pair per bucket and the entries.
template <class V>
struct PerfectHashTable {
    std::uint64_t key = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<std::pair<std::string_view, V>> entries;

    const V* find(std::string_view name) const;
};

struct EmbeddedAssetSet {
    PerfectHashTable<std::string_view> files;  // path -> content
    std::vector<std::string_view> shared_csp_hashes;
    PerfectHashTable<std::vector<std::string_view>> page_csp_hashes;
};

// The set this program carries: nothing.
EmbeddedAssetSet empty_embedded_asset_set();

// Serves an EmbeddedAssetSet that it owns.
std::unique_ptr<AssetProvider> make_embedded_asset_provider(EmbeddedAssetSet assets);

// The three hashes of `name` under `key` that choose a bucket and a slot.
struct PerfectHashes {
    std::uint32_t bucket, f1, f2;
};
PerfectHashes perfect_hashes(std::uint64_t key, std::string_view name);

template <class V>
const V* PerfectHashTable<V>::find(std::string_view name) const {
    if (displacements.empty() || entries.empty()) {
        return nullptr;
    }
    PerfectHashes h = perfect_hashes(key, name);
    auto [d1, d2] = displacements[h.bucket % displacements.size()];
    std::uint64_t slot =
        (static_cast<std::uint64_t>(d2) + static_cast<std::uint64_t>(h.f1) * d1 + h.f2) %
        entries.size();
    const auto& entry = entries[slot];
    return entry.first == name ? &entry.second : nullptr;
}

}  // namespace nuvol
