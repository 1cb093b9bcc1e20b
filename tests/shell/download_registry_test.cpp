#include "src/lib/download_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace nuvol {
namespace {

using std::filesystem::path;

TEST(DownloadRegistry, IdsCountFromOneAndAFinishWithoutBeginTakesTheNext) {
    DownloadRegistry registry;
    EXPECT_EQ(registry.begin(11, "/d/1"), 1u);
    EXPECT_EQ(registry.finish(99, std::nullopt, false).id, 2u);
    EXPECT_EQ(registry.begin(13, "/d/3"), 3u);
    EXPECT_EQ(registry.finish(11, std::nullopt, true).id, 1u);
    EXPECT_EQ(registry.finish(13, std::nullopt, true).id, 3u);
}

TEST(DownloadRegistry, EachDownloadKeepsItsOwnIdAndFileThoughTheyShareAUrl) {
    // Two downloads of one URL at once: the platform gives each its own token.
    struct Step {
        bool begin;
        DownloadToken token;
        const char* file;
        std::uint64_t id;
    };
    const std::vector<std::vector<Step>> orders = {
        {{true, 7, "/d/same.bin", 1},
         {true, 8, "/d/same (1).bin", 2},
         {false, 7, "/d/same.bin", 1},
         {false, 8, "/d/same (1).bin", 2}},
        {{true, 7, "/d/same.bin", 1},
         {true, 8, "/d/same (1).bin", 2},
         {false, 8, "/d/same (1).bin", 2},
         {false, 7, "/d/same.bin", 1}},
    };
    for (const auto& order : orders) {
        DownloadRegistry registry;
        for (const Step& step : order) {
            if (step.begin) {
                EXPECT_EQ(registry.begin(step.token, step.file), step.id);
                continue;
            }
            // Without its own path the finished download keeps its destination.
            FinishedDownload finished = registry.finish(step.token, std::nullopt, true);
            EXPECT_EQ(finished.id, step.id);
            EXPECT_EQ(finished.file_path, path(step.file));
            EXPECT_TRUE(finished.succeeded);
        }
        EXPECT_EQ(registry.saved_path(1), path("/d/same.bin"));
        EXPECT_EQ(registry.saved_path(2), path("/d/same (1).bin"));
        EXPECT_FALSE(registry.saved_path(3).has_value());
        // Both settled: a repeated finish is a download never begun.
        EXPECT_EQ(registry.finish(7, std::nullopt, true).id, 3u);
    }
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
        if (c.begun)
            registry.begin(1, "/d/proposed.pdf");
        FinishedDownload finished = registry.finish(1, c.event_path, c.success);
        EXPECT_EQ(finished.id, 1u);
        EXPECT_EQ(finished.file_path, c.file_path);
        EXPECT_EQ(finished.succeeded, c.succeeded);
        EXPECT_EQ(registry.saved_path(1), c.succeeded ? c.file_path : std::nullopt);
        // The pending entry is gone either way.
        EXPECT_EQ(registry.finish(1, std::nullopt, true).id, 2u);
    }
}

TEST(DownloadRegistry, SavedPathsLastAndUnknownIdsGiveNothing) {
    DownloadRegistry registry;
    registry.begin(1, "/d/a");
    registry.finish(1, std::nullopt, true);
    registry.begin(2, "/d/b");
    registry.finish(2, std::nullopt, true);
    EXPECT_EQ(registry.saved_path(1), path("/d/a"));
    EXPECT_EQ(registry.saved_path(1), path("/d/a"));
    EXPECT_EQ(registry.saved_path(2), path("/d/b"));
    EXPECT_FALSE(registry.saved_path(0).has_value());
    EXPECT_FALSE(registry.saved_path(3).has_value());
    EXPECT_FALSE(registry.saved_path(UINT64_MAX).has_value());
}

TEST(DownloadRegistry, IdsStayUniqueUnderConcurrentUse) {
    DownloadRegistry registry;
    constexpr int threads = 4, per_thread = 500;
    std::vector<std::vector<std::uint64_t>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                DownloadToken token = t * per_thread + i;
                ids[t].push_back(registry.begin(token, "/d/x"));
                ids[t].push_back(registry.finish(token, std::nullopt, true).id);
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
