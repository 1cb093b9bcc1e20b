/*
 * A blocking HTTP GET built on curl that follows redirects itself, one hop at a time, and streams
 * each final answer to a caller's sink. get() reads each hop's URL with curl's own parser, drops
 * sensitive headers once the origin differs from the first URL, builds the header list, sets the
 * options and proxy afresh, and runs curl. Curl's header and write callbacks fill an Exchange,
 * which tracks the head, whether the hop is a redirect, and whether the sink stopped or a callback
 * threw. get_whole gathers the body into a string, and make_update_http_client builds the
 * updater's settings from its options and the environment.
 */
#include "platform/http/http_client.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "platform/http/proxy_env.hpp"

namespace nuvol {

const std::string_view updater_user_agent = "nuvol-desktop-updater/0.1.4";

namespace {

// Folds only ASCII A-Z, which is enough for header names; any other byte must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Only the end drops CR and LF, because curl hands each header line over with its "\r\n" still
// attached. For example, "  Content-Length: 10\r\n" becomes "Content-Length: 10".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A URL as it may appear in a failure text: without user name and password.
std::string without_credentials(std::string_view url) {
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(url);
    size_t start = scheme_end + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string_view::npos)
        end = url.size();
    size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

// Scheme, host and port of an absolute URL by curl's own reading of it.
std::optional<UrlParts> url_parts(std::string_view url) {
    CURLU* h = curl_url();
    if (!h)
        return std::nullopt;
    std::optional<UrlParts> out;
    if (curl_url_set(h, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) ==
        CURLUE_OK) {
        UrlParts parts;
        char* part = nullptr;
        if (curl_url_get(h, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
            parts.scheme = part;
            curl_free(part);
        }
        part = nullptr;
        if (curl_url_get(h, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            parts.host = part;
            curl_free(part);
        }
        part = nullptr;
        if (curl_url_get(h, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            parts.port = part;
            curl_free(part);
        }
        out = std::move(parts);
    }
    curl_url_cleanup(h);
    return out;
}

// Other 3xx codes, such as 300 or 304, are delivered to the sink as final answers.
bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that must not follow a redirect to another origin.
bool is_sensitive_header(std::string_view name) {
    return iequals(name, "authorization") || iequals(name, "cookie") ||
           iequals(name, "proxy-authorization") || iequals(name, "www-authenticate");
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The state of one answer while curl delivers it.
struct Exchange {
    // One Exchange is made per hop, so nothing carries over from a redirect's answer.
    const HttpBodySink* sink = nullptr;
    std::string url;  // without credentials
    HttpResponseHead head;
    bool head_complete = false;   // blank line after the final answer's head seen
    bool redirect_hop = false;    // this answer is a redirect we will follow
    bool head_delivered = false;  // sink.on_head called
    bool sink_stopped = false;    // the sink asked to stop; not an error
    bool threw = false;           // a callback threw (out of memory, say): the answer is lost

    // Runs at every status line, so the headers of an informational answer, such as 100 Continue,
    // never mix into the final head.
    void reset_head() {
        head = HttpResponseHead{};
        head.url = url;
        head_complete = false;
        redirect_hop = false;
    }

    // Returns false to stop the transfer.
    bool deliver_head() {
        head_delivered = true;
        if (sink->on_head && !sink->on_head(head)) {
            sink_stopped = true;
            return false;
        }
        return true;
    }
};

// Curl calls this once per header line, and that includes the status line of each answer on the
// hop. strtol reads the code after the first space, so "HTTP/1.1 302 Found" gives 302; a status
// line with no space leaves the status at 0.
size_t read_header_line(Exchange* ex, char* data, size_t n) {
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        ex->reset_head();
        size_t sp = line.find(' ');
        if (sp != std::string_view::npos)
            ex->head.status = std::strtol(data + sp + 1, nullptr, 10);
        return n;
    }
    std::string_view content = trim(line);
    if (content.empty()) {
        // End of one head (or of the trailers after a chunked body, which
        // changes nothing). Informational answers are followed by another.
        if (ex->head_delivered)
            return n;
        // A 1xx head is followed by another head on the same hop, so it is not treated as final.
        if (ex->head.status >= 100 && ex->head.status < 200)
            return n;
        ex->head_complete = true;
        // A 3xx answer without a Location is not a hop: it is delivered as the final answer.
        ex->redirect_hop = is_redirect_status(ex->head.status) && ex->head.header("location");
        if (ex->redirect_hop)
            return n;
        // Returning 0 instead of n makes curl abort the transfer. get() then sees sink_stopped and
        // returns the head as a success.
        return ex->deliver_head() ? n : 0;
    }
    size_t colon = content.find(':');
    if (colon != std::string_view::npos) {
        std::string name(trim(content.substr(0, colon)));
        std::string value(trim(content.substr(colon + 1)));
        // The length is set only when the whole value is digits, so "" or "12abc" leaves it unset.
        // A line without a colon is dropped.
        if (iequals(name, "content-length")) {
            char* end = nullptr;
            unsigned long long length = std::strtoull(value.c_str(), &end, 10);
            if (!value.empty() && end && *end == '\0')
                ex->head.content_length = length;
        }
        ex->head.headers.emplace_back(std::move(name), std::move(value));
    }
    return n;
}

size_t read_body(Exchange* ex, char* data, size_t n) {
    if (ex->redirect_hop)
        return n;  // the body of a redirect is dropped
    // Delivers the head before the first chunk when it has not gone out yet. A refusal here aborts
    // the transfer through the short count.
    if (!ex->head_delivered && !ex->deliver_head())
        return 0;
    if (ex->sink->on_chunk &&
        !ex->sink->on_chunk({reinterpret_cast<const std::uint8_t*>(data), n})) {
        ex->sink_stopped = true;
        return 0;
    }
    return n;
}

// curl's callbacks are C: nothing may be thrown through them. Whatever the
// sink throws (std::bad_alloc from a buffer that cannot grow, above all) stops
// the transfer with a short count and fails the answer (as a body that could
// not be read once the head is complete).
template <size_t (*read)(Exchange*, char*, size_t)>
size_t guarded(char* data, size_t size, size_t count, void* user) noexcept {
    auto* ex = static_cast<Exchange*>(user);
    try {
        return read(ex, data, size * count);
    } catch (...) {
        ex->threw = true;
        return 0;
    }
}

}  // namespace

std::string HttpError::text() const {
    std::string out;
    switch (kind) {
        case HttpErrorKind::builder:
            out = "builder error";
            break;
        case HttpErrorKind::send:
            out = "error sending request";
            break;
        case HttpErrorKind::redirect:
            out = "error following redirect";
            break;
        case HttpErrorKind::decode:
            out = "error decoding response body";
            break;
    }
    if (url)
        out += " for url (" + *url + ")";
    return out;
}

// The first match wins, so a repeated header yields only its first value.
std::optional<std::string_view> HttpResponseHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name))
            return std::string_view(value);
    return std::nullopt;
}

struct HttpClient::Impl {
    HttpClientSettings settings;
    ProxyEnvironment proxy_env;
    CURL* curl = nullptr;

