// What the conformance data does not reach: the failure texts, input bytes that
// are not well-formed UTF-8, and the serialization cases the updater relies on.
#include <gtest/gtest.h>

#include <string>

#include "platform/url/url.hpp"

namespace nuvol {
namespace {

struct FailureCase {
    const char* input;
    const char* base;
    const char* text;
};

TEST(UrlParse, EachFailureCarriesTheTextThatNamesIt) {
    const FailureCase cases[] = {
        {"http://", nullptr, "empty host"},
        {"https://user:pass@/x", nullptr, "empty host"},
        {"http://:80/", nullptr, "empty host"},
        {"http://\xC2\xAD/", nullptr, "invalid international domain name"},
        {"http://xn--a.example/", nullptr, "invalid international domain name"},
        {"http://a.example:65536/", nullptr, "invalid port number"},
        {"http://a.example:8o/", nullptr, "invalid port number"},
        {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
        {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
        {"http://0x100000000/", nullptr, "invalid IPv4 address"},
        {"http://[::1/", nullptr, "invalid IPv6 address"},
        {"http://[1:2:3]/", nullptr, "invalid IPv6 address"},
        {"http://a<b/", nullptr, "invalid domain character"},
        {"http://a%25b/", nullptr, "invalid domain character"},
        {"sc://a^b/", nullptr, "invalid domain character"},
        {"/update/latest.json", nullptr, "relative URL without a base"},
        {"", nullptr, "relative URL without a base"},
        {"nuvol.example", nullptr, "relative URL without a base"},
        {"latest.json", "mailto:someone@nuvol.example",
         "relative URL with a cannot-be-a-base base"},
    };
    for (const FailureCase& c : cases) {
        std::optional<Url> base;
        if (c.base != nullptr)
            base = parse_url(c.base).value();
        auto url = parse_url(c.input, base ? &*base : nullptr);
        if (url) {
            ADD_FAILURE() << c.input << " parsed as " << url->href();
            continue;
        }
        EXPECT_EQ(url_error_text(url.error()), c.text) << c.input;
    }
    EXPECT_EQ(url_error_text(UrlError::set_host_on_cannot_be_a_base_url),
              "a cannot-be-a-base URL doesn\u2019t have a host to set");
    EXPECT_EQ(url_error_text(UrlError::overflow), "URLs more than 4 GB are not supported");
}

TEST(UrlParse, SerializesAsTheStandardSays) {
    const std::pair<const char*, const char*> cases[] = {
        // Braces of a path are encoded; those of a query or fragment are not.
        {"https://updates.nuvol.example/{{target}}/{{arch}}?v={{current_version}}#{{x}}",
         "https://updates.nuvol.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D"
         "?v={{current_version}}#{{x}}"},
        // Ill-formed UTF-8 reads as U+FFFD, one per maximal bad subsequence.
        {"http://h/\xFF", "http://h/%EF%BF%BD"},
        {"http://h/a\xE2\x82", "http://h/a%EF%BF%BD"},
        {"http://h/\xED\xA0\x80", "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"http://h/?\xC3\x28", "http://h/?%EF%BF%BD("},
        // Non-ASCII domains go through IDNA.
        {"https://B\xC3\x9C"
         "CHER.example/",
         "https://xn--bcher-kva.example/"},
        // A space that ends an opaque path before a query or fragment is encoded.
        {"sc:a b ?q", "sc:a b%20?q"},
        {"sc:a b", "sc:a b"},
        {"NUVOL-Reveal:17#x", "nuvol-reveal:17#x"},
    };
    for (const auto& [input, href] : cases) {
        auto url = parse_url(input);
        ASSERT_TRUE(url) << input << ": " << url_error_text(url.error());
        EXPECT_EQ(url->href(), href) << input;
        auto again = parse_url(url->href());
        ASSERT_TRUE(again) << href;
        EXPECT_EQ(again->href(), href);
    }
}

}  // namespace
}  // namespace nuvol
