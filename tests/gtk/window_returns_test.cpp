#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/gtk/window_returns.hpp"

namespace nuvol::gtk {
namespace {

constexpr WayBack history = WayBack::history;
constexpr WayBack load = WayBack::load;
constexpr WayBack none = WayBack::none;

// At `ms`: the window leaves its page (with its page as the history's previous
// entry or not) and gets a way back, or it shows a page of its own, loaded
// anew or brought back from the cache.
struct Step {
    int ms;
    bool leaves;
    bool flag;  // page_is_previous, or loaded_anew
    WayBack way;
    bool user_asked = false;
};

constexpr Step leave(int ms, bool page_is_previous, WayBack way) {
    return {ms, true, page_is_previous, way};
}
// The window leaves on what a press of the user's paid for.
constexpr Step clicked(int ms, bool page_is_previous, WayBack way) {
    return {ms, true, page_is_previous, way, true};
}
constexpr Step restored(int ms) {
    return {ms, false, false, none};
}
constexpr Step loaded(int ms) {
    return {ms, false, true, none};
}

struct Case {
    const char* what;
    std::vector<Step> steps;
};

TEST(WindowReturns, GoesBackByTheHistoryUnlessTheCacheBroughtThePageBack) {
    const Case cases[] = {
        {"a frame brought back from the cache sends the window away again: a load",
         {leave(0, true, history), restored(30), leave(60, true, load), loaded(100),
          leave(2000, true, load)}},
        {"and after each of its loads: three loads, then no more",
         {leave(0, true, history), restored(30), leave(60, true, load), leave(500, true, load),
          leave(900, true, load), leave(1300, true, none), leave(1700, true, none)}},
        {"a step back that showed no page of its own: no history within the span",
         {leave(0, true, history), leave(50, true, load)}},
        {"a step back that loaded the page anew: the history again, counted as a load",
         {leave(0, true, history), loaded(50), leave(1000, true, history), loaded(1050),
          leave(2000, true, history), loaded(2050), leave(3000, true, none)}},
        {"the history again once the span after the step back is over",
         {leave(0, true, history), restored(10), leave(9999, true, load),
          leave(10000, true, history)}},
        {"a page that leaves at each load of its own",
         {leave(0, false, load), leave(400, false, load), leave(800, false, load),
          leave(1200, false, none)}},
        {"a user's way through the app, far apart: the history each time",
         {leave(0, true, history), restored(10), leave(15000, true, history), restored(15010),
          leave(40000, true, history)}},
        {"loads counted within the span only",
         {leave(0, false, load), leave(1000, false, load), leave(2000, false, load),
          leave(3000, false, none), leave(10000, false, load), leave(10500, false, none),
          leave(11000, false, load)}},
        {"a user who clicks a frame that sends the window away, again and again: never left",
         {clicked(0, true, history), restored(30), leave(60, true, load), loaded(100),
          clicked(1000, true, load), loaded(1050), clicked(2000, true, load), loaded(2050),
          clicked(3000, true, load), loaded(3050), clicked(4000, true, load), loaded(4050),
          leave(5000, true, load), leave(5500, true, load), leave(6000, true, none)}},
        {"nor counted when the history loaded the page anew",
         {leave(0, false, load), leave(100, false, load), clicked(200, true, history), loaded(250),
          clicked(300, true, history), loaded(350), leave(400, true, history), loaded(450),
          leave(500, true, none)}},
        {"a refused return is not counted",
         {leave(0, false, load), leave(1, false, load), leave(2, false, load),
          leave(5000, false, none), leave(9000, false, none), leave(10000, false, load)}},
    };
    for (const auto& c : cases) {
        WindowReturns returns{std::chrono::seconds(10)};
        for (const auto& step : c.steps) {
            std::chrono::milliseconds at(step.ms);
            if (step.leaves) {
                EXPECT_EQ(returns.next(at, step.flag, step.user_asked), step.way)
                    << c.what << ", at " << step.ms;
            } else {
                returns.shown(at, step.flag);
            }
        }
    }
}

}  // namespace
}  // namespace nuvol::gtk
