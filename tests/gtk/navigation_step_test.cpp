#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/gtk/navigation_step.hpp"

namespace nuvol::gtk {
namespace {

constexpr char own[] = "http://127.0.0.1:47800/";

Origin window_origin() {
    return url_origin(*parse_url(own));
}

NavigationFacts to(std::string uri) {
    NavigationFacts facts;
    facts.uri = std::move(uri);
    return facts;
}

NavigationFacts made_by(NavigationFacts facts, std::string referer) {
    facts.referer = std::move(referer);
    return facts;
}

NavigationFacts with_gesture(NavigationFacts facts) {
    facts.user_gesture = true;
    return facts;
}

NavigationFacts redirect(NavigationFacts facts, bool top_level_loading) {
    facts.is_redirect = true;
    facts.top_level_loading = top_level_loading;
    return facts;
}

struct Case {
    const char* what;
    NavigationFacts facts;
    NavigationStep step;
};

TEST(NavigationStep, AnswersWhatItCanWithoutKnowingTheFrame) {
    const Case cases[] = {
        {"the window's own origin", to("http://127.0.0.1:47800/second.html"), NavigationStep::ask_hook},
        {"own origin, made by a frame of another origin",
         made_by(to("http://127.0.0.1:47800/x"), "http://localhost:47801/frame.html"),
         NavigationStep::ask_hook},
        {"a reveal link", to("nuvol-reveal:17"), NavigationStep::ask_hook},
        {"mailto", to("mailto:someone@nuvol.test"), NavigationStep::ask_hook},
        {"file", to("file:///etc/passwd"), NavigationStep::ask_hook},
        {"a redirect to file", redirect(to("file:///etc/passwd"), false), NavigationStep::ask_hook},
        {"a redirect of the page's own load", redirect(to("http://localhost:47801/landing.html"), true),
         NavigationStep::ask_hook},
        {"a redirect while the page is not loading: a frame's",
         redirect(to("http://localhost:47801/landing.html"), false), NavigationStep::proceed},
        {"another origin, made by a frame of another origin",
         made_by(to("http://localhost:47801/frame.html?moved"), "http://localhost:47801/frame.html"),
         NavigationStep::proceed},
        {"unparsable", to("not a url"), NavigationStep::proceed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_navigation_step(c.facts, window_origin()), c.step) << c.what;
    }
}

TEST(NavigationStep, LeavesToTheFrameCheckWhatTheTopLevelPageMayMean) {
    const NavigationFacts cases[] = {
        to("http://localhost:47801/elsewhere.html"),
        made_by(to("http://localhost:47801/elsewhere.html"), own),
        // Another port is another origin.
        to("http://127.0.0.1:47801/"),
        to("about:blank"),
        to("about:srcdoc"),
        to("data:text/html,hi"),
        to("blob:http://localhost:47801/5b1c"),
        // What a frame of another origin does with a click may send the page away.
        with_gesture(made_by(to("http://localhost:47801/x"), "http://localhost:47801/frame.html")),
        // Only web documents are passed for a frame of another origin.
        made_by(to("about:blank"), "http://localhost:47801/frame.html"),
        made_by(to("data:text/html,hi"), "http://localhost:47801/frame.html"),
        // A Referer that names no origin says nothing.
        made_by(to("http://localhost:47801/x"), "about:blank"),
        made_by(to("http://localhost:47801/x"), "not a url"),
    };
    for (const NavigationFacts& facts : cases) {
        EXPECT_EQ(first_navigation_step(facts, window_origin()), NavigationStep::check_frames)
            << facts.uri << " referer " << facts.referer.value_or("none");
    }
}

TEST(NavigationStep, AWindowOnAnOpaqueOriginAsksTheHookOnlyForWhatNoFrameLoads) {
    Origin opaque = url_origin(*parse_url("about:blank"));
    EXPECT_EQ(first_navigation_step(to("about:blank"), opaque), NavigationStep::check_frames);
    EXPECT_EQ(first_navigation_step(to("nuvol-reveal:1"), opaque), NavigationStep::ask_hook);
}

}  // namespace
}  // namespace nuvol::gtk
