#pragma once
// Sign-in dialogs only for the app: WebKit draws its password dialog over the
// whole window for any frame or navigation that a server answers with an
// authentication challenge, so a frame of another origin could ask for the
// user's password in the app's name, and one that asks again on Cancel would
// leave the app unusable. A challenge of another origin is refused without a
// dialog; the window's own origin gets WebKit's dialog.
#include <chrono>
#include <optional>
#include <string>

#include "platform/gtk/rate_limit.hpp"
#include "platform/url/url.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace nuvol::gtk {

// An authentication request, as far as the gate looks at it.
struct SignInRequest {
    std::string origin;  // the security origin that asks, serialized; empty if none
    bool for_proxy = false;
    // A server's request for a client certificate: WebKit shows no dialog for
    // it and goes on without a certificate.
    bool certificate_only = false;
};

// Whether WebKit may answer `request` as it does (its dialog), or the gate
// refuses it. The proxy's request comes from the user's own network settings,
// not from a page, and names the proxy as its origin.
bool leave_sign_in_to_webkit(const SignInRequest& request, const Origin& window_origin);

// Which refusals write a line on standard error. A frame that asks again and
// again gets one line; frames of several origins that take turns asking would
// get one at each turn, so the lines are also bounded over time. Every request
// is refused all the same: only its line is left out.
class RefusalLines {
  public:
    static constexpr std::chrono::seconds span{10};

    // Whether the refusal of `origin` at `now` writes a line: not when the
    // last line was for the same origin, nor when `RateLimit::max_per_span`
    // lines were written within `span` before it.
    bool take(const std::string& origin, Instant now);

  private:
    std::optional<std::string> last_;  // the origin of the last line
    RateLimit lines_{span};
};

// Refuses `view`'s authentication requests not of `window_origin` (the origin
// of the page the window was opened on), with one line on standard error.
void attach_sign_in_gate(WebKitWebView* view, const Origin& window_origin);

}  // namespace nuvol::gtk
