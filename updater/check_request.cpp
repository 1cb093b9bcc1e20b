/*
 * Builds the update endpoint URLs and fetches the release manifest from them. render_endpoint_url
 * fills each endpoint's placeholders from the checker. fetch_release_manifest then tries the
 * endpoints in order, using one header set that gains Accept: application/json when the caller
 * gave no Accept header. An endpoint answering 204, or with a readable manifest, ends the loop. A
 * transport failure, a non-2xx status or an unreadable manifest moves on to the next endpoint. A
 * bad URL, a client that cannot be made, a decode failure or an unparsable body stops the check at
 * once.
 */
#include "updater/check_request.hpp"

#include "platform/http/http_client.hpp"
#include "updater/json_read.hpp"

namespace nuvol {

namespace {

// Searching resumes after the inserted text, so a replacement that itself contains the placeholder
// is not scanned again; e.g. replacing "{{a}}" with "x{{a}}" in "{{a}}" gives "x{{a}}" after one
// pass.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Names match case-insensitively, byte by byte after a length check, so a caller's "accept" header
// also keeps the default from being added.
bool has_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < key.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(key[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same)
            return true;
    }
    return false;
}

}  // namespace

std::string encode_version_for_url(std::string_view version) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : version) {
        auto c = static_cast<unsigned char>(ch);
        // Example: "1.0.0+build" becomes "1.0.0%2Bbuild", since '+' is byte 0x2B and its two
        // nibbles index the hex table.
        if (c < 0x20 || c == 0x7F || c == '+' || c >= 0x80) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

Expected<Url, UpdateError> render_endpoint_url(const Url& endpoint, const UpdateChecker& checker) {
    std::string version = encode_version_for_url(checker.current_version.to_string());
    std::string text = endpoint.href();
    replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(text, "%7B%7Btarget%7D%7D", checker.target_os);
    replace_all(text, "%7B%7Barch%7D%7D", checker.target_arch);
    replace_all(text, "%7B%7Bbundle_type%7D%7D", checker.bundle_type);
    replace_all(text, "{{current_version}}", version);
    replace_all(text, "{{target}}", checker.target_os);
    replace_all(text, "{{arch}}", checker.target_arch);
    replace_all(text, "{{bundle_type}}", checker.bundle_type);
    // The filled text is parsed again, so a substituted value that makes the URL unparsable fails
    // the check instead of being sent.
    auto url = parse_url(text);
    if (!url)
        return unexpected(UpdateError::url_failure(std::string(url_error_text(url.error()))));
    return std::move(url).value();
}

Expected<std::optional<FetchedManifest>, UpdateError> fetch_release_manifest(
    const UpdateChecker& checker) {
    HttpHeaders prepared = checker.http_options.headers;
    if (!has_header(prepared, "Accept"))
        prepared.emplace_back("Accept", "application/json");

    // Holds the latest failure that let the loop continue; it is reported only if no endpoint
    // succeeds, and without one the result is no_release.
    std::optional<UpdateError> last_failure;
    for (const Url& endpoint : checker.endpoints) {
        auto url = render_endpoint_url(endpoint, checker);
        if (!url)
            return unexpected(std::move(url).error());
        auto client = make_update_http_client(checker.http_options);
        if (!client)
            return unexpected(UpdateError::http_failure(client.error().text()));

        // A 204 and every status outside 200 to 299 leave the body unread.
        auto answer = client->get_whole(url->href(), prepared, [](const HttpResponseHead& head) {
            return head.status >= 200 && head.status <= 299 && head.status != 204;
        });
        if (!answer) {
            // A decode error ends the whole check, unlike other transport errors, which try the
            // next endpoint.
            if (answer.error().kind == HttpErrorKind::decode)
                return unexpected(UpdateError::http_failure(answer.error().text()));
            last_failure = UpdateError::http_failure(answer.error().text());
            continue;
        }
        long status = answer->head.status;
        if (status == 204)
            return std::optional<FetchedManifest>();
        // Non-2xx answers leave last_failure untouched, so if every endpoint answers this way the
        // result is no_release.
        if (status < 200 || status > 299)
            continue;

        std::optional<nlohmann::json> value = parse_json_text(answer->body);
        if (!value) {
            // An unparsable body is reported with the same decode error text the client gives, for
            // the answer's URL.
            HttpError decode{HttpErrorKind::decode, answer->head.url};
            return unexpected(UpdateError::http_failure(decode.text()));
        }
        auto manifest = read_release_manifest(*value);
        if (!manifest) {
            last_failure = std::move(manifest).error();
            continue;
        }
        // The parsed JSON is moved into the result next to the manifest read from it.
        return std::optional<FetchedManifest>(
            FetchedManifest{std::move(manifest).value(), std::move(*value)});
    }
    if (last_failure)
        return unexpected(std::move(*last_failure));
    return unexpected(UpdateError::no_release());
}

}  // namespace nuvol
