/*
 * Checks PressLedger by replaying scripted stories. Each Story is a list of timed Steps, and play
 * feeds them in order to a fresh ledger, turning each Step kind into one ledger call. It compares
 * the answers of take, settle, settle_top and take_unpaid_document with the values each step
 * carries. Presses, keys and button downs go in as input, while navigations, redirects and the
 * page's load go in as NavigationFacts or URIs. The stories cover how long a press lasts, which
 * navigation it pays for, how redirects and Referers carry that, what a shown page clears, and how
 * many navigations the ledger keeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/press_ledger.hpp"

namespace nuvol::gtk {
namespace {

// One thing that happens at `ms` milliseconds, and what the ledger answers.
struct Step {
    // The kind picks which ledger call play makes; the kinds marked "-> answer" or "-> paid" are
    // the steps whose result play checks.
    enum Kind {
        press,        // a button released, a touch ended
        enter,        // the Enter key went down
        enter_up,     // and up
        tab,          // the Tab key went down
        button_down,  // a button pressed
        take,         // an act decided now asks for the press -> answer
        nav,          // a navigation went on, without a gesture
        gestured,     // the same, marked as the user's gesture
        redirected,   // a server's redirect of a gestured navigation of a frame
        top,          // the web view's own load began at the URI
        top_moved,    // a server's redirect of that load, gestured or not
        paid_now,     // a navigation a press paid for when it was decided
        settle,       // its response (same URI and Referer) -> paid
        settle_top,   // the top-level load's response or failure -> paid
        page,         // the window showed a page of its own
        unpaid,       // a document of another origin without a press -> answer
    };
    // Milliseconds from the story's start; only press, take, key and navigation steps pass it to
    // the ledger, and the others ignore it.
    int ms;
    Kind kind;
    // Stories build steps positionally as {ms, kind, uri, answer, paid}, so a settle step writes
    // false for answer only to reach paid; by is set afterwards through by().
    std::string uri = {};
    bool answer = false;           // take, unpaid
    Paid paid = Paid::no_gesture;  // settle
    std::string by = {};           // the navigation's Referer, if any
};

// `step`, asked for by the document `referer`.
Step by(Step step, std::string referer) {
    step.by = std::move(referer);
    return step;
}

// A named list of steps; what is the name that heads every failure message for the story.
struct Story {
    const char* what;
    std::vector<Step> steps;
};

// An empty by stands for no Referer, so a story cannot hand the ledger an empty Referer as such.
std::optional<std::string> referer_of(const Step& step) {
    return step.by.empty() ? std::nullopt : std::optional<std::string>(step.by);
}

// The stories' clock: at(3999) is 3999 ms after the story's zero, handed to the ledger as its
// Instant.
Instant at(int ms) {
    return std::chrono::milliseconds(ms);
}

// Each story gets its own ledger, so nothing a press paid for in one story can reach the next.
void play(const Story& story) {
    PressLedger ledger;
    int n = 0;
    for (const Step& s : story.steps) {
        // n counts from 1, so a failure at the fourth step reports the story's name followed by
        // "step 4".
        SCOPED_TRACE(std::string(story.what) + ", step " + std::to_string(++n));
        switch (s.kind) {
            case Step::press:
                ledger.pressed(at(s.ms));
                break;
            case Step::button_down:
                ledger.button_down();
                break;
            case Step::take:
                // EXPECT rather than ASSERT: a wrong answer is reported and the story plays on to
                // its end.
                EXPECT_EQ(ledger.take(at(s.ms)), s.answer);
                break;
            case Step::enter:
            case Step::tab:
                // Enter is sent as key code 36 and Tab as 23; enter_up releases 36, the same code,
                // so a held Enter and its release are matched.
                ledger.key_pressed(s.kind == Step::enter ? 36 : 23, at(s.ms));
                break;
            case Step::enter_up:
                ledger.key_released(36);
                break;
            case Step::top:
                // top takes the URI and, if given, the Referer, without NavigationFacts.
                ledger.top_load_started(s.uri, referer_of(s));
                break;
            case Step::nav:
            case Step::gestured:
            case Step::redirected:
            case Step::top_moved:
            case Step::paid_now: {
                // Five kinds share one NavigationFacts: all but nav carry the user's gesture
                // (paid_now too), redirected and top_moved are redirects, and only top_moved
                // redirects the page's own load.
                NavigationFacts facts;
                facts.uri = s.uri;
                facts.referer = referer_of(s);
                facts.user_gesture = s.kind != Step::nav;
                facts.is_redirect = s.kind == Step::redirected || s.kind == Step::top_moved;
                facts.redirects_the_page = s.kind == Step::top_moved;
                // paid_now hands the facts to paid_for without a time, for a navigation already
                // paid when it was decided; the others go through went_on with the step's time.
                if (s.kind == Step::paid_now) {
                    ledger.paid_for(facts);
                } else {
                    ledger.went_on(facts, at(s.ms));
                }
                break;
            }
            case Step::settle:
                // settle matches a request by its URI and Referer together, settle_top by URI
                // alone.
                EXPECT_EQ(ledger.settle(s.uri, referer_of(s)), s.paid);
                break;
            case Step::settle_top:
                EXPECT_EQ(ledger.settle_top(s.uri), s.paid);
                break;
            case Step::page:
                ledger.page_shown();
                break;
            case Step::unpaid:
                // The stories expect one unpaid document per page: true once, then false until
                // page_shown.
                EXPECT_EQ(ledger.take_unpaid_document(), s.answer);
                break;
        }
    }
}

using S = Step;
// Short names for the Paid answers the stories expect: yes when a press paid, no_press for a
// gestured navigation no press covered, no_gesture where nothing gestured is on record, including
// a second settle of the same request.
constexpr Paid yes = Paid::yes;
constexpr Paid no_press = Paid::no_press;
constexpr Paid no_gesture = Paid::no_gesture;

// One press answers one take: a second take finds nothing, and two presses before a take still
// give one. The press is still good 3999 ms on but gone 4000 ms on (pressed at 5000, taken at
// 9000). A button going down drops the press before it. A key repeating without a release counts
// once, while another key, a release, or the same key 1500 ms later counts anew.
TEST(PressLedger, APressBuysOneAct) {
    const Story stories[] = {
        {"no press", {{0, S::take, "", false}}},
        {"one press, two acts", {{0, S::press}, {10, S::take, "", true}, {20, S::take, "", false}}},
        {"presses do not add up",
         {{0, S::press}, {50, S::press}, {60, S::take, "", true}, {70, S::take, "", false}}},
        {"a press lapses with WebKit's gesture, and a busy web process's delay",
         {{0, S::press}, {3999, S::take, "", true}, {5000, S::press}, {9000, S::take, "", false}}},
        {"a button going down ends the press before it (a frame's blur runs then)",
         {{0, S::press},
          {100, S::button_down},
          {110, S::take, "", false},
          {200, S::press},
          {210, S::take, "", true}}},
        {"a key held down repeats itself: one press",
         {{0, S::enter},
          {10, S::take, "", true},
          {660, S::enter},
          {670, S::take, "", false},
          {700, S::enter},
          {710, S::take, "", false},
          {720, S::enter_up},
          {800, S::enter},
          {810, S::take, "", true}}},
        {"another key is another press",
         {{0, S::enter}, {10, S::take, "", true}, {660, S::tab}, {670, S::take, "", true}}},
        {"a key whose release went elsewhere is pressed anew",
         {{0, S::enter}, {10, S::take, "", true}, {1500, S::enter}, {1510, S::take, "", true}}},
    };
    for (const Story& story : stories) {
        play(story);
    }
}

TEST(PressLedger, WhatAPressPaidForIsBoundToItsNavigation) {
    const Story stories[] = {
        {"a gestured navigation pays when it goes on, not when its response comes",
         {{0, S::press},
          {10, S::gestured, "a"},
          {20, S::take, "", false},
          {3000, S::settle, "a", false, yes},
          {3001, S::settle, "a", false, no_gesture}}},
        {"one press for a burst: the first pays, the others do not",
         {{0, S::press},
          {10, S::gestured, "f1"},
          {90, S::gestured, "f2"},
          {170, S::gestured, "f3"},
          {3200, S::settle, "f3", false, no_press}}},
        {"a navigation that never got its response cannot be matched by a later one",
         {{0, S::press},
          {10, S::gestured, "f1"},
          {90, S::gestured, "f2"},
          {5000, S::nav, "f1"},
          {5010, S::press},
          {8000, S::settle, "f1", false, no_gesture}}},
        {"nor by a later gestured one that found no press",
         {{0, S::press},
          {10, S::gestured, "f1"},
          {5000, S::gestured, "f1"},
          {5100, S::settle, "f1", false, no_press}}},
        {"a press of the user's elsewhere pays for no navigation without a gesture",
         {{0, S::nav, "f1"},
          {100, S::press},
          {3000, S::settle, "f1", false, no_gesture},
          {3010, S::take, "", true}}},
        {"a press not spent within the gesture is gone",
         {{0, S::press}, {4500, S::gestured, "late"}, {4600, S::settle, "late", false, no_press}}},
        {"a redirect goes on with what its navigation paid",
         {{0, S::press},
          {10, S::gestured, "link"},
          {400, S::redirected, "file"},
          {500, S::settle, "file", false, yes},
          {510, S::settle, "link", false, no_gesture}}},
        {"a redirect of an unpaid navigation pays nothing",
         {{0, S::press},
          {5, S::take, "", true},
          {10, S::gestured, "link"},
          {400, S::redirected, "file"},
          {500, S::settle, "file", false, no_press}}},
        {"a navigation decided on a press",
         {{0, S::press},
          {5, S::take, "", true},
          {6, S::paid_now, "x"},
          {300, S::settle, "x", false, yes}}},
        {"a frame's redirect never takes what the page's load paid",
         {{0, S::press},
          {5, S::take, "", true},  // the ad's click spent on a window
          by({10, S::gestured, "held"}, "http://ad/"),
          {3000, S::press},  // the user clicks a link of the app
          by({3010, S::gestured, "app-link"}, "http://app/page"),
          by({3011, S::top, "app-link"}, "http://app/page"),
          by({3300, S::redirected, "stolen"}, "http://ad/"),
          by({3400, S::settle, "stolen", false, no_press}, "http://ad/"),
          by({3410, S::settle, "app-link", false, yes}, "http://app/page")}},
        {"a frame's redirect goes on with its own origin's navigation, not the app frame's",
         {{0, S::press},
          {5, S::take, "", true},  // the ad's click spent on a window
          by({10, S::gestured, "held"}, "http://ad/page"),
          {3000, S::press},  // the user clicks a link in the app's own frame
          by({3010, S::gestured, "app/second"}, "http://app/page"),
          by({3300, S::redirected, "stolen"}, "http://ad/"),
          by({3400, S::settle, "stolen", false, no_press}, "http://ad/"),
          by({3410, S::settle, "app/second", false, yes}, "http://app/page")}},
        {"a frame's redirect goes on with the newest gestured navigation of a frame",
         {{0, S::press},
          by({10, S::gestured, "link"}, "http://ad/page"),
          by({400, S::redirected, "cdn"}, "http://ad/"),  // the Referer cut to the origin
          by({800, S::redirected, "file"}, "http://ad/"),
          by({900, S::settle, "file", false, yes}, "http://ad/"),
          by({910, S::settle, "link", false, no_gesture}, "http://ad/page")}},
        {"each press pays for its own",
         {{0, S::press},
          {10, S::gestured, "a"},
          {2000, S::press},
          {2010, S::gestured, "b"},
          {4000, S::settle, "b", false, yes},
          {4010, S::settle, "a", false, yes}}},
    };
    for (const Story& story : stories) {
        play(story);
    }
}

// The page's own load is WebKit's, from its start through every redirect: its
// Referer changes on the way (cut to the origin at another origin), it does
// not.
TEST(PressLedger, ThePagesLoadKeepsWhatItsPressPaidAcrossRedirects) {
    const Story stories[] = {
        {"a sign-in form sent on a page, redirected to another origin",
         {{0, S::press},
          by({10, S::gestured, "app/login"}, "http://app/login"),
          by({12, S::top, "app/login"}, "http://app/login"),
          by({300, S::top_moved, "idp/"}, "http://app/"),
          {301, S::settle_top, "idp/", false, yes},
          {302, S::settle_top, "idp/", false, no_gesture}}},
        {"over several hops, the response settles it by its request",
         {{0, S::press},
          by({10, S::gestured, "app/out"}, "http://app/page"),
          by({12, S::top, "app/out"}, "http://app/page"),
          by({300, S::top_moved, "app/out2"}, "http://app/page"),
          by({600, S::top_moved, "cdn/file"}, "http://app/"),
          by({900, S::settle, "cdn/file", false, yes}, "http://app/")}},
        {"a load that no press paid for pays nothing at its redirect",
         {{0, S::press},
          {5, S::take, "", true},
          by({10, S::gestured, "app/out"}, "http://app/page"),
          by({12, S::top, "app/out"}, "http://app/page"),
          by({300, S::top_moved, "idp/"}, "http://app/"),
          {301, S::settle_top, "idp/", false, no_press}}},
        {"a frame's navigation let go on before the page's load started",
         {{0, S::press},
          by({10, S::gestured, "app/out"}, "http://app/page"),
          by({11, S::nav, "ad/x"}, "http://ad/"),
          by({12, S::top, "ad/x"}, "http://ad/"),
          by({300, S::top_moved, "idp/"}, "http://app/"),
          {301, S::settle_top, "idp/", false, yes}}},
        {"a load without a gesture has nothing to go on with",
         {{0, S::nav, "app/out"},
          {2, S::top, "app/out"},
          {300, S::top_moved, "idp/"},
          {301, S::settle_top, "idp/", false, no_gesture}}},
        {"the load stopped for the next one is over",
         {{0, S::press},
          {10, S::gestured, "app/a"},
          {12, S::top, "app/a"},
          {20, S::nav, "app/b"},
          {22, S::top, "app/b"},
          {300, S::settle_top, "app/b", false, no_gesture},
          {310, S::settle, "app/a", false, no_gesture}}},
    };
    for (const Story& story : stories) {
        play(story);
    }
}

// Another document's navigations to the same URI, without a click, neither
// cancel nor take what the user's click paid for; the same document's do
// cancel it, so it never pays for a later one that did not earn it.
TEST(PressLedger, OnlyTheSameRequestSettlesWhatAPressPaid) {
    const Story stories[] = {
        {"a hidden frame aimed at the user's URL every 15 ms",
         {{0, S::press},
          by({10, S::gestured, "cdn/x"}, "http://embed/viewer"),
          by({15, S::nav, "cdn/x"}, "http://ad/"),
          by({30, S::nav, "cdn/x"}, "http://ad/"),
          by({45, S::nav, "cdn/x"}, "http://ad/"),
          by({200, S::settle, "cdn/x", false, no_gesture}, "http://ad/"),
          by({210, S::settle, "cdn/x", false, yes}, "http://embed/viewer")}},
        {"the same document asking again without a click cancels it",
         {{0, S::press},
          by({10, S::gestured, "cdn/x"}, "http://embed/viewer"),
          by({5000, S::nav, "cdn/x"}, "http://embed/viewer"),
          by({5200, S::settle, "cdn/x", false, no_gesture}, "http://embed/viewer")}},
        {"a burst of gestured navigations does not push out what a press paid",
         {{0, S::press},
          {10, S::gestured, "paid"},
          {20, S::gestured, "b0"}, {21, S::gestured, "b1"}, {22, S::gestured, "b2"},
          {23, S::gestured, "b3"}, {24, S::gestured, "b4"}, {25, S::gestured, "b5"},
          {26, S::gestured, "b6"}, {27, S::gestured, "b7"}, {28, S::gestured, "b8"},
          {29, S::gestured, "b9"}, {30, S::gestured, "b10"}, {31, S::gestured, "b11"},
          {32, S::gestured, "b12"}, {33, S::gestured, "b13"}, {34, S::gestured, "b14"},
          {35, S::gestured, "b15"}, {36, S::gestured, "b16"},
          {900, S::settle, "paid", false, yes}}},
    };
    for (const Story& story : stories) {
        play(story);
    }
}

// Nothing a press paid for outlives what it was for.
TEST(PressLedger, WhatAPressPaidGoesWithItsPage) {
    const Story stories[] = {
        {"a page shown anew: the frames of the page before are gone",
         {{0, S::press},
          by({10, S::gestured, "http://app:9/first"}, "http://ad/"),
          {3000, S::page},
          {6000, S::settle_top, "http://app:9/first", false, no_gesture}}},
        {"a web address is settled by its own request, not the newest of its URI",
         {{0, S::press},
          by({10, S::gestured, "http://app:9/first"}, "http://ad/"),
          {6000, S::settle_top, "http://app:9/first", false, no_gesture},
          by({6010, S::settle, "http://app:9/first", false, yes}, "http://ad/")}},
        {"a frame made empty by the click's handler leaves the click to what follows",
         {{0, S::press},
          by({10, S::gestured, "about:blank"}, "http://app/page"),
          {20, S::take, "", true},
          {30, S::take, "", false}}},
        {"an ad that empties the window on a click is the click's",
         {{0, S::press},
          {10, S::gestured, "about:blank"},
          {12, S::top, "http://app/page"},  // WebKit names the page's address still
          {60, S::settle_top, "about:blank", false, yes}}},
    };
    for (const Story& story : stories) {
        play(story);
    }
}

// take_unpaid_document answers true once per page: once at the start, and once after page_shown
// however many pages came together; a press adds none.
TEST(PressLedger, APageHandsOneUnpaidDocumentToTheBrowser) {
    const Story stories[] = {
        {"the start page has one", {{0, S::unpaid, "", true}, {1, S::unpaid, "", false}}},
        {"each page shown has one, and they do not add up",
         {{0, S::page},
          {1, S::page},
          {2, S::unpaid, "", true},
          {3, S::unpaid, "", false},
          {4, S::page},
          {5, S::unpaid, "", true}}},
        {"a press does not give one",
         {{0, S::unpaid, "", true}, {1, S::press}, {2, S::unpaid, "", false}}},
    };
    for (const Story& story : stories) {
        play(story);
    }
}

// Fills the ledger past PressLedger::kept. The press at 0 pays for first, and kept gestured
// navigations that no press covers follow it. With kept + 1 on record, n0, the oldest unpaid one,
// is dropped and settles no_gesture, while n1 remains and settles no_press.
TEST(PressLedger, RemembersAFewNavigations) {
    PressLedger ledger;
    ledger.pressed(at(0));
    NavigationFacts navigation;
    // user_gesture stays true for every navigation; only the uri changes between went_on calls.
    navigation.user_gesture = true;
    navigation.uri = "first";
    ledger.went_on(navigation, at(1));
    for (std::size_t i = 0; i < PressLedger::kept; ++i) {
        navigation.uri = "n" + std::to_string(i);
        // The press was spent on first, so each n navigation is gestured but unpaid.
        ledger.went_on(navigation, at(2));
    }
    EXPECT_EQ(ledger.settle("first", std::nullopt), Paid::yes);  // it paid: kept
    EXPECT_EQ(ledger.settle("n0", std::nullopt), Paid::no_gesture);
    EXPECT_EQ(ledger.settle("n1", std::nullopt), Paid::no_press);
}

}  // namespace
}  // namespace nuvol::gtk
