#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/refusal_log.hpp"

namespace nuvol::gtk {
namespace {

Instant at(long long ms) {
    return std::chrono::milliseconds(ms);
}

constexpr char no_press[] = ": each click opens one\n";
constexpr char not_saved[] = ": not asked for\n";

TEST(RefusalLog, ThreeLinesOfAKindWithinTheSpanThenOneLineOfHowManyWereLeftOut) {
    RefusalLog log;
    std::vector<std::string> written;
    auto refuse = [&](const char* head, const char* address, const char* reason, long long ms) {
        if (auto line = log.line(head, address, reason, at(ms))) {
            written.push_back(*line);
        }
    };
    // A flood of one kind, 20 ms apart, and one line of another kind in it.
    for (int i = 0; i < 100; ++i) {
        refuse("Did not open", ("http://x/" + std::to_string(i)).c_str(), no_press, 20LL * i);
    }
    refuse("Did not save a download from", "http://x/f", not_saved, 500);
    EXPECT_EQ(written, (std::vector<std::string>{
                           "Did not open http://x/0: each click opens one\n",
                           "Did not open http://x/1: each click opens one\n",
                           "Did not open http://x/2: each click opens one\n",
                           "Did not save a download from http://x/f: not asked for\n",
                       }));
    // Told ten seconds after the first line left out (at 60 ms), once.
    EXPECT_EQ(log.next_due(), at(10'060));
    EXPECT_TRUE(log.left_out(at(10'059)).empty());
    EXPECT_EQ(log.left_out(at(10'060)),
              (std::vector<std::string>{
                  "Left out 97 more lines \"Did not open …: each click opens one\" within 10 "
                  "seconds\n"}));
    EXPECT_TRUE(log.left_out(at(20'000)).empty());
    EXPECT_EQ(log.next_due(), std::nullopt);
    // The kind writes again once its lines are a span old, and counts anew.
    written.clear();
    for (long long ms : {10'000, 10'100, 10'200, 10'300}) {
        refuse("Did not open", "http://y/", no_press, ms);
    }
    EXPECT_EQ(written.size(), 3U);
    EXPECT_EQ(log.next_due(), at(20'300));
    EXPECT_EQ(log.left_out(at(20'300)).size(), 1U);
}

TEST(RefusalLog, ALineNamesTheAddressCutShort) {
    RefusalLog log;
    std::string address = "data:," + std::string(10'000, 'a');
    auto line = log.line("Did not open", address, no_press, at(0));
    ASSERT_TRUE(line);
    EXPECT_LT(line->size(), 300U);
    EXPECT_EQ(line->back(), '\n');
}

}  // namespace
}  // namespace nuvol::gtk
