#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/gtk/sign_in_gate.hpp"

namespace nuvol::gtk {
namespace {

struct Case {
    const char* what;
    SignInRequest request;
    bool webkit_answers;
};

// Origins as webkit_security_origin_to_string writes them.
TEST(SignInGate, OnlyTheWindowsOriginAsksForAPassword) {
    const Origin window = url_origin(*parse_url("http://127.0.0.1:47800/"));
    const Case cases[] = {
        {"the window's origin", {"http://127.0.0.1:47800"}, true},
        {"another host", {"http://localhost:47800"}, false},
        {"another port", {"http://127.0.0.1:47801"}, false},
        {"another scheme", {"https://127.0.0.1:47800"}, false},
        {"no origin", {""}, false},
        {"an opaque origin", {"null"}, false},
        {"the user's proxy", {"http://127.0.0.1:3128", true}, true},
        {"another origin's wish for a client certificate", {"https://localhost:47801", false, true},
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leave_sign_in_to_webkit(c.request, window), c.webkit_answers) << c.what;
    }
}

TEST(SignInGate, DefaultPortsAreTheSameOrigin) {
    const Origin window = url_origin(*parse_url("https://app.example/"));
    EXPECT_TRUE(leave_sign_in_to_webkit({"https://app.example"}, window));
    EXPECT_TRUE(leave_sign_in_to_webkit({"https://app.example:443"}, window));
    EXPECT_FALSE(leave_sign_in_to_webkit({"http://app.example"}, window));
}

// One refusal: the origin that asked, when (in ms), and whether it writes a line.
struct Refusal {
    const char* origin;
    long long at_ms;
    bool line;
};

TEST(SignInGate, RefusalLinesAreOnePerOriginInTurnAndAFewWithinTheSpan) {
    const char* a = "http://127.0.0.1:47801";
    const char* b = "http://localhost:47801";
    const struct {
        const char* what;
        std::vector<Refusal> steps;
    } cases[] = {
        {"one origin asking again and again, long after",
         {{a, 0, true}, {a, 50, false}, {a, 100, false}, {a, 60'000, false}}},
        {"another origin in between",
         {{a, 0, true}, {a, 50, false}, {b, 100, true}, {a, 150, true}}},
        {"an origin that cannot be named, first", {{"", 0, true}, {"", 50, false}, {a, 100, true}}},
        {"two origins in turn: three lines, then the span of the first ends",
         {{a, 0, true},
          {b, 50, true},
          {a, 100, true},
          {b, 150, false},
          {a, 200, false},
          {b, 9'999, false},
          {b, 10'000, true},
          {a, 10'010, false},
          {a, 10'050, true},
          {b, 10'060, false},
          {b, 10'100, true},
          {a, 10'150, false}}},
        {"a line left out keeps the last line's origin",
         {{a, 0, true},
          {b, 1, true},
          {a, 2, true},
          {b, 3, false},
          {a, 10'000, false},
          {b, 10'001, true}}},
    };
    for (const auto& c : cases) {
        RefusalLines lines;
        for (const Refusal& step : c.steps) {
            EXPECT_EQ(lines.take(step.origin, std::chrono::milliseconds(step.at_ms)), step.line)
                << c.what << ": " << step.origin << " at " << step.at_ms << " ms";
        }
    }
}

}  // namespace
}  // namespace nuvol::gtk
