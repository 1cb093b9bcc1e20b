#include "platform/http/http_client.hpp"

#include <gtest/gtest.h>

#include <map>

#include "fixtures/https_fixture.hpp"

namespace nuvol {
namespace {

using nlohmann::json;
using testing::ConnectProxy;
using testing::FixtureServer;
using testing::ScopedEnv;
using testing::TrustTestCa;

HttpClient client(const UpdateHttpOptions& options = {}) {
    auto c = make_update_http_client(options);
    EXPECT_TRUE(c.has_value());
    return std::move(c).value();
}

std::string error_text(const Expected<HttpResponse, HttpError>& r) {
    return r.has_value() ? "answered " + std::to_string(r->head.status) : r.error().text();
}

class HttpClientTest : public ::testing::Test {
  protected:
    TrustTestCa trust;
};

TEST_F(HttpClientTest, SendsItsDefaultsAndTheRequestHeadersOverHttp11) {
    FixtureServer server(json{{"/a", {{"body", "hello"}, {"headers", {{"Set-Cookie", "k=v"}}}}}});
    HttpClient c = client();
    auto first = c.get_whole(server.url("/a"), {});
    ASSERT_TRUE(first.has_value()) << error_text(first);
    EXPECT_EQ(first->head.status, 200);
    EXPECT_EQ(first->body, "hello");
    EXPECT_EQ(first->head.content_length, 5u);
    auto second = c.get_whole(server.url("/a"), {{"accept", "application/json"}, {"X-Extra", "1"}});
    ASSERT_TRUE(second.has_value()) << error_text(second);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r["method"], "GET");
        EXPECT_EQ(r["version"], "HTTP/1.1");
        EXPECT_EQ(FixtureServer::header(r, "User-Agent"), std::string(updater_user_agent));
        EXPECT_EQ(FixtureServer::header(r, "Host"), "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_FALSE(FixtureServer::header(r, "Accept-Encoding"));
        EXPECT_FALSE(FixtureServer::header(r, "Cookie"));  // the Set-Cookie was not kept
        EXPECT_FALSE(FixtureServer::header(r, "Authorization"));
    }
    EXPECT_EQ(FixtureServer::header(requests[0], "Accept"), "*/*");
    EXPECT_EQ(FixtureServer::header(requests[1], "Accept"), "application/json");
    EXPECT_EQ(FixtureServer::header(requests[1], "X-Extra"), "1");
    EXPECT_EQ(updater_user_agent.size(), 27u);
}

TEST_F(HttpClientTest, CredentialsInTheUrlTravelAsBasicAuthorization) {
    struct Case {
        std::string userinfo;
        HttpHeaders headers;
        std::string expected;
    };
    const Case cases[] = {
        // "Aladdin:open sesame"
        {"Aladdin:open%20sesame@", {}, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"user@", {}, "Basic dXNlcjo="},  // "user:"
        {"user:pw@", {{"Authorization", "Bearer x"}}, "Bearer x"},
    };
    FixtureServer server(json{{"*", {{"status", 204}}}});
    for (const auto& c : cases) {
        std::string url =
            "https://" + c.userinfo + "127.0.0.1:" + std::to_string(server.port()) + "/p?q=1";
        auto r = client().get_whole(url, c.headers);
        ASSERT_TRUE(r.has_value()) << error_text(r);
        auto request = server.requests().back();
        EXPECT_EQ(FixtureServer::header(request, "Authorization"), c.expected) << c.userinfo;
        EXPECT_EQ(request["target"], "/p?q=1");
    }
}

TEST_F(HttpClientTest, StreamsTheBodyPieceByPieceAfterTheHead) {
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += std::to_string(i) + ",";
    FixtureServer server(json{{"/pkg", {{"body", body}, {"chunk_size", 7}}},
                              {"/gone", {{"status", 404}, {"body", "not here"}}}});
    std::vector<std::string> events;
    std::string received;
    HttpBodySink sink;
    sink.on_head = [&](const HttpResponseHead& head) {
        events.push_back("head " + std::to_string(head.status));
        return head.status == 200;
    };
    sink.on_chunk = [&](std::span<const std::uint8_t> chunk) {
        if (received.empty())
            events.push_back("chunk");
        received.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
    };
    HttpClient c = client();
    auto head = c.get(server.url("/pkg"), {}, sink);
    ASSERT_TRUE(head.has_value()) << head.error().text();
    EXPECT_EQ(received, body);
    EXPECT_FALSE(head->content_length);  // chunked
    EXPECT_EQ(head->url, server.url("/pkg"));

    received.clear();
    auto refused = c.get(server.url("/gone"), {}, sink);
    ASSERT_TRUE(refused.has_value()) << refused.error().text();
    EXPECT_EQ(refused->status, 404);
    EXPECT_EQ(received, "");  // left unread
    EXPECT_EQ(events, (std::vector<std::string>{"head 200", "chunk", "head 404"}));
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndFailsOnTheEleventh) {
    json routes = {{"/end", {{"body", "done"}}}};
    for (int i = 0; i < 11; ++i) {
        std::string next = i == 10 ? "/end" : "/r" + std::to_string(i + 1);
        routes["/r" + std::to_string(i)] = {{"status", i % 2 ? 302 : 307},
                                            {"headers", {{"Location", next}}}};
    }
    FixtureServer server(routes);
    auto ten = client().get_whole(server.url("/r1"), {});
    ASSERT_TRUE(ten.has_value()) << error_text(ten);
    EXPECT_EQ(ten->body, "done");
    EXPECT_EQ(ten->head.url, server.url("/end"));

    auto eleven = client().get_whole(server.url("/r0"), {});
    EXPECT_EQ(error_text(eleven), "error following redirect for url (" + server.url("/r10") + ")");
}

TEST_F(HttpClientTest, FailuresBeforeAndDuringTheAnswer) {
    FixtureServer good(json{{"/cut", {{"body", "0123456789"}, {"cut_after", 4}}}});
    FixtureServer other_host({}, FixtureServer::Cert::other_host);
    FixtureServer unknown_ca({}, FixtureServer::Cert::unknown_ca);
    std::string closed = "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/x";
    struct Case {
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {other_host.url("/x"), "error sending request for url (" + other_host.url("/x") + ")"},
        {unknown_ca.url("/x"), "error sending request for url (" + unknown_ca.url("/x") + ")"},
        {closed, "error sending request for url (" + closed + ")"},
        {good.url("/cut"), "error decoding response body for url (" + good.url("/cut") + ")"},
        {"ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)"},
        {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
        // A password never shows in a failure text.
        {"https://u:secret@127.0.0.1:" + std::to_string(unknown_ca.port()) + "/x",
         "error sending request for url (" + unknown_ca.url("/x") + ")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(client().get_whole(c.url, {})), c.expected);
}

TEST_F(HttpClientTest, WhatASinkThrowsFailsTheBodyInsteadOfCrossingCurl) {
    FixtureServer server(json{{"/x", {{"body", std::string(300000, 'x')}}}});
    const std::string failed = "error decoding response body for url (" + server.url("/x") + ")";
    HttpBodySink head_throws;
    head_throws.on_head = [](const HttpResponseHead&) -> bool { throw std::bad_alloc(); };
    int chunks = 0;
    HttpBodySink chunk_throws;
    chunk_throws.on_chunk = [&](std::span<const std::uint8_t>) -> bool {
        if (++chunks == 2)
            throw std::runtime_error("full");
        return true;
    };
    for (const HttpBodySink* sink : {&head_throws, &chunk_throws}) {
        auto answer = client().get(server.url("/x"), {}, *sink);
        EXPECT_EQ(answer.has_value() ? "answered" : answer.error().text(), failed);
    }
    EXPECT_EQ(chunks, 2);
}

TEST_F(HttpClientTest, ProxyChoice) {
    FixtureServer server(json{{"*", {{"status", 204}}}});
    ConnectProxy proxy;
    const std::string tunnel = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> env;
        UpdateHttpOptions options;
        bool tunnelled;
    };
    UpdateHttpOptions fixed;
    fixed.proxy = proxy.url();
    UpdateHttpOptions disabled = fixed;
    disabled.proxy_disabled = true;
    const Case cases[] = {
        {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy.url()}}, {}, true},
        {"https_proxy", {{"https_proxy", proxy.url()}}, {}, true},
        {"ALL_PROXY", {{"ALL_PROXY", proxy.url()}}, {}, true},
        {"upper case first",
         {{"HTTPS_PROXY", proxy.url()}, {"https_proxy", "http://127.0.0.1:1"}},
         {},
         true},
        {"HTTP_PROXY is for http", {{"HTTP_PROXY", proxy.url()}}, {}, false},
        {"NO_PROXY", {{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1"}}, {}, false},
        {"no_proxy",
         {{"HTTPS_PROXY", proxy.url()}, {"no_proxy", "localhost,127.0.0.1"}},
         {},
         false},
        {"REQUEST_METHOD", {{"HTTPS_PROXY", proxy.url()}, {"REQUEST_METHOD", "GET"}}, {}, false},
        {"fixed proxy", {{"NO_PROXY", "127.0.0.1"}}, fixed, true},
        {"proxy disabled", {{"HTTPS_PROXY", proxy.url()}}, disabled, false},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const auto& [name, value] : c.env)
            env.push_back(std::make_unique<ScopedEnv>(name, value));
        auto r = client(c.options).get_whole(server.url("/x"), {});
        ASSERT_TRUE(r.has_value()) << c.name << ": " << error_text(r);
        EXPECT_EQ(r->head.status, 204) << c.name;
        auto tunnels = proxy.tunnels();
        EXPECT_EQ(tunnels.size(), seen + (c.tunnelled ? 1 : 0)) << c.name;
        if (c.tunnelled && tunnels.size() > seen) {
            EXPECT_EQ(tunnels.back(), tunnel) << c.name;
        }
        seen = tunnels.size();
    }
}

TEST(HttpReasonPhrase, EveryCodeFrom100To599) {
    const std::map<long, std::string_view> phrases = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    // Every other code, 306, 420, 509 and 599 among them, has no phrase.
    for (long status = 0; status <= 1000; ++status) {
        auto known = phrases.find(status);
        EXPECT_EQ(http_reason_phrase(status),
                  known == phrases.end() ? "<unknown status code>" : known->second)
            << status;
    }
}

}  // namespace
}  // namespace nuvol
