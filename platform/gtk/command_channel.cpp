// The page-to-native command channel: every request is put to the access
// authority of the application context before anything runs.
#include <string>

#include "platform/acl/acl.hpp"
#include "platform/gtk/page_scripts.hpp"
#include "platform/gtk/refusal_log.hpp"
#include "platform/opener/opener.hpp"
#include "platform/url/url.hpp"

namespace nuvol::gtk {
namespace {

// Returns "" when `object` is not an object or the property is missing or not a string. A missing
// "command" thus reaches the authority as an empty command. The fetched property is owned, hence
// the unref.
std::string string_property(JSCValue* object, const char* name) {
    if (object == nullptr || !jsc_value_is_object(object)) {
        return {};
    }
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (value != nullptr && jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars;
        g_free(chars);
    }
    if (value != nullptr) {
        g_object_unref(value);
    }
    return text;
}

// A view with no URI, or one that does not parse, reports the origin "null".
std::string page_origin(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) {
        return "null";
    }
    auto url = parse_url(uri);
    return url ? url->origin() : "null";
}

// Runs a command the authority allowed.
Status run_command(const ApplicationHandle& app, const std::string& command, JSCValue* args) {
    // An allowed opener command still needs an added OpenerService. Without one it is refused as
    // not found, and a missing "url" argument is passed on as "".
    if (command == "plugin:opener|open_url") {
        auto* opener = app.try_service_state<OpenerService>();
        if (opener == nullptr) {
            return fail("Command " + command + " not found");
        }
        return opener->open_link(string_property(args, "url"));
    }
    // Other service commands have no handler on this channel and are refused the same way; all
    // remaining commands go to handle_app_command.
    if (is_service_command(command)) {
        return fail("Command " + command + " not found");
    }
    return handle_app_command(command);
}

// The page-side link handling asks for a link with target _blank, or a
// Ctrl- or Shift-click, to be opened (`args`); where the app is not granted
// that, the link opens nowhere, and a line says so.
void report_unopened_link(JSCValue* args) {
    // Only a URL that parses is reported, written in its href form.
    if (auto url = parse_url(string_property(args, "url"))) {
        write_refusal("Did not open", url->href(),
                      ": a link with target _blank, or a Ctrl- or Shift-click on a link, opens "
                      "nothing while the app is not granted opener:allow-open-url; a plain link to "
                      "another origin opens in the browser\n");
    }
}

}  // namespace

// Puts each page request to the authority first, runs it only if allowed, and always answers the
// reply: with the error text, or with null on success.
void handle_command_request(const ApplicationHandle& app, const std::string& window_label,
                            WebKitWebView* view, JSCValue* message,
                            WebKitScriptMessageReply* reply) {
    CommandRequest request;
    request.command = string_property(message, "command");
    request.window_label = window_label;
    request.page_origin = page_origin(view);
    request.from_local_origin = false;

    const auto& authority = app.context().access_authority;
    // A context without an authority refuses every command, with the same wording as an ACL
    // refusal.
    Status allowed = authority ? authority->resolve(request)
                               : fail("Command " + request.command + " not allowed by ACL");
    // The args object is fetched before either branch and released after both. It is null when the
    // message is not an object.
    JSCValue* args =
        jsc_value_is_object(message) ? jsc_value_object_get_property(message, "args") : nullptr;
    if (allowed) {
        allowed = run_command(app, request.command, args);
    } else if (request.command == "plugin:opener|open_url") {
        report_unopened_link(args);
    }
    if (args != nullptr) {
        g_object_unref(args);
    }
    // An ACL refusal and a failed command both reach the page as an error message.
    if (!allowed) {
        webkit_script_message_reply_return_error_message(reply, allowed.error().text.c_str());
        return;
    }
    // The success value is null, made in the message's own JavaScript context.
    JSCValue* nothing = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, nothing);
    g_object_unref(nothing);
}

}  // namespace nuvol::gtk
