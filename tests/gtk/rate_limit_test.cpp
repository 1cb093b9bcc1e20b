#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/gtk/rate_limit.hpp"

namespace nuvol::gtk {
namespace {

TEST(RateLimit, AtMostThreeWithinTheSpanAndOnlyThoseTakenCount) {
    using std::chrono::milliseconds;
    const struct {
        long long at_ms;
        bool taken;
    } steps[] = {
        {0, true},
        {0, true},
        {0, true},
        {5'000, false},
        {9'999, false},  // the first three are not a whole span old yet
        {10'000, true},  // now they are
        // The two refused ones did not count: two more go within the span.
        {10'000, true},
        {10'000, true},
        {19'999, false},
        {20'000, true},
    };
    RateLimit limit(std::chrono::seconds(10));
    for (const auto& step : steps) {
        EXPECT_EQ(limit.take(milliseconds(step.at_ms)), step.taken) << "at " << step.at_ms << " ms";
    }
}

}  // namespace
}  // namespace nuvol::gtk
