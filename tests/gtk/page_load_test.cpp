#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/page_load.hpp"

namespace nuvol::gtk {
namespace {

const std::string app = "http://127.0.0.1:47800";
const std::string idp = "http://127.0.0.1:47801";

// One thing WebKit reports at `ms` milliseconds, and what the load then knows.
struct Step {
    enum Kind {
        went_on,   // a navigation went on to `uri`, asked for by `by`
        answered,  // a frame's response of that request
        started,   // the web view's load started, the view naming `uri`
        redirect,  // a redirect to `uri` decided while the view names `view` -> own, target
        ended,     // committed, failed, refused, stopped, or a download
        check,     // -> in flight, began at `uri`, left at `left`
    };
    int ms;
    Kind kind;
    std::string uri = {};
    std::string by = {};    // the Referer, if any
    std::string view = {};  // redirect: the view's URI
    bool own = false;       // redirect: the page's own; check: in flight
    std::string left = {};  // redirect: its target; check: left_at
    std::string left_by = {};
};

struct Story {
    const char* what;
    std::vector<Step> steps;
};

std::optional<std::string> named(const std::string& referer) {
    return referer.empty() ? std::nullopt : std::optional<std::string>(referer);
}

void play(const Story& story) {
    PageLoad load;
    Origin origin = url_origin(*parse_url(app + "/"));
    int n = 0;
    for (const Step& s : story.steps) {
        SCOPED_TRACE(std::string(story.what) + ", step " + std::to_string(++n));
        Instant now = std::chrono::milliseconds(s.ms);
        switch (s.kind) {
            case Step::went_on: {
                NavigationFacts facts;
                facts.uri = s.uri;
                facts.referer = named(s.by);
                load.went_on(facts, now);
                break;
            }
            case Step::answered:
                load.frame_answered(s.uri, named(s.by));
                break;
            case Step::started:
                load.started(s.uri, origin, now);
                break;
            case Step::redirect:
                EXPECT_EQ(load.is_own_redirect(s.uri, s.view), s.own);
                if (s.own) {
                    PageLoad::Target target = load.redirected(s.uri, named(s.by));
                    EXPECT_EQ(target.uri, s.left);
                    EXPECT_EQ(target.referer, named(s.left_by));
                }
                break;
            case Step::ended:
                load.ended();
                break;
            case Step::check:
                EXPECT_EQ(load.in_flight(), s.own);
                EXPECT_EQ(load.began_at(), s.uri);
                EXPECT_EQ(load.left_at(), s.left);
                break;
        }
    }
}

using S = Step;

TEST(PageLoad, WhereTheLoadBegan) {
    const std::string inbox = app + "/app/inbox";
    const std::string ad = "http://localhost:47801/ad.html";
    const Story stories[] = {
        {"the program's own load names its address",
         {{0, S::started, app + "/"}, {1, S::check, app + "/", "", "", true}}},
        {"the page's one navigation, the view still naming the page",
         {{0, S::went_on, idp + "/idp", inbox},
          {600, S::started, inbox},
          {601, S::check, idp + "/idp", "", "", true, idp + "/idp"}}},
        {"a frame's navigation that got its response is not a candidate",
         {{0, S::went_on, idp + "/frame", inbox},
          {10, S::went_on, app + "/next", inbox},
          {50, S::answered, idp + "/frame", inbox},
          {60, S::started, inbox},
          {61, S::check, app + "/next", "", "", true}}},
        {"a frame moving at that moment too: not known",
         {{0, S::went_on, idp + "/idp", inbox},
          {300, S::went_on, ad, ad},
          {600, S::started, inbox},
          {601, S::check, "", "", "", true}}},
        {"a frame's load that failed seconds before costs nothing",
         {{0, S::went_on, "http://127.0.0.1:9/", ad},
          {3000, S::went_on, idp + "/sso-check", inbox},
          {3500, S::started, inbox},
          {3501, S::check, idp + "/sso-check", "", "", true, idp + "/sso-check"}}},
        {"one that went on just within the span still counts",
         {{0, S::went_on, "http://127.0.0.1:9/", ad},
          {100, S::went_on, idp + "/sso-check", inbox},
          {int(PageLoad::start_span.count()), S::started, inbox},
          {int(PageLoad::start_span.count()) + 1, S::check, "", "", "", true}}},
        {"what went on before a start is not a candidate of the next",
         {{0, S::went_on, app + "/a", inbox},
          {5, S::started, inbox},
          {50, S::ended},
          {60, S::went_on, app + "/b", app + "/a"},
          {70, S::started, app + "/a"},
          {71, S::check, app + "/b", "", "", true}}},
        {"an about: frame is no candidate",
         {{0, S::went_on, "about:blank", inbox},
          {10, S::went_on, app + "/next", inbox},
          {20, S::started, inbox},
          {21, S::check, app + "/next", "", "", true}}},
    };
    for (const Story& story : stories) {
        play(story);
    }
}

TEST(PageLoad, MoreThanItKeepsMakesTheStartUnknown) {
    const std::string inbox = app + "/app/inbox";
    Story flood{"a burst of frame navigations", {}};
    for (int i = 0; i <= int(PageLoad::kept); ++i) {
        flood.steps.push_back({i, S::went_on, idp + "/f" + std::to_string(i), inbox});
    }
    for (int i = 0; i < int(PageLoad::kept); ++i) {
        flood.steps.push_back({100, S::answered, idp + "/f" + std::to_string(i + 1), inbox});
    }
    flood.steps.push_back({110, S::started, inbox});
    flood.steps.push_back({111, S::check, "", "", "", true});
    // Long after the burst, what was pushed out is forgotten too.
    flood.steps.push_back({200, S::ended});
    flood.steps.push_back({10000, S::went_on, app + "/next", inbox});
    flood.steps.push_back({10010, S::started, inbox});
    flood.steps.push_back({10011, S::check, app + "/next", "", "", true});
    play(flood);
}

TEST(PageLoad, RedirectsAreThePagesOnlyWhileItsLoadIsInFlight) {
    const std::string inbox = app + "/app/inbox";
    const std::string back = app + "/?bounced=1";
    const Story stories[] = {
        {"a sign-on check sent straight back is decided for the first address left for",
         {{0, S::went_on, idp + "/sso-check", inbox},
          {5, S::started, inbox},
          {20, S::redirect, back, app + "/", back, true, idp + "/sso-check", inbox}}},
        {"a redirect of a load that left by a redirect goes on from there",
         {{0, S::went_on, app + "/out", inbox},
          {5, S::started, inbox},
          {10, S::redirect, idp + "/partner", app + "/", idp + "/partner", true, idp + "/partner",
           app + "/"},
          {20, S::redirect, back, "http://127.0.0.1:47800/x", back, true, idp + "/partner",
           app + "/"}}},
        {"once the load was refused, a frame's redirect to the page's address is the frame's",
         {{0, S::went_on, idp + "/idp", inbox},
          {5, S::started, inbox},
          {50, S::ended},
          {3000, S::redirect, inbox, "", inbox, false},
          {3001, S::check, "", "", "", false}}},
        {"a redirect to an address the view does not name is a frame's",
         {{0, S::started, inbox}, {10, S::redirect, idp + "/x", "", inbox, false}}},
        {"a new load forgets where the one before left for",
         {{0, S::went_on, idp + "/idp", inbox},
          {5, S::started, inbox},
          {20, S::went_on, app + "/next", inbox},
          {25, S::started, inbox},
          {26, S::check, app + "/next", "", "", true}}},
    };
    for (const Story& story : stories) {
        play(story);
    }
}

}  // namespace
}  // namespace nuvol::gtk
