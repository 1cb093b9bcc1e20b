/*
 * Tests PageLoad by playing stories. Each story is a list of timed Steps that report WebKit events
 * to a fresh PageLoad or check what it knows. play maps each Step kind onto one PageLoad call, and
 * for the check kinds compares the answers with the Step's fields, whose meaning depends on the
 * kind. The tables cover which navigation a load began at, when a load is the window's own, which
 * redirects belong to the page, and which stopped app load is taken up when the load that stopped
 * it is refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/page_load.hpp"

namespace nuvol::gtk {
namespace {

// play builds the window's origin from `app`, so `idp`, on another port of the same host, is a
// different origin.
const std::string app = "http://127.0.0.1:47800";
const std::string idp = "http://127.0.0.1:47801";

// One thing WebKit reports at `ms` milliseconds, and what the load then knows.
struct Step {
    enum Kind {
        went_on,    // a navigation went on to `uri`, asked for by `by`
        answered,   // a frame's response of that request
        started,    // the web view's load started, the view naming `uri`
        redirect,   // a redirect to `uri` decided while the view names `view` -> own, target
        ended,      // committed, failed, refused, or a download
        check,      // -> in flight, began at `uri`, left at `left`
        posted,     // a form sent to `uri` by `by` went on
        gestured,   // a navigation to `uri` by `by` went on, marked as the user's gesture
        stopped,    // the load in flight was stopped by nothing of the window's
        refused,    // the window refused the load in flight -> the app's load to take up (`left`)
        taking_up,  // the window takes the app's load at `uri` up again
        program,    // the program loads `uri` in the window
        by_window,  // -> whether the load in flight is the window's own (`own`)
        reload,     // the window's reload of `uri` went on
        ignored,    // the window did not let a navigation go on -> the app's load to take up
    };
    // The time of the event in milliseconds from the start of the story; only the gaps matter,
    // measured against PageLoad's start_span and stop_span.
    int ms;
    Kind kind;
    std::string uri = {};
    std::string by = {};    // the Referer, if any
    std::string view = {};  // redirect: the view's URI
    // refused also reads `own`, as "the app's load is a form's", so it expects get to be false;
    // by_window compares began_by_window with it.
    bool own = false;       // redirect: the page's own; check: in flight
    std::string left = {};  // redirect: its target; check: left_at
    std::string left_by = {};
    // For refused it is compared with taken_up; for taking_up it is passed into the AppLoad handed
    // over.
    int times = 0;  // refused, taking_up: how often the app's load was taken up
};

struct Story {
    const char* what;
    std::vector<Step> steps;
};

// The tables write "" for a request with no Referer, and this turns it into nullopt.
std::optional<std::string> named(const std::string& referer) {
    return referer.empty() ? std::nullopt : std::optional<std::string>(referer);
}

void play(const Story& story) {
    // Each story gets a new PageLoad, so no state carries from one story to the next.
    PageLoad load;
    Origin origin = url_origin(*parse_url(app + "/"));
    int n = 0;
    for (const Step& s : story.steps) {
        // Failures are labelled with the story and a step number that starts at 1.
        SCOPED_TRACE(std::string(story.what) + ", step " + std::to_string(++n));
        Instant now = std::chrono::milliseconds(s.ms);
        switch (s.kind) {
            case Step::went_on:
            case Step::posted:
            case Step::gestured: {
                NavigationFacts facts;
                facts.uri = s.uri;
                facts.referer = named(s.by);
                // posted sends a POST and the other two send a GET; only gestured marks a user
                // gesture.
                facts.method = s.kind == Step::posted ? "POST" : "GET";
                facts.user_gesture = s.kind == Step::gestured;
                load.went_on(facts, now);
                break;
            }
            case Step::stopped:
                load.stopped(now);
                break;
            case Step::refused: {
                // An empty `left` means no app load is expected; the AppLoad's fields are checked
                // only when one comes back.
                std::optional<AppLoad> app = load.refused();
                EXPECT_EQ(app ? app->uri : "", s.left);
                if (app) {
                    EXPECT_EQ(app->get, !s.own);  // `own`: a form's
                    EXPECT_EQ(app->taken_up, s.times);
                }
                break;
            }
            case Step::ignored: {
                // ignored is given the current time because a stop counts only within stop_span,
                // and only the address of the result is compared.
                std::optional<AppLoad> app = load.ignored(now);
                EXPECT_EQ(app ? app->uri : "", s.left);
                break;
            }
            case Step::taking_up:
                // The taken-up load is described from the step: its address and how often it has
                // been taken up so far.
                load.taking_up({s.uri, {}, true, s.times});
                break;
            case Step::program:
                // window_loads records that the program itself loads `uri`, which began_by_window
                // and began_at draw on.
                load.window_loads(s.uri);
                break;
            case Step::by_window:
                EXPECT_EQ(load.began_by_window(), s.own);
                break;
            case Step::reload: {
                // A reload carries only its address and kind, with no Referer and no gesture.
                NavigationFacts facts;
                facts.uri = s.uri;
                facts.kind = NavigationKind::reload;
                load.went_on(facts, now);
                break;
            }
            case Step::answered:
                load.answered_elsewhere(s.uri, named(s.by));
                break;
            case Step::started:
                load.started(s.uri, origin, now);
                break;
            case Step::redirect:
                // is_own_redirect decides from the target, the view's address and the Referer.
                // Only a redirect expected as the page's goes on to redirected, whose target is
                // compared with `left` and `left_by`.
                EXPECT_EQ(load.is_own_redirect(s.uri, s.view, named(s.by)), s.own);
                if (s.own) {
                    NavigationFacts facts;
                    facts.uri = s.uri;
                    facts.referer = named(s.by);
                    facts.is_redirect = true;
                    PageLoad::Target target = load.redirected(facts, origin);
                    EXPECT_EQ(target.uri, s.left);
                    EXPECT_EQ(target.referer, named(s.left_by));
                }
                break;
            case Step::ended:
                load.ended();
                break;
            case Step::check:
                // One check compares three answers: whether a load is in flight, where it began
                // ("" when not known), and where it left for.
                EXPECT_EQ(load.in_flight(), s.own);
                EXPECT_EQ(load.began_at(), s.uri);
                EXPECT_EQ(load.left_at(), s.left);
                break;
        }
    }
}

using S = Step;

// began_at names the single navigation that can have started the load and "" when there are none
// or several. Navigations that got their own response, about: frames, those before the last start
// and those older than start_span drop out. In the span story the navigation at 0 ms is exactly
// start_span before the start and still counts, so two candidates remain and the start is unknown.
// The 5000 ms story needs start_span to be under 5500 ms.
TEST(PageLoad, WhereTheLoadBegan) {
    const std::string inbox = app + "/app/inbox";
    const std::string ad = "http://localhost:47801/ad.html";
    const Story stories[] = {
        {"the program's own load names its address",
         {{0, S::program, app + "/"},
          {1, S::started, app + "/"},
          {2, S::check, app + "/", "", "", true}}},
        {"no navigation went on, and the program loads nothing: not known",
         {{0, S::started, app + "/"}, {1, S::check, "", "", "", true}}},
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
        {"a frame's load that failed (its resource's failure) costs nothing",
         {{0, S::went_on, "http://127.0.0.1:47899/", ad},
          {5, S::answered, "http://127.0.0.1:47899/", ad},
          {3000, S::went_on, idp + "/sso-check", inbox},
          {3500, S::started, inbox},
          {3501, S::check, idp + "/sso-check", "", "", true, idp + "/sso-check"}}},
        {"nor one that went on long before, of which nothing was told",
         {{0, S::went_on, "http://127.0.0.1:47899/", ad},
          {5000, S::went_on, idp + "/sso-check", inbox},
          {5500, S::started, inbox},
          {5501, S::check, idp + "/sso-check", "", "", true, idp + "/sso-check"}}},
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
    // Every story is played on its own PageLoad; a failure names the story and the step.
    for (const Story& story : stories) {
        play(story);
    }
}

// A redirect of a load with no Referer is the app's server's only when the
// window itself began that load: a frame of a data: or blob: URL moves the
// window naming no one too.
TEST(PageLoad, TellsTheWindowsOwnLoads) {
    // began_by_window is true for a reload, or for the program's load when a single navigation to
    // that same address went on. A second navigation at the same moment, or a different address,
    // gives false, and the program's request does not carry over to the next load after ended.
    const std::string start = app + "/";
    const Story stories[] = {
        {"the program's load of the start page",
         {{0, S::program, start},
          {1, S::went_on, start},
          {2, S::started, ""},
          {3, S::by_window, "", "", "", true}}},
        {"a reload, by the menu or a key",
         {{0, S::reload, start}, {2, S::started, start}, {3, S::by_window, "", "", "", true}}},
        {"a frame's move naming no one",
         {{0, S::went_on, start}, {2, S::started, start}, {3, S::by_window, "", "", "", false}}},
        {"the program's load, but a frame moved at that moment too",
         {{0, S::program, start},
          {1, S::went_on, start},
          {1, S::went_on, start + "x"},
          {2, S::started, ""},
          {3, S::by_window, "", "", "", false}}},
        {"the program's load of another address than what started",
         {{0, S::program, start},
          {1, S::went_on, start + "x"},
          {2, S::started, ""},
          {3, S::by_window, "", "", "", false},
          {4, S::ended},
          {5, S::went_on, start},
          {6, S::started, ""},
          {7, S::by_window, "", "", "", false}}},
    };
    // Each story runs separately, as in the tables above.
    for (const Story& story : stories) {
        play(story);
    }
}

// A gesture at 0 ms is followed by kept + 1 frame moves, more than the load keeps, so began_at is
// unknown at 41 ms. The refused step still gives back the clicked address, which shows that the
// user's click outlives what the flood pushes out.
TEST(PageLoad, AFloodKeepsTheUsersClick) {
    const std::string inbox = app + "/app/inbox";
    Story flood{"a click among more of a frame's moves than are kept", {}};
    flood.steps.push_back({0, S::gestured, app + "/app/slow", inbox});
    // `<=` makes kept + 1 moves, one more than are kept.
    for (int i = 0; i <= int(PageLoad::kept); ++i) {
        flood.steps.push_back({1 + i, S::went_on, "http://127.0.0.1:47899/" + std::to_string(i),
                               "http://localhost:47801/"});
    }
    flood.steps.push_back({40, S::started, inbox});
    flood.steps.push_back({41, S::check, "", "", "", true});
    // false for `own` means the taken-up load is expected to be a GET.
    flood.steps.push_back({50, S::refused, "", "", "", false, app + "/app/slow"});
    play(flood);
}

TEST(PageLoad, MoreThanItKeepsMakesTheStartUnknown) {
    const std::string inbox = app + "/app/inbox";
    Story flood{"a burst of frame navigations", {}};
    // Navigations f0 to f(kept) go on at 0 to kept ms, one more than are kept.
    for (int i = 0; i <= int(PageLoad::kept); ++i) {
        flood.steps.push_back({i, S::went_on, idp + "/f" + std::to_string(i), inbox});
    }
    // Answers come for f1 to f(kept), which leaves only f0 unanswered; f0 was pushed out, so the
    // start is "" and not f0.
    for (int i = 0; i < int(PageLoad::kept); ++i) {
        flood.steps.push_back({100, S::answered, idp + "/f" + std::to_string(i + 1), inbox});
    }
    flood.steps.push_back({110, S::started, inbox});
    flood.steps.push_back({111, S::check, "", "", "", true});
    // Long after the burst, what was pushed out is forgotten too.
    flood.steps.push_back({200, S::ended});
    // About 9800 ms after the end, the evicted navigations no longer count, and a single new
    // navigation is the known start again.
    flood.steps.push_back({10000, S::went_on, app + "/next", inbox});
    flood.steps.push_back({10010, S::started, inbox});
    flood.steps.push_back({10011, S::check, app + "/next", "", "", true});
    play(flood);
}

// A redirect is the page's own only while its load is in flight and the view names the page's
// address. The first story redirects to "/?bounced=1" while the view names app + "/", and the
// target is the first address left for (idp/sso-check, Referer inbox). After ended, or when the
// view names another address, the same redirect is a frame's.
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
        {"a frame's redirect to the page's address while the page's load is in flight",
         {{0, S::went_on, app + "/app/slow", inbox},
          {5, S::started, inbox},
          {1000, S::redirect, inbox, "http://localhost:47801/", inbox, false}}},
        {"a redirect to an address the view does not name is a frame's",
         {{0, S::started, inbox}, {10, S::redirect, idp + "/x", "", inbox, false}}},
        {"a new load forgets where the one before left for",
         {{0, S::went_on, idp + "/idp", inbox},
          {5, S::started, inbox},
          {20, S::went_on, app + "/next", inbox},
          {25, S::started, inbox},
          {26, S::check, app + "/next", "", "", true}}},
    };
    // Stories run one by one on fresh loads.
    for (const Story& story : stories) {
        play(story);
    }
}

// A frame of another origin moves the window without a click: WebKit stops
// the app's load in flight as the move begins. When the window refuses the
// load that stopped it, the app's load is what it takes up again.
TEST(PageLoad, TheAppsStoppedLoadIsTakenUpWhenWhatStoppedItIsRefused) {
    // refused gives the app's stopped load back only when the stop came within stop_span of the
    // move that caused it, or when no stop was reported at all. The load taken up is the app's own
    // navigation, or the address a 303 form went on to. A form is named with get false rather than
    // sent again. A later load of the app's own, a commit, or a navigation the app did not ask for
    // leaves nothing to take up.
    const std::string inbox = app + "/app/inbox";
    const std::string slow = app + "/app/slow";
    const std::string ad = "http://localhost:47801/";
    // The stories send the ad's moves to this address and then refuse them.
    const std::string closed = "http://127.0.0.1:9/";
    const Story stories[] = {
        {"a clicked link stopped by an ad's move to a closed port",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {700, S::stopped},
          {701, S::went_on, closed, ad},
          {703, S::started, inbox},
          {710, S::refused, "", "", "", false, slow}}},
        {"the page's move to another site, stopped after it started",
         {{0, S::went_on, idp + "/idp", inbox},
          {400, S::started, inbox},
          {700, S::went_on, app + "/app/x", ad},
          {702, S::stopped},
          {704, S::started, inbox},
          {740, S::refused, "", "", "", false, idp + "/idp"}}},
        {"a form is named, to be told of, not sent again",
         {{0, S::posted, app + "/form-303", inbox},
          {2, S::started, inbox},
          {700, S::stopped},
          {701, S::went_on, closed, ad},
          {703, S::started, inbox},
          {710, S::refused, "", "", "", true, app + "/form-303"}}},
        {"a form answered 303 is taken up at the page it was sent on to",
         {{0, S::posted, app + "/form-303", inbox},
          {2, S::started, inbox},
          {50, S::redirect, app + "/app/saved", inbox, app + "/app/saved", true, "", ""},
          {700, S::stopped},
          {701, S::went_on, closed, ad},
          {703, S::started, inbox},
          {710, S::refused, "", "", "", false, app + "/app/saved"}}},
        {"a flood: each move stops the one before, which stood in for the app's load",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {700, S::stopped},
          {701, S::went_on, closed + "1", ad},
          {703, S::started, inbox},
          {705, S::stopped},
          {706, S::went_on, closed + "2", ad},
          {708, S::started, inbox},
          {710, S::refused, "", "", "", false, slow}}},
        {"the load taken up stands for the app's load again, and counts",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {700, S::stopped},
          {701, S::went_on, closed, ad},
          {703, S::started, inbox},
          {710, S::refused, "", "", "", false, slow},
          {960, S::taking_up, slow, "", "", false, "", "", 1},
          {961, S::went_on, slow},
          {961, S::went_on, closed + "again", ad},
          {962, S::started, inbox},
          {970, S::stopped},
          {971, S::went_on, closed, ad},
          {973, S::started, inbox},
          {980, S::refused, "", "", "", false, slow, "", 1}}},
        {"the user's click among a flood of the ad's moves is the app's load",
         {{0, S::went_on, closed + "1", ad},
          {1, S::gestured, slow, inbox},
          {2, S::went_on, closed + "2", ad},
          {3, S::started, inbox},
          {4, S::check, "", "", "", true},
          {700, S::stopped},
          {701, S::went_on, closed + "3", ad},
          {703, S::started, inbox},
          {710, S::refused, "", "", "", false, slow}}},
        {"the user's click, stopped before its load started, comes back when the frame's is "
         "refused",
         {{0, S::gestured, slow, inbox},
          {1, S::went_on, closed, ad},
          {3, S::started, inbox},
          {10, S::refused, "", "", "", false, slow}}},
        {"a navigation the window did not let go on, that stopped the app's load as it began",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {700, S::stopped},
          {701, S::ignored, "", "", "", false, slow}}},
        {"nor one long after the stop",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {700, S::stopped},
          {701 + int(PageLoad::stop_span.count()), S::ignored, "", "", "", false, ""}}},
        {"a redirect to the page's own address does not change what the app's load is",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {300, S::redirect, inbox, app + "/", inbox, true, "", ""},
          {700, S::stopped},
          {701, S::went_on, closed, ad},
          {703, S::started, inbox},
          {710, S::refused, "", "", "", false, slow}}},
        {"a click in the app's own frame is not taken for the app's load",
         {{0, S::gestured, slow, app + "/app/frame"},
          {1, S::went_on, closed, ad},
          {3, S::started, inbox},
          {10, S::refused, "", "", "", false, ""}}},
        {"a load that starts while the app's is in flight, with no word of its stop",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {700, S::went_on, closed, ad},
          {702, S::started, inbox},
          {710, S::refused, "", "", "", false, slow}}},
        {"the page's own stop, well before a frame's move, is the page's",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {500, S::stopped},
          {500 + int(PageLoad::stop_span.count()) + 1, S::went_on, closed, ad},
          {500 + int(PageLoad::stop_span.count()) + 3, S::started, inbox},
          {900, S::refused, "", "", "", false, ""}}},
        {"the app's next load of its own drops the stopped one",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {700, S::stopped},
          {701, S::went_on, app + "/app/other", inbox},
          {703, S::started, inbox},
          {710, S::refused, "", "", "", false, ""}}},
        {"a load the app did not ask for is not taken up",
         {{0, S::went_on, app + "/app/x", ad},
          {2, S::started, inbox},
          {700, S::stopped},
          {701, S::went_on, closed, ad},
          {703, S::started, inbox},
          {710, S::refused, "", "", "", false, ""}}},
        {"nor one that committed",
         {{0, S::went_on, slow, inbox},
          {2, S::started, inbox},
          {600, S::ended},
          {700, S::stopped},
          {701, S::went_on, closed, ad},
          {703, S::started, slow},
          {710, S::refused, "", "", "", false, ""}}},
    };
    // Each stopped-load story starts from a fresh PageLoad.
    for (const Story& story : stories) {
        play(story);
    }
}

}  // namespace
}  // namespace nuvol::gtk