    ~Impl() {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

// The proxy environment is read once, here; changes made to it later are not seen by this client.
HttpClient::HttpClient(HttpClientSettings settings) : impl_(std::make_unique<Impl>()) {
    init_curl_once();
    impl_->settings = std::move(settings);
    impl_->proxy_env = read_proxy_environment();
}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

const HttpClientSettings& HttpClient::settings() const {
    return impl_->settings;
}

Expected<HttpResponseHead, HttpError> HttpClient::get(std::string_view url_in,
                                                      const HttpHeaders& headers,
                                                      const HttpBodySink& sink) {
    Impl& im = *impl_;
    // The easy handle is made on first use and reused by every later call and hop.
    if (!im.curl)
        im.curl = curl_easy_init();
    if (!im.curl)
        return unexpected(HttpError{HttpErrorKind::builder, std::nullopt});
    CURL* c = im.curl;

    HttpHeaders request_headers = headers;
    std::string url(url_in);
    std::optional<UrlParts> first_parts;
    // hops counts the redirects followed so far in this call.
    for (unsigned hops = 0;; ++hops) {
        std::optional<UrlParts> parts = url_parts(url);
        // This check runs on every hop, so a redirect to a non-http scheme or to a URL without a
        // host fails as a builder error.
        if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty())
            return unexpected(HttpError{HttpErrorKind::builder, without_credentials(url)});
        // The comparison is always with the first URL. Headers erased from request_headers stay
        // erased, even if a later hop returns to the first origin.
        if (!first_parts) {
            first_parts = parts;
        } else if (parts->scheme != first_parts->scheme || parts->host != first_parts->host ||
                   parts->port != first_parts->port) {
            // A redirect to another origin drops the credentials we were given.
            std::erase_if(request_headers,
                          [](const auto& h) { return is_sensitive_header(h.first); });
        }

        Slist header_list;
        curl_slist* list = nullptr;
        // An empty value is sent as "Name;", which curl turns into an empty header instead of
        // removing the header.
        auto add_header = [&](const std::string& name, const std::string& value) {
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            curl_slist* grown = curl_slist_append(list, line.c_str());
            // When the append fails, that one header is left out and the list built so far is
            // kept.
            if (grown)
                list = grown;
        };
        // The caller's header replaces a default of the same name in any case, so "user-agent"
        // overrides "User-Agent".
        for (const auto& [name, value] : im.settings.default_headers) {
            bool replaced = false;
            for (const auto& h : request_headers)
                replaced = replaced || iequals(h.first, name);
            if (!replaced)
                add_header(name, value);
        }
        for (const auto& [name, value] : request_headers)
            add_header(name, value);
        header_list.reset(list);

        Exchange ex;
        ex.sink = &sink;
        ex.url = without_credentials(url);
        ex.head.url = ex.url;

        // Clears every option of the previous hop or call before the new ones are set.
        curl_easy_reset(c);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Curl must not follow redirects itself: each hop has to pass the scheme, origin and count
        // checks here.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // Read the body in large pieces, as the curl tool does: fewer receive
        // calls and callbacks on a large package.
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 100L * 1024L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!im.settings.ca_file.empty())
            curl_easy_setopt(c, CURLOPT_CAINFO, im.settings.ca_file.c_str());
        if (!im.settings.ca_path.empty())
            curl_easy_setopt(c, CURLOPT_CAPATH, im.settings.ca_path.c_str());
        if (im.settings.timeout)
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                             static_cast<long>(im.settings.timeout->count()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
        // Keeps a proxy's CONNECT reply out of the header callback, where it would be read as the
        // answer's head.
        curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &guarded<&read_header_line>);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &guarded<&read_body>);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);

