#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace nuvol::gtk
