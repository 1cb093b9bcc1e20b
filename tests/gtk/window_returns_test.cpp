#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/gtk/window_returns.hpp"

namespace nuvol::gtk {
namespace {

constexpr WayBack history = WayBack::history;
constexpr WayBack load = WayBack::load;
constexpr WayBack none = WayBack::none;

// At `ms` the window leaves its page (with its page as the history's previous
// entry or not), on a press of the user's or not, and gets a way back.
struct Step {
    int ms;
    bool page_is_previous;
    WayBack way;
    bool user_asked = false;
};

constexpr Step leave(int ms, bool page_is_previous, WayBack way) {
    return {ms, page_is_previous, way};
}
// The window leaves on what a press of the user's paid for.
constexpr Step clicked(int ms, bool page_is_previous, WayBack way) {
    return {ms, page_is_previous, way, true};
}

struct Case {
    const char* what;
    std::vector<Step> steps;
};

TEST(WindowReturns, ComesBackAtMostThreeTimesInTenSecondsOnItsOwn) {
    const Case cases[] = {
        {"by the history when the page is the previous entry, else by a load",
         {leave(0, true, history), leave(100, false, load)}},
        {"a page that leaves at each load of its own",
         {leave(0, false, load), leave(400, true, history), leave(800, false, load),
          leave(1200, true, none), leave(1600, false, none)}},
        {"returns counted within the span only",
         {leave(0, false, load), leave(1000, false, load), leave(2000, false, load),
          leave(3000, false, none), leave(10000, false, load), leave(10500, false, none),
          leave(11000, false, load)}},
        {"a user who clicks a frame that sends the window away, again and again: never left",
         {clicked(0, true, history), leave(60, true, history), clicked(1000, true, history),
          clicked(2000, true, history), clicked(3000, false, load), clicked(4000, true, history),
          leave(5000, true, history), leave(5500, true, history), leave(6000, true, none),
          clicked(6500, true, history)}},
        {"a refused return is not counted",
         {leave(0, false, load), leave(1, false, load), leave(2, false, load),
          leave(5000, false, none), leave(9000, false, none), leave(10000, false, load)}},
    };
    for (const auto& c : cases) {
        WindowReturns returns{std::chrono::seconds(10)};
        for (const auto& step : c.steps) {
            EXPECT_EQ(returns.next(std::chrono::milliseconds(step.ms), step.page_is_previous,
                                   step.user_asked),
                      step.way)
                << c.what << ", at " << step.ms;
        }
    }
}

}  // namespace
}  // namespace nuvol::gtk
