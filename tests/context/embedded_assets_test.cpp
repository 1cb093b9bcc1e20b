/*
 * Checks the embedded asset provider over a displacement-based lookup table: an empty set serves
 * nothing for any path, and a one-entry table finds only its own name and returns the shared CSP
 * hashes before a page's own.
 */
#include <gtest/gtest.h>

#include "context/embedded_assets.hpp"

namespace nuvol {
namespace {

TEST(AssetProvider, TheEmptySetServesNothing) {
    auto provider = make_embedded_asset_provider(empty_embedded_asset_set());
    provider->prepare();
    // Covers a leading slash and the empty path as well as plain names.
    for (const char* path : {"index.html", "/index.html", "", "assets/app.js"}) {
        EXPECT_EQ(provider->get(path), std::nullopt) << path;
        EXPECT_TRUE(provider->csp_hashes(path).empty()) << path;
    }
    EXPECT_TRUE(provider->iter().empty());
}

TEST(AssetProvider, ATableWithEntriesFindsOnlyItsOwnNames) {
    // One bucket and one slot: every name lands on the entry, which must then
    // match by name.
    EmbeddedAssetSet assets;
    assets.files.displacements = {{0, 0}};
    assets.files.entries = {{"index.html", "<p>hi</p>"}};
    assets.shared_csp_hashes = {"'sha256-shared'"};
    assets.page_csp_hashes.displacements = {{0, 0}};
    assets.page_csp_hashes.entries = {{"index.html", {"'sha256-own'"}}};
    auto provider = make_embedded_asset_provider(std::move(assets));
    EXPECT_EQ(provider->get("index.html"), "<p>hi</p>");
    // This name lands on the same single slot but fails the name match, so nothing comes back.
    EXPECT_EQ(provider->get("index.htm"), std::nullopt);
    EXPECT_EQ(provider->iter(),
              (std::vector<std::pair<std::string, std::string>>{{"index.html", "<p>hi</p>"}}));
    EXPECT_EQ(provider->csp_hashes("index.html"),
              (std::vector<std::string>{"'sha256-shared'", "'sha256-own'"}));
    // A page without its own entry still gets the shared hashes.
    EXPECT_EQ(provider->csp_hashes("other.html"), (std::vector<std::string>{"'sha256-shared'"}));
}

}  // namespace
}  // namespace nuvol
