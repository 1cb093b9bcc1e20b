#include "src/lib/download_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace nuvol {
namespace {

using std::filesystem::path;

Url url(std::string_view text) {
    auto parsed = parse_url(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return *parsed;
}

TEST(DownloadRegistry, IdsCountFromOneAndAFinishWithoutBeginTakesTheNext) {
    DownloadRegistry registry;
    EXPECT_EQ(registry.begin(url("https://a.test/1"), "/d/1"), 1u);
    EXPECT_EQ(registry.finish(url("https://a.test/never"), std::nullopt, false).id, 2u);
    EXPECT_EQ(registry.begin(url("https://a.test/3"), "/d/3"), 3u);
    EXPECT_EQ(registry.finish(url("https://a.test/1"), std::nullopt, true).id, 1u);
    EXPECT_EQ(registry.finish(url("https://a.test/3"), std::nullopt, true).id, 3u);
}

TEST(DownloadRegistry, TwoDownloadsOfOneUrlKeepOnlyTheSecond) {
    DownloadRegistry registry;
    Url same = url("https://a.test/report.pdf");
    EXPECT_EQ(registry.begin(same, "/d/first.pdf"), 1u);
    EXPECT_EQ(registry.begin(same, "/d/second.pdf"), 2u);

    FinishedDownload first = registry.finish(same, std::nullopt, true);
    EXPECT_EQ(first.id, 2u);
    EXPECT_EQ(first.file_path, path("/d/second.pdf"));
    EXPECT_TRUE(first.succeeded);

    FinishedDownload second = registry.finish(same, std::nullopt, true);
    EXPECT_EQ(second.id, 3u);
    EXPECT_FALSE(second.file_path.has_value());
    EXPECT_FALSE(second.succeeded);
    EXPECT_FALSE(registry.saved_path(1).has_value());
    EXPECT_FALSE(registry.saved_path(3).has_value());
    EXPECT_EQ(registry.saved_path(2), path("/d/second.pdf"));
}

TEST(DownloadRegistry, FinishSettlesPathAndSuccess) {
    struct Case {
        const char* name;
        bool begun;
        std::optional<path> event_path;
        bool success;
        std::optional<path> file_path;
        bool succeeded;
    };
    const Case cases[] = {
        {"own path wins over destination", true, path("/d/real.pdf"), true, path("/d/real.pdf"),
         true},
        {"destination when no path", true, std::nullopt, true, path("/d/proposed.pdf"), true},
        {"no path, never begun", false, std::nullopt, true, std::nullopt, false},
        {"path but failed", true, path("/d/real.pdf"), false, path("/d/real.pdf"), false},
        {"failed, destination only", true, std::nullopt, false, path("/d/proposed.pdf"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadRegistry registry;
        Url u = url("https://a.test/f");
        if (c.begun)
            registry.begin(u, "/d/proposed.pdf");
        FinishedDownload finished = registry.finish(u, c.event_path, c.success);
        EXPECT_EQ(finished.id, 1u);
        EXPECT_EQ(finished.file_path, c.file_path);
        EXPECT_EQ(finished.succeeded, c.succeeded);
        EXPECT_EQ(registry.saved_path(1), c.succeeded ? c.file_path : std::nullopt);
        // The pending entry is gone either way.
        EXPECT_EQ(registry.finish(u, std::nullopt, true).id, 2u);
    }
}

TEST(DownloadRegistry, SavedPathsLastAndUnknownIdsGiveNothing) {
    DownloadRegistry registry;
    registry.begin(url("https://a.test/a"), "/d/a");
    registry.finish(url("https://a.test/a"), std::nullopt, true);
    registry.begin(url("https://a.test/b"), "/d/b");
    registry.finish(url("https://a.test/b"), std::nullopt, true);
    EXPECT_EQ(registry.saved_path(1), path("/d/a"));
    EXPECT_EQ(registry.saved_path(1), path("/d/a"));
    EXPECT_EQ(registry.saved_path(2), path("/d/b"));
    EXPECT_FALSE(registry.saved_path(0).has_value());
    EXPECT_FALSE(registry.saved_path(3).has_value());
    EXPECT_FALSE(registry.saved_path(UINT64_MAX).has_value());
}

TEST(DownloadRegistry, UrlsDifferingInFragmentOrQueryAreDifferentDownloads) {
    DownloadRegistry registry;
    registry.begin(url("https://a.test/f?x=1#top"), "/d/1");
    registry.begin(url("https://a.test/f?x=1#end"), "/d/2");
    registry.begin(url("https://a.test/f?x=2#top"), "/d/3");
    EXPECT_EQ(registry.finish(url("https://a.test/f?x=1#top"), std::nullopt, true).id, 1u);
    EXPECT_EQ(registry.finish(url("https://a.test/f?x=2#top"), std::nullopt, true).id, 3u);
    EXPECT_EQ(registry.finish(url("https://a.test/f?x=1#end"), std::nullopt, true).id, 2u);
}

TEST(DownloadRegistry, IdsStayUniqueUnderConcurrentUse) {
    DownloadRegistry registry;
    constexpr int threads = 4, per_thread = 500;
    std::vector<std::vector<std::uint64_t>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            Url u = url("https://a.test/" + std::to_string(t));
            for (int i = 0; i < per_thread; ++i) {
                ids[t].push_back(registry.begin(u, "/d/x"));
                ids[t].push_back(registry.finish(u, std::nullopt, true).id);
            }
        });
    }
    for (auto& w : workers)
        w.join();
    std::vector<bool> seen(threads * per_thread + 1);
    for (auto& list : ids) {
        for (std::size_t i = 0; i < list.size(); i += 2) {
            EXPECT_EQ(list[i], list[i + 1]);
            ASSERT_LT(list[i], seen.size());
            EXPECT_FALSE(seen[list[i]]);
            seen[list[i]] = true;
            EXPECT_EQ(registry.saved_path(list[i]), path("/d/x"));
        }
    }
}

}  // namespace
}  // namespace nuvol
