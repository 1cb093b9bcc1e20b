#pragma once
// The HTTP client of the update road (check and package download), over libcurl.
//
// Every client is fresh: no connection, cookie or cache outlives it. Requests
// speak HTTP/1.1, always verify the server's certificate and host name against
// the system's trust store (SSL_CERT_FILE / SSL_CERT_DIR honoured), follow at
// most 10 redirects (never from https to plain http), send no Accept-Encoding
// and never send or keep cookies.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.hpp"

namespace nuvol {

// Header fields in order; names compare without regard to case and a name may
// appear more than once.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The updater's product token and version, sent as User-Agent.
extern const std::string_view updater_user_agent;

// What a client is built from. make_update_http_client fills it from the
// options and the environment, then hands it to the options' client_hook.
// There is deliberately no setting that turns certificate checks off.
struct HttpClientSettings {
    enum class ProxyMode {
        system,  // ALL_PROXY / HTTP_PROXY / HTTPS_PROXY / NO_PROXY, none under REQUEST_METHOD
        fixed,   // every request through `proxy`
        none,
    };

    HttpHeaders default_headers;  // Accept "*/*" and User-Agent; a request header replaces one
    std::optional<std::chrono::milliseconds> timeout;  // limit of each request
    ProxyMode proxy_mode = ProxyMode::system;
    std::string proxy;            // ProxyMode::fixed
    unsigned max_redirects = 10;  // one more in a row fails the request
    std::string ca_file;          // extra trust anchors (PEM); starts as SSL_CERT_FILE
    std::string ca_path;          // hashed certificate folder; starts as SSL_CERT_DIR
};

// The HTTP settings shared by the update check and the package download.
struct UpdateHttpOptions {
    HttpHeaders headers;  // sent with every request; replaces a default of the same name
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;  // absolute URL of a proxy for every request
    bool proxy_disabled = false;       // no proxy at all; `proxy` is then ignored
    std::function<HttpClientSettings(HttpClientSettings)> client_hook;
};

enum class HttpErrorKind {
    builder,   // "builder error": the client or the request cannot be made
    send,      // "error sending request": no answer arrived
    redirect,  // "error following redirect": too many redirects in a row, or https to http
    decode,    // "error decoding response body": the body could not be read
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::builder;
    std::optional<std::string> url;  // the URL concerned, without user name and password

    // The kind's text, then " for url (" + url + ")" when there is a URL.
    std::string text() const;
};

// The head of the final answer (after redirects).
struct HttpResponseHead {
    long status = 0;
    std::string url;  // the URL that gave this answer
    HttpHeaders headers;
    std::optional<std::uint64_t> content_length;

    // The first value of a header, by name in any case.
    std::optional<std::string_view> header(std::string_view name) const;
};

// Receives one answer. Both callbacks are optional.
struct HttpBodySink {
    // Once, when the final answer's head has arrived; false leaves the body unread.
    std::function<bool(const HttpResponseHead&)> on_head;
    // Each piece of the body as it arrives; false stops reading (not an error).
    std::function<bool(std::span<const std::uint8_t>)> on_chunk;
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

class HttpClient {
  public:
    explicit HttpClient(HttpClientSettings settings);
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // One GET of `url` with `headers` (after the client's defaults). The body
    // goes to `sink` piece by piece. A failure before the final answer's head
    // is a send, redirect or builder error carrying the URL asked; a failure
    // while its body is read, a sink that throws included, is a decode error
    // carrying the answering URL.
    Expected<HttpResponseHead, HttpError> get(std::string_view url, const HttpHeaders& headers,
                                              const HttpBodySink& sink = {});

    // The same, collecting the whole body in memory (unless `read_body` says
    // no for this head; then the body is empty).
    Expected<HttpResponse, HttpError> get_whole(
        std::string_view url, const HttpHeaders& headers,
        const std::function<bool(const HttpResponseHead&)>& read_body = {});

    const HttpClientSettings& settings() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A fresh client for the update road: defaults Accept "*/*" and User-Agent
// updater_user_agent, the proxy choice of `options`, then `client_hook`.
Expected<HttpClient, HttpError> make_update_http_client(const UpdateHttpOptions& options);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view http_reason_phrase(long status);

}  // namespace nuvol
