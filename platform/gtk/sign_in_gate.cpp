/*
 * Puts WebKit's "authenticate" signal through a per-view Gate that holds the window's origin and
 * its RefusalLines. Proxy requests, client-certificate requests and requests of the window's own
 * origin return FALSE, so WebKit handles them its own way. Any other request is cancelled, and a
 * line is written when RefusalLines allows it. The Gate lives exactly as long as the view's object
 * data.
 */
#include "platform/gtk/sign_in_gate.hpp"

#include <webkit/webkit.h>

#include "platform/gtk/navigation_step.hpp"
#include "platform/stderr.hpp"

namespace nuvol::gtk {
namespace {

constexpr char gate_key[] = "nuvol-sign-in-gate";

struct Gate {
    Origin origin;
    RefusalLines lines;
};

SignInRequest facts_of(WebKitAuthenticationRequest* request) {
    SignInRequest facts;
    // The origin may be absent, and its string is freed after copying. Either way, the origin is
    // left empty.
    if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
        if (char* text = webkit_security_origin_to_string(origin)) {
            facts.origin = text;
            g_free(text);
        }
        webkit_security_origin_unref(origin);
    }
    facts.for_proxy = webkit_authentication_request_is_for_proxy(request) != FALSE;
    facts.certificate_only = webkit_authentication_request_get_scheme(request) ==
                             WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED;
    return facts;
}

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    SignInRequest facts = facts_of(request);
    if (leave_sign_in_to_webkit(facts, gate->origin)) {
        return FALSE;
    }
    // Cancelled, the load that asked fails: no body of the challenge is shown,
    // so none can ask again at once.
    webkit_authentication_request_cancel(request);
    if (gate->lines.take(facts.origin, monotonic_now())) {
        std::string who = facts.origin.empty() ? "an unnamed origin" : facts.origin;
        write_stderr_line("Refused a sign-in dialog for " + who +
                          ": only the app's own origin may ask for a password\n");
    }
    // TRUE marks the request as handled, so WebKit shows no dialog.
    return TRUE;
}

}  // namespace

bool RefusalLines::take(const std::string& origin, Instant now) {
    // A repeat of the last origin short-circuits before lines_.take, so it does not use up the
    // limit. For example, A, A, B writes lines for A and B and counts only two.
    if (last_ == origin || !lines_.take(now)) {
        return false;
    }
    last_ = origin;
    return true;
}

bool leave_sign_in_to_webkit(const SignInRequest& request, const Origin& window_origin) {
    if (request.for_proxy || request.certificate_only) {
        return true;
    }
    return is_of_origin(request.origin, window_origin);
}

void attach_sign_in_gate(WebKitWebView* view, const Origin& window_origin) {
    auto* gate = new Gate{window_origin, {}};
    // The destroy notify deletes the Gate when the view drops this data. The signal below gets the
    // same pointer.
    g_object_set_data_full(G_OBJECT(view), gate_key, gate,
                           [](gpointer data) { delete static_cast<Gate*>(data); });
    g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), gate);
}

}  // namespace nuvol::gtk
