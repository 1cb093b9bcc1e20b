// The package download against a real HTTPS server on 127.0.0.1 that trusts
// a test CA made by openssl.
#include "updater/package_download.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/https_fixture.hpp"

namespace nuvol {
namespace {

using testing::FixtureServer;

// Gathers one download's result together with what its two callbacks saw: the number of chunk
// calls, the summed chunk lengths, every reported total in call order, and how often the finish
// callback ran.
struct Download {
    Expected<PackageBuffer, UpdateError> result;
    std::size_t chunks = 0;
    std::size_t chunk_bytes = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    int finished = 0;

    // Empty on success, so `ASSERT_EQ(text(), "")` passes for a good download and prints the error
    // text when it fails.
    std::string text() const { return result ? std::string() : result.error().text(); }
    std::string bytes() const {
        // A failed download yields a marker that no expected body in these tests equals, so a byte
        // comparison cannot pass by accident.
        return result ? std::string(result->begin(), result->end()) : std::string("<failed>");
    }
};

// A URL that fails to parse is recorded as a test failure but still runs with a default download
// URL, so later checks report too.
Download download(const std::string& url, HttpHeaders headers = {}) {
    UpdateOffer offer;
    auto parsed = parse_url(url);
    EXPECT_TRUE(parsed.has_value()) << url;
    if (parsed) {
        offer.download_url = *parsed;
    }
    offer.http_options.headers = std::move(headers);
    // The placeholder error is always overwritten by the value `download_package` returns; the
    // callbacks capture `d` by reference and run during that call.
    Download d{unexpected(UpdateError::no_release()), 0, 0, {}, 0};
    d.result = download_package(
        offer,
        [&](std::size_t length, std::optional<std::uint64_t> total) {
            ++d.chunks;
            d.chunk_bytes += length;
            d.totals.push_back(total);
        },
        [&] { ++d.finished; });
    return d;
}

// Each byte is (i*131 + i/251) & 0xFF, so a shifted or dropped byte changes the comparison; i=0
// gives 0, i=2 gives 262&0xFF=6, and i=256 gives 0+1=1 rather than repeating i=0.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    }
    return bytes;
}

// The request JSON lists headers as [name, value] pairs; names are lowercased before comparing, so
// `name` must be passed in lowercase, and every matching value is returned so a duplicated header
// shows up.
std::vector<std::string> values_of(const nlohmann::json& request, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& h : request.at("headers")) {
        std::string key = h.at(0).get<std::string>();
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        if (key == name) {
            values.push_back(h.at(1).get<std::string>());
        }
    }
    return values;
}

// Every test gets a fresh `trust` object and temporary directory, built before the test body and
// destroyed after it.
class PackageDownload : public ::testing::Test {
  protected:
    testing::TrustTestCa trust;
    testing::TempDir dir;
};

TEST_F(PackageDownload, CollectsTheWholeBodyInArrivalOrder) {
    const std::string body = pattern(300000);
    const std::string small = body.substr(0, 20000);
    testing::write_text_file(dir.file("pkg"), body);
    testing::write_text_file(dir.file("small"), small);
    // The 7-byte chunk size splits the 20000-byte body into many chunk-coded pieces, 204 has no
    // body, and 206 with a body counts as success.
    FixtureServer server({{"/pkg", {{"body_file", dir.file("pkg")}}},
                          {"/chunked", {{"body_file", dir.file("small")}, {"chunk_size", 7}}},
                          {"/empty", {{"status", 204}}},
                          {"/partial", {{"status", 206}, {"body", "part"}}}});

    Download whole = download(server.url("/pkg"));
    ASSERT_EQ(whole.text(), "");
    EXPECT_EQ(whole.bytes(), body);
    EXPECT_EQ(whole.chunk_bytes, body.size());
    EXPECT_EQ(whole.finished, 1);
    ASSERT_FALSE(whole.totals.empty());
    // With a Content-Length header the first reported total equals the full body size, 300000
    // here.
    EXPECT_EQ(whole.totals.front(), body.size());

    Download chunked = download(server.url("/chunked"));
    ASSERT_EQ(chunked.text(), "");
    EXPECT_EQ(chunked.bytes(), small);
    // Only more than 100 chunk calls is required, since the client may merge some of the roughly
    // 2858 seven-byte pieces.
    EXPECT_GT(chunked.chunks, 100u);
    EXPECT_EQ(chunked.chunk_bytes, small.size());
    EXPECT_EQ(chunked.totals.front(), std::nullopt);  // no Content-Length with chunked coding

    Download empty = download(server.url("/empty"));
    ASSERT_EQ(empty.text(), "");
    EXPECT_TRUE(empty.result->empty());
    EXPECT_EQ(empty.finished, 1);

    EXPECT_EQ(download(server.url("/partial")).bytes(), "part");

    // One request per download above, and each one must be a GET carrying exactly one Accept
    // header with the octet-stream value and exactly one User-Agent.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.at("method"), "GET");
        EXPECT_EQ(values_of(request, "accept"),
                  std::vector<std::string>{"application/octet-stream"});
        EXPECT_EQ(values_of(request, "user-agent").size(), 1u);
    }
}

