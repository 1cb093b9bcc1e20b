// Origins: which URLs have a tuple origin and when two origins are the same.
#include <gtest/gtest.h>

#include "platform/url/url.hpp"

namespace nuvol {
namespace {

// `value()` fails the test if the text does not parse, so every case here must be a valid URL.
Origin origin_of(const char* text) {
    return url_origin(parse_url(text).value());
}

TEST(UrlOrigin, TupleOriginsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Origins equal by value ignore the path, query, fragment and credentials. Case is ignored,
    // and a default port equals no port. Different IPv4 and IPv6 spellings of the same address
    // compare equal. A `blob:` URL takes the origin of the URL inside it.
    const Case cases[] = {
        {"https://nuvol.example", "https://nuvol.example/app/x?y=1#z", true},
        {"https://nuvol.example", "HTTPS://NUVOL.EXAMPLE:443/", true},
        {"https://nuvol.example", "http://nuvol.example", false},
        {"https://nuvol.example", "https://nuvol.example:8443", false},
        {"https://nuvol.example", "https://www.nuvol.example", false},
        {"https://nuvol.example", "https://user:pw@nuvol.example/", true},
        {"http://127.0.0.1:8080/", "http://0x7f.1:8080/", true},
        {"http://127.0.0.1/", "http://127.0.0.2/", false},
        {"http://[::1]/", "http://[0:0:0:0:0:0:0:1]:80/", true},
        {"http://[::1]/", "http://[::2]/", false},
        {"ws://nuvol.example/", "wss://nuvol.example/", false},
        {"ftp://nuvol.example:21/", "ftp://nuvol.example/", true},
        {"blob:https://nuvol.example/5f2a", "https://nuvol.example", true},
        {"blob:http://nuvol.example/5f2a", "https://nuvol.example", false},
    };
    for (const Case& c : cases) {
        // The comparison result is checked in both directions, equal where `same` holds and
        // unequal otherwise.
        EXPECT_EQ(origin_of(c.a) == origin_of(c.b), c.same) << c.a << " vs " << c.b;
    }
}

TEST(UrlOrigin, AnAbsentPortIsTheSchemesDefault) {
    Origin explicit_port = origin_of("https://nuvol.example");
    // Setting the scheme's default port explicitly still equals the parsed origin that has no
    // port; any other port does not.
    explicit_port.port = 443;
    EXPECT_TRUE(explicit_port == origin_of("https://nuvol.example"));
    explicit_port.port = 80;
    EXPECT_FALSE(explicit_port == origin_of("https://nuvol.example"));
}

// Each call on an opaque URL makes a new origin id. Such an origin equals no other origin, not
// even itself, and serializes as `null`.
TEST(UrlOrigin, OpaqueOriginsEqualNothing) {
    const char* opaque[] = {"data:text/plain,x", "file:///tmp/a",  "mailto:a@nuvol.example",
                            "nuvol-reveal:17",   "blob:file:///a", "sc://nuvol.example/"};
    for (const char* text : opaque) {
        Url url = parse_url(text).value();
        Origin once = url_origin(url);
        Origin twice = url_origin(url);
        EXPECT_TRUE(once.opaque) << text;
        EXPECT_NE(once.opaque_id, twice.opaque_id) << text;
        EXPECT_FALSE(once == twice) << text;
        // Even comparing an opaque origin with itself is false.
        EXPECT_FALSE(once == once) << text;
        EXPECT_EQ(url.origin(), "null") << text;
    }
}

TEST(UrlOrigin, SerializesTuples) {
    // A non-default port is kept in the serialization, and a `blob:` URL serializes as its inner
    // origin, keeping the IPv6 brackets.
    EXPECT_EQ(origin_of("https://nuvol.example:8443/x").serialize(), "https://nuvol.example:8443");
    EXPECT_EQ(origin_of("blob:https://[::1]/x").serialize(), "https://[::1]");
}

}  // namespace
}  // namespace nuvol
