// Every entry of the URL conformance data: parsing (against its base when it has
// one) must fail where the entry says so and otherwise give each component.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/url/url.hpp"
#include "url/url_test_data.hpp"

namespace nuvol {
namespace {

using nlohmann::json;

// Returns what differs between the parse and the entry, empty when nothing.
std::string check_entry(const json& entry) {
    // `at` throws if an entry lacks `input`; every object entry of the data is expected to have
    // one.
    const std::string input = entry.at("input").get<std::string>();
    // Entries without a `failure` key must parse.
    const bool must_fail = entry.value("failure", false);
    std::optional<Url> base;
    // An absent or null `base` means the input is parsed on its own.
    if (entry.contains("base") && !entry.at("base").is_null()) {
        auto parsed_base = parse_url(entry.at("base").get<std::string>());
        if (!parsed_base)
            return must_fail ? "" : "base does not parse";
        base = std::move(*parsed_base);
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    if (must_fail) {
        // An empty return means the entry passed; an unexpected success reports the href it
        // produced.
        return url ? "parsed as " + url->href() + " but must fail" : "";
    }
    if (!url)
        return "failed with \"" + std::string(url_error_text(url.error())) + "\"";
    // The components compared, each read through the same accessor as the entry's key name.
    const std::pair<const char*, std::string> got[] = {
        {"href", url->href()},         {"origin", url->origin()},   {"protocol", url->protocol()},
        {"username", url->username},   {"password", url->password}, {"host", url->host_text()},
        {"hostname", url->hostname()}, {"port", url->port_text()},  {"pathname", url->pathname()},
        {"search", url->search()},     {"hash", url->hash()},
    };
    std::string diff;
    for (const auto& [key, value] : got) {
        // Only keys present in the entry are compared, so entries that specify just some
        // components still work.
        if (!entry.contains(key))
            continue;
        std::string want = entry.at(key).get<std::string>();
        if (value != want)
            diff += std::string(key) + ": got \"" + value + "\", want \"" + want + "\"; ";
    }
    return diff;
}

TEST(UrlConformance, EveryEntryOfTheDataMatches) {
    const json data = url_test::load_url_test_data(NUVOL_SOURCE_DIR);
    int passed = 0, failed = 0;
    std::vector<std::string> failures;
    for (const json& entry : data) {
        // Non-object elements are skipped without being counted as passed or failed.
        if (!entry.is_object())
            continue;  // comments between the entries
        std::string diff = check_entry(entry);
        if (diff.empty()) {
            ++passed;
        } else {
            ++failed;
            std::string base = entry.contains("base") && entry.at("base").is_string()
                                   ? entry.at("base").get<std::string>()
                                   : "(none)";
            failures.push_back(entry.at("input").dump() + " base " + base + ": " + diff);
        }
    }
    // Prints the totals, then raises one test failure per mismatching entry, so all mismatches
    // show at once.
    std::cout << "urltestdata: " << passed << " passed, " << failed << " failed" << std::endl;
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    // Guards against a data file that loaded but held no usable entries.
    EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace nuvol