        // The proxy is chosen here, for every hop, so that environment
        // variables of curl's own never take part.
        std::string proxy;
        std::string no_proxy;
        switch (im.settings.proxy_mode) {
            case HttpClientSettings::ProxyMode::none:
                break;
            case HttpClientSettings::ProxyMode::fixed:
                proxy = im.settings.proxy;
                break;
            case HttpClientSettings::ProxyMode::system:
                proxy = im.proxy_env.proxy_for(parts->scheme);
                no_proxy = im.proxy_env.no_proxy;
                break;
        }
        // An empty string turns curl's proxy off, including the proxy that curl would otherwise
        // take from its own environment variables.
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy.c_str());

        CURLcode rc = curl_easy_perform(c);

        if (ex.redirect_hop && rc == CURLE_OK) {
            char* next = nullptr;
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
            if (next) {
                // With max_redirects 0 the first redirect fails; with 3, three redirects are
                // followed and the fourth fails.
                if (hops >= im.settings.max_redirects)
                    return unexpected(HttpError{HttpErrorKind::redirect, without_credentials(url)});
                // An answer that came over https never leads to plain http, however
                // the chain began (http -> https -> http stops at the https hop).
                std::optional<UrlParts> next_parts = url_parts(next);
                // A next URL that does not parse passes this check and then fails as a builder
                // error at the top of the next hop.
                if (parts->scheme == "https" && next_parts && next_parts->scheme == "http")
                    return unexpected(HttpError{HttpErrorKind::redirect, without_credentials(url)});
                url = next;
                continue;
            }
            // A Location that cannot be followed: this answer is the final one.
            ex.redirect_hop = false;
            // A sink that refuses this head still gets the head back as a success, the same as a
            // stop during a transfer.
            if (!ex.deliver_head())
                return ex.head;
        }

        // A throw before the head is complete counts as a send failure; a throw after it counts as
        // a body that could not be read.
        if (ex.threw)
            return unexpected(
                HttpError{ex.head_complete ? HttpErrorKind::decode : HttpErrorKind::send,
                          without_credentials(url)});
        if (ex.sink_stopped)
            return ex.head;
        // A curl failure before the head is complete, or on a redirect hop, is a send error; a
        // failure after a complete head is a decode error.
        if (rc != CURLE_OK) {
            if (!ex.head_complete || ex.redirect_hop)
                return unexpected(HttpError{HttpErrorKind::send, without_credentials(url)});
            return unexpected(HttpError{HttpErrorKind::decode, without_credentials(url)});
        }
        if (!ex.head_complete)
            return unexpected(HttpError{HttpErrorKind::send, without_credentials(url)});
        if (!ex.head_delivered)
            ex.deliver_head();
        return ex.head;
    }
}

