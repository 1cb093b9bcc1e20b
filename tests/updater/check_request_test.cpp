#include "updater/check_request.hpp"

#include <gtest/gtest.h>

#include "fixtures/https_fixture.hpp"
#include "platform/runtime/named_thread.hpp"
#include "updater/updater_service.hpp"

namespace nuvol {
namespace {

using nlohmann::json;
using testing::ConnectProxy;
using testing::FixtureServer;
using testing::ScopedEnv;
using testing::TrustTestCa;

UpdateChecker checker_for(const std::vector<std::string>& endpoints,
                          std::string_view version = "0.1.4") {
    UpdateChecker c;
    for (const auto& e : endpoints)
        c.endpoints.push_back(parse_url(e).value());
    c.current_version = parse_semver(version).value();
    c.target_os = "linux";
    c.target_arch = "x86_64";
    c.bundle_type = "deb";
    return c;
}

TEST(RenderEndpointUrl, FillsBothFormsOfEveryPlaceholder) {
    struct Case {
        std::string endpoint;
        std::string version;
        std::string expected;
    };
    const Case cases[] = {
        {"https://u.example/latest.json", "0.1.4", "https://u.example/latest.json"},
        {"https://u.example/{{target}}/{{arch}}/{{current_version}}", "0.1.4",
         "https://u.example/linux/x86_64/0.1.4"},
        {"https://u.example/u?v={{current_version}}&again={{current_version}}#{{bundle_type}}",
         "0.1.4", "https://u.example/u?v=0.1.4&again=0.1.4#deb"},
        {"https://u.example/{{bundle_type}}?t={{target}}-{{arch}}", "0.1.4",
         "https://u.example/deb?t=linux-x86_64"},
        {"https://u.example/{{current_version}}?v={{current_version}}", "1.2.0-beta.1+7",
         "https://u.example/1.2.0-beta.1%2B7?v=1.2.0-beta.1%2B7"},
        {"https://{{target}}.example/", "1.0.0+5", "https://linux.example/"},
    };
    for (const auto& c : cases) {
        auto url = render_endpoint_url(parse_url(c.endpoint).value(), checker_for({}, c.version));
        ASSERT_TRUE(url.has_value()) << c.endpoint;
        EXPECT_EQ(url->href(), c.expected) << c.endpoint;
    }
    UpdateChecker spaced = checker_for({});
    spaced.target_os = "bad host";
    auto bad = render_endpoint_url(parse_url("https://{{target}}.example/").value(), spaced);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().text(), "invalid domain character");
    EXPECT_EQ(encode_version_for_url(std::string("a+b\x01\x7f\xc3\xa9 ~", 9)),
              "a%2Bb%01%7F%C3%A9 ~");
}

std::string outcome(const Expected<std::optional<FetchedManifest>, UpdateError>& r) {
    if (!r)
        return r.error().text();
    if (!*r)
        return "nothing";
    return "manifest " + (*r)->manifest.version.to_string();
}

const json kManifest = {
    {"version", "0.2.0"}, {"url", "https://dl.example/nuvol.deb"}, {"signature", "c2ln"}};

class CheckRequest : public ::testing::Test {
  protected:
    TrustTestCa trust;
};

TEST_F(CheckRequest, EndpointsInTurn) {
    json routes = {
        {"/204", {{"status", 204}}},
        {"/manifest", {{"body", kManifest.dump()}, {"headers", {{"Content-Type", "text/plain"}}}}},
        {"/empty", {{"body", ""}}},
        {"/notjson", {{"body", "<html>"}}},
        {"/500", {{"status", 500}, {"body", "{}"}}},
        {"/503", {{"status", 503}}},
        {"/refused", {{"body", R"({"url": "https://dl.example/x"})"}}},
        {"/end", {{"body", kManifest.dump()}}},
    };
    for (int i = 0; i < 11; ++i)
        routes["/r" + std::to_string(i)] = {
            {"status", 302},
            {"headers", {{"Location", i == 10 ? "/end" : "/r" + std::to_string(i + 1)}}}};
    FixtureServer server(routes);
    const std::string down = "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/x";

    struct Case {
        std::string name;
        std::vector<std::string> endpoints;  // paths on the server, or "down"
        std::string expected;
        std::vector<std::string> asked;  // paths the server saw, in order
    };
    const std::string decode = "error decoding response body for url (";
    const Case cases[] = {
        {"204", {"/204", "/manifest"}, "nothing", {"/204"}},
        {"manifest as plain text", {"/manifest", "/204"}, "manifest 0.2.0", {"/manifest"}},
        {"empty body ends the check",
         {"/empty", "/204"},
         decode + server.url("/empty") + ")",
         {"/empty"}},
        {"not JSON ends the check",
         {"/notjson", "/204"},
         decode + server.url("/notjson") + ")",
         {"/notjson"}},
        {"down then 204", {"down", "/204"}, "nothing", {"/204"}},
        {"down then 500 keeps the first failure",
         {"down", "/500"},
         "error sending request for url (" + down + ")",
         {"/500"}},
        {"all failing statuses",
         {"/500", "/503"},
         "Could not fetch a valid release JSON from the remote",
         {"/500", "/503"}},
        {"refused then manifest",
         {"/refused", "/manifest"},
         "manifest 0.2.0",
         {"/refused", "/manifest"}},
        {"refused then 204", {"/refused", "/204"}, "nothing", {"/refused", "/204"}},
        {"refused then 500", {"/refused", "/500"}, "missing field `version`", {"/refused", "/500"}},
        {"ten redirects",
         {"/r1"},
         "manifest 0.2.0",
         {"/r1", "/r2", "/r3", "/r4", "/r5", "/r6", "/r7", "/r8", "/r9", "/r10", "/end"}},
        {"eleven redirects",
         {"/r0", "/503"},
         "error following redirect for url (" + server.url("/r10") + ")",
         {"/r0", "/r1", "/r2", "/r3", "/r4", "/r5", "/r6", "/r7", "/r8", "/r9", "/r10", "/503"}},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        std::vector<std::string> urls;
        for (const auto& e : c.endpoints)
            urls.push_back(e == "down" ? down : server.url(e));
        auto result = fetch_release_manifest(checker_for(urls));
        EXPECT_EQ(outcome(result), c.expected) << c.name;
        auto requests = server.requests();
        std::vector<std::string> asked;
        for (size_t i = seen; i < requests.size(); ++i)
            asked.push_back(requests[i]["target"]);
        seen = requests.size();
        EXPECT_EQ(asked, c.asked) << c.name;
    }
    // What every check request carried.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r["version"], "HTTP/1.1");
        EXPECT_EQ(FixtureServer::header(r, "Accept"), "application/json");
        EXPECT_EQ(FixtureServer::header(r, "User-Agent"), std::string(updater_user_agent));
        EXPECT_FALSE(FixtureServer::header(r, "Accept-Encoding"));
    }
}

TEST_F(CheckRequest, AnHttpsEndpointIsNeverAnsweredOverPlainHttp) {
    FixtureServer plain({{"/latest.json", {{"body", kManifest.dump()}}}},
                        FixtureServer::Cert::plain_http);
    FixtureServer server(
        {{"/to-plain", {{"status", 302}, {"headers", {{"Location", plain.url("/latest.json")}}}}},
         {"/hop", {{"status", 307}, {"headers", {{"Location", "/to-plain"}}}}},
         {"/204", {{"status", 204}}}});
    const std::string refused =
        "error following redirect for url (" + server.url("/to-plain") + ")";
    EXPECT_EQ(outcome(fetch_release_manifest(checker_for({server.url("/to-plain")}))), refused);
    EXPECT_EQ(outcome(fetch_release_manifest(checker_for({server.url("/hop")}))), refused);
    // Recorded like any failure without an answer: the next endpoint is asked.
    EXPECT_EQ(
        outcome(fetch_release_manifest(checker_for({server.url("/hop"), server.url("/204")}))),
        "nothing");
    EXPECT_TRUE(plain.requests().empty());
}

// The manifest with one more member: `depth` arrays, one inside the other.
std::string nested_manifest(std::size_t depth) {
    std::string text = kManifest.dump();
    text.pop_back();
    return text + R"(,"extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(CheckRequest, DeeplyNestedAnswersEndTheCheckWithoutACrash) {
    FixtureServer server({{"/128", {{"body", nested_manifest(127)}}},
                          {"/129", {{"body", nested_manifest(128)}}},
                          {"/million", {{"body", nested_manifest(1000000)}}}});
    // On a thread with the 1 MiB stack that a Windows thread gets.
    auto check = [&](const std::string& target) {
        auto thread = spawn_named_thread<std::string>("deep check", std::size_t{1} << 20, [&] {
            auto offer = check_for_update(checker_for({server.url(target)}));
            if (!offer)
                return offer.error().text();
            return *offer ? "offer of " + (*offer)->version + " keeping " +
                                std::to_string((*offer)->raw_json.size()) + " members"
                          : std::string("nothing");
        });
        EXPECT_TRUE(thread.has_value());
        auto text = thread->join();
        EXPECT_TRUE(text.has_value());
        return text ? *text : std::string("no result");
    };
    // 128 levels, the document's own included, are kept whole in the offer.
    EXPECT_EQ(check("/128"), "offer of 0.2.0 keeping 4 members");
    const std::string decode = "error decoding response body for url (";
    EXPECT_EQ(check("/129"), decode + server.url("/129") + ")");
    EXPECT_EQ(check("/million"), decode + server.url("/million") + ")");
}

TEST_F(CheckRequest, PlaceholdersCredentialsAndOwnHeaders) {
    FixtureServer server({{"*", {{"status", 204}}}});
    const std::string port = std::to_string(server.port());
    UpdateChecker c = checker_for(
        {"https://alice:p%40ss@127.0.0.1:" + port +
         "/{{target}}/{{arch}}/{{current_version}}?v={{current_version}}&b={{bundle_type}}"},
        "1.0.0+5");
    c.http_options.headers = {{"Accept", "application/vnd.nuvol+json"}, {"X-Channel", "beta"}};
    EXPECT_EQ(outcome(fetch_release_manifest(c)), "nothing");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["target"], "/linux/x86_64/1.0.0%2B5?v=1.0.0%2B5&b=deb");
    // "alice:p@ss"
    EXPECT_EQ(FixtureServer::header(requests[0], "Authorization"), "Basic YWxpY2U6cEBzcw==");
    EXPECT_EQ(FixtureServer::header(requests[0], "Accept"), "application/vnd.nuvol+json");
    EXPECT_EQ(FixtureServer::header(requests[0], "X-Channel"), "beta");
}

TEST_F(CheckRequest, CertificatesAreCheckedWhateverTheSettingsSay) {
    FixtureServer other_host({{"*", {{"status", 204}}}}, FixtureServer::Cert::other_host);
    FixtureServer unknown_ca({{"*", {{"status", 204}}}}, FixtureServer::Cert::unknown_ca);
    UpdaterService service;
    ASSERT_TRUE(service.configure({{"endpoints", {other_host.url("/a"), unknown_ca.url("/b")}},
                                   {"pubkey", "k"},
                                   {"dangerousAcceptInvalidCerts", true},
                                   {"dangerousAcceptInvalidHostnames", true},
                                   {"dangerousInsecureTransportProtocol", true}}));
    CheckerInputs in;
    in.version = parse_semver("0.1.4").value();
    in.program_path = std::string("/opt/nuvol/nuvol");
    auto c = build_update_checker(service, in);
    ASSERT_TRUE(c.has_value());
    // The first endpoint fails, the second is asked and fails too; its failure is the last.
    EXPECT_EQ(outcome(fetch_release_manifest(*c)),
              "error sending request for url (" + unknown_ca.url("/b") + ")");
    EXPECT_TRUE(other_host.requests().empty());
    EXPECT_TRUE(unknown_ca.requests().empty());
}

TEST_F(CheckRequest, ThroughTheProxyOfTheEnvironment) {
    FixtureServer server({{"*", {{"status", 204}}}});
    ConnectProxy proxy;
    UpdateChecker c = checker_for({server.url("/latest.json")});
    {
        ScopedEnv https_proxy("HTTPS_PROXY", proxy.url());
        EXPECT_EQ(outcome(fetch_release_manifest(c)), "nothing");
        EXPECT_EQ(proxy.tunnels(),
                  (std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())}));
        ScopedEnv no_proxy("no_proxy", "127.0.0.1");
        EXPECT_EQ(outcome(fetch_release_manifest(c)), "nothing");
    }
    EXPECT_EQ(proxy.tunnels().size(), 1u);
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace nuvol
