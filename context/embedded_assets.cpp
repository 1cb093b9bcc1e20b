/*
 * Implements the AssetProvider over an EmbeddedAssetSet and the hash that its perfect-hash tables
 * use. The provider copies the stored string_views into owned strings on every get and iter call.
 * csp_hashes returns the shared hashes first, followed by any hashes listed for the requested
 * page.
 */
#include "context/embedded_assets.hpp"

#include <string>

namespace nuvol {

namespace {

class EmbeddedAssetProvider : public AssetProvider {
  public:
    explicit EmbeddedAssetProvider(EmbeddedAssetSet assets) : assets_(std::move(assets)) {}

    // A missing path, and any path looked up in an empty table, gives nullopt. find compares the
    // stored name, so a different path that lands on an occupied slot still misses.
    std::optional<std::string> get(std::string_view path) const override {
        const std::string_view* content = assets_.files.find(path);
        if (content == nullptr) {
            return std::nullopt;
        }
        return std::string(*content);
    }

    std::vector<std::pair<std::string, std::string>> iter() const override {
        std::vector<std::pair<std::string, std::string>> all;
        all.reserve(assets_.files.entries.size());
        for (const auto& [path, content] : assets_.files.entries) {
            all.emplace_back(path, content);
        }
        return all;
    }

    // A page with no entry of its own still gets every shared hash.
    std::vector<std::string> csp_hashes(std::string_view page_path) const override {
        std::vector<std::string> hashes(assets_.shared_csp_hashes.begin(),
                                        assets_.shared_csp_hashes.end());
        if (const auto* own = assets_.page_csp_hashes.find(page_path)) {
            hashes.insert(hashes.end(), own->begin(), own->end());
        }
        return hashes;
    }

  private:
    EmbeddedAssetSet assets_;
};

}  // namespace

// FNV-1a folded through a 64-bit finalizer: fixed and well mixed, which is all
// the table needs.
PerfectHashes perfect_hashes(std::uint64_t key, std::string_view name) {
    // The table key is xored into the FNV offset basis, so a different key gives a different hash
    // family for the same names.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ key;
    for (unsigned char c : name) {
        h = (h ^ c) * 0x100000001b3ULL;
    }
    auto mix = [](std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return x;
    };
    // a supplies the bucket (high half) and f1 (low half). b is a second mix of the same hash with
    // a constant xored in, which gives f2.
    std::uint64_t a = mix(h);
    std::uint64_t b = mix(h ^ 0x9e3779b97f4a7c15ULL);
    return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
            static_cast<std::uint32_t>(b)};
}

EmbeddedAssetSet empty_embedded_asset_set() {
    return EmbeddedAssetSet{};
}

std::unique_ptr<AssetProvider> make_embedded_asset_provider(EmbeddedAssetSet assets) {
    return std::make_unique<EmbeddedAssetProvider>(std::move(assets));
}

}  // namespace nuvol