// The whole body is held in memory. When read_body refuses the head, the call succeeds with that
// head and an empty body; when read_body is empty, every body is read.
Expected<HttpResponse, HttpError> HttpClient::get_whole(
    std::string_view url, const HttpHeaders& headers,
    const std::function<bool(const HttpResponseHead&)>& read_body) {
    HttpResponse out;
    HttpBodySink sink;
    sink.on_head = [&](const HttpResponseHead& head) { return !read_body || read_body(head); };
    sink.on_chunk = [&](std::span<const std::uint8_t> chunk) {
        out.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
    };
    auto head = get(url, headers, sink);
    if (!head)
        return unexpected(std::move(head).error());
    out.head = std::move(*head);
    return out;
}

Expected<HttpClient, HttpError> make_update_http_client(const UpdateHttpOptions& options) {
    HttpClientSettings settings;
    settings.default_headers = {{"Accept", "*/*"}, {"User-Agent", std::string(updater_user_agent)}};
    settings.timeout = options.timeout;
    if (options.proxy_disabled) {
        settings.proxy_mode = HttpClientSettings::ProxyMode::none;
    } else if (options.proxy) {
        // Any scheme starting with "socks" is accepted as a proxy, as well as http and https; a
        // proxy without a host is refused.
        std::optional<UrlParts> parts = url_parts(*options.proxy);
        if (!parts || parts->host.empty() ||
            (parts->scheme != "http" && parts->scheme != "https" &&
             !parts->scheme.starts_with("socks")))
            return unexpected(HttpError{HttpErrorKind::builder, std::nullopt});
        settings.proxy_mode = HttpClientSettings::ProxyMode::fixed;
        settings.proxy = *options.proxy;
    }
    // CA locations come from the standard OpenSSL variables. An unset variable leaves the setting
    // empty, so curl's built-in default applies.
    if (const char* file = std::getenv("SSL_CERT_FILE"))
        settings.ca_file = file;
    if (const char* dir = std::getenv("SSL_CERT_DIR"))
        settings.ca_path = dir;
    // The hook runs last, so it can replace anything set above, the CA paths included.
    if (options.client_hook)
        settings = options.client_hook(std::move(settings));
    HttpClient client(std::move(settings));
    return client;
}

}  // namespace nuvol