TEST_F(PackageDownload, RefusesStatusesOutside200To299WithTheirReasonPhrase) {
    FixtureServer server({{"/404", {{"status", 404}, {"body", "not here"}}},
                          {"/599", {{"status", 599}, {"body", "x"}}},
                          {"/304", {{"status", 304}}},
                          {"/500", {{"status", 500}, {"body", "x"}}}});
    // 599 has no standard reason phrase and so shows a placeholder; 304 is refused like any other
    // status outside 200 to 299.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/404", "`Download request failed with status: 404 Not Found`"},
        {"/599", "`Download request failed with status: 599 <unknown status code>`"},
        {"/304", "`Download request failed with status: 304 Not Modified`"},
        {"/500", "`Download request failed with status: 500 Internal Server Error`"},
    };
    for (const auto& [target, text] : cases) {
        Download d = download(server.url(target));
        ASSERT_FALSE(d.result.has_value()) << target;
        EXPECT_EQ(d.result.error().kind, UpdateErrorKind::download_refused);
        EXPECT_EQ(d.text(), text);
        // A refused status reaches neither the chunk callback nor the finish callback.
        EXPECT_EQ(d.chunks, 0u) << target;
        EXPECT_EQ(d.finished, 0) << target;
    }
}

TEST_F(PackageDownload, ReportsABrokenBodyWithoutTheUrl) {
    // The server stops after 1000 of the 5000 body bytes; unlike request errors, this body error
    // text carries no URL.
    FixtureServer server(
        nlohmann::json{{"/cut", {{"body", std::string(5000, 'x')}, {"cut_after", 1000}}}});
    Download d = download(server.url("/cut"));
    ASSERT_FALSE(d.result.has_value());
    EXPECT_EQ(d.result.error().kind, UpdateErrorKind::http_failure);
    EXPECT_EQ(d.text(), "error decoding response body");
    EXPECT_EQ(d.finished, 0);
}

TEST_F(PackageDownload, FetchesHttpAndRefusesOtherSchemesBeforeSending) {
    FixtureServer plain({{"/pkg", {{"body", "plain bytes"}}}}, FixtureServer::Cert::plain_http);
    EXPECT_EQ(download(plain.url("/pkg")).bytes(), "plain bytes");

    const std::string port = std::to_string(plain.port());
    // Each of these schemes fails while the request is being built, so the plain server's request
    // count below stays at the single /pkg fetch.
    for (const std::string& url :
         std::vector<std::string>{"file:///tmp/pkg.exe", "ftp://127.0.0.1:" + port + "/pkg",
                                  "data:application/octet-stream,MZ"}) {
        Download d = download(url);
        ASSERT_FALSE(d.result.has_value()) << url;
        EXPECT_EQ(d.result.error().kind, UpdateErrorKind::http_failure);
        EXPECT_EQ(d.text(), "builder error for url (" + url + ")");
    }
    EXPECT_EQ(plain.requests().size(), 1u);

    // No server listens on this port, so the failure comes from sending and names the URL.
    const std::string nobody =
        "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/pkg";
    EXPECT_EQ(download(nobody).text(), "error sending request for url (" + nobody + ")");
}

TEST_F(PackageDownload, AnHttpsDownloadIsNeverRedirectedToPlainHttp) {
    // The HTTPS server starts with default routes so its URL exists for the plain server's
    // redirect target, and gets its real routes afterwards.
    FixtureServer server;
    FixtureServer plain(
        {{"/pkg", {{"body", "plain bytes"}}},
         {"/again", {{"status", 302}, {"headers", {{"Location", "/pkg"}}}}},
         {"/to-secure", {{"status", 302}, {"headers", {{"Location", server.url("/to-plain")}}}}}},
        FixtureServer::Cert::plain_http);
    server.set_routes(
        {{"/to-plain", {{"status", 301}, {"headers", {{"Location", plain.url("/pkg")}}}}},
         {"/pkg", {{"body", "secure bytes"}}},
         {"/hop", {{"status", 308}, {"headers", {{"Location", "/pkg"}}}}}});
    // An HTTPS URL redirected to plain HTTP fails before the plain server is contacted, with no
    // chunk or finish calls.
    Download refused = download(server.url("/to-plain"));
    ASSERT_FALSE(refused.result.has_value());
    EXPECT_EQ(refused.result.error().kind, UpdateErrorKind::http_failure);
    EXPECT_EQ(refused.text(), "error following redirect for url (" + server.url("/to-plain") + ")");
    EXPECT_EQ(refused.chunks, 0u);
    EXPECT_EQ(refused.finished, 0);
    EXPECT_TRUE(plain.requests().empty());

    // The hop left is what counts: http -> https -> http stops where https was left.
    Download down_again = download(plain.url("/to-secure"));
    EXPECT_EQ(down_again.text(),
              "error following redirect for url (" + server.url("/to-plain") + ")");
    EXPECT_EQ(down_again.chunks, 0u);
    // The plain server sees only the first request; the second visit to it, through the HTTPS hop,
    // is never made.
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0]["target"], "/to-secure");

    // Redirects that stay on https, and a plain http URL with its own redirects, are followed.
    EXPECT_EQ(download(server.url("/hop")).bytes(), "secure bytes");
    EXPECT_EQ(download(plain.url("/again")).bytes(), "plain bytes");
}

TEST_F(PackageDownload, RunningOutOfMemoryEndsTheDownloadWithItsFailure) {
    // The package buffer throws std::bad_alloc when it cannot grow; the chunk
    // callback runs at the same place, inside the transfer, and stands in for it.
    testing::write_text_file(dir.file("pkg"), pattern(4 << 20));
    FixtureServer server(nlohmann::json{{"/pkg", {{"body_file", dir.file("pkg")}}}});
    UpdateOffer offer;
    offer.download_url = parse_url(server.url("/pkg")).value();
    int chunks = 0;
    int finished = 0;
    auto result = download_package(
        offer,
        [&](std::size_t, std::optional<std::uint64_t>) {
            if (++chunks == 3) {
                throw std::bad_alloc();
            }
        },
        [&] { ++finished; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::http_failure);
    EXPECT_EQ(result.error().text(), "error decoding response body");
    // Exactly three calls show that no chunk after the throwing one was delivered.
    EXPECT_EQ(chunks, 3);  // the transfer stopped at once
    EXPECT_EQ(finished, 0);
}

TEST_F(PackageDownload, KeepsTheOffersOwnAcceptHeader) {
    FixtureServer server(nlohmann::json{{"/pkg", {{"body", "x"}}}});
    // The offer's Accept header, given in mixed case, replaces the default one instead of being
    // added beside it, and other offer headers are sent unchanged.
    ASSERT_EQ(download(server.url("/pkg"), {{"aCCept", "text/plain"}, {"X-Extra", "1"}}).text(),
              "");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(values_of(requests[0], "accept"), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(values_of(requests[0], "x-extra"), std::vector<std::string>{"1"});
}

TEST(ContentLengthTotal, ReadsOnlyAPlainDecimalNumber) {
    // Accepted: an optional single '+' then decimal digits that fit in 64 bits, leading zeros
    // allowed. 18446744073709551615 is the largest accepted and one more is rejected; whitespace,
    // '-', exponents and hex are all rejected.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"1024", 1024},
        {"+1024", 1024},
        {"0", 0},
        {"000123", 123},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"1024 ", std::nullopt},
        {" 1024", std::nullopt},
        {"10\t24", std::nullopt},
        {"1e3", std::nullopt},
        {"++1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [value, total] : cases) {
        EXPECT_EQ(content_length_total(value), total) << '"' << value << '"';
    }
}

}  // namespace
}  // namespace nuvol
