/*
 * Reads a release manifest from parsed JSON and turns it into an update offer.
 * read_release_manifest accepts an object or a six-element array and passes each recognised member
 * to ManifestReader::member, which stores it in the manifest under way. finish then checks the
 * required fields and parses pub_date. compare_release_versions orders versions by precedence and
 * then by build metadata. offer_from_manifest uses it, or the checker's own test, to decide on an
 * offer, then picks the platform entry for the checker's target.
 */
#include "updater/release_manifest.hpp"

#include "updater/json_read.hpp"
#include "updater/update_checker.hpp"

namespace nuvol {

namespace {

using nlohmann::json;
using ReadError = Unexpected<UpdateError>;

// Every reading failure in this file is reported as a JSON failure carrying this text.
ReadError failure(std::string text) {
    return unexpected(UpdateError::json_failure(std::move(text)));
}

Expected<std::string, UpdateError> read_string(const json& value) {
    if (!value.is_string())
        return failure(invalid_type_text(value, "a string"));
    return value.get<std::string>();
}

Expected<Url, UpdateError> read_url(const json& value) {
    auto text = read_string(value);
    if (!text)
        return unexpected(std::move(text).error());
    auto url = parse_url(*text);
    // A string that parse_url refuses gives that parser's error text.
    if (!url)
        return failure(std::string(url_error_text(url.error())));
    return std::move(url).value();
}

// All leading lower-case "v" characters go; the rest must be a version.
Expected<SemVer, UpdateError> read_version(const json& value) {
    auto text = read_string(value);
    if (!text)
        return unexpected(std::move(text).error());
    std::string_view rest = *text;
    while (!rest.empty() && rest.front() == 'v')
        rest.remove_prefix(1);
    // A text of v's only leaves an empty string for the parser.
    auto version = parse_semver(rest);
    if (!version)
        return failure(std::move(version).error());
    return std::move(version).value();
}

// An entry is a two-element array [url, signature] or an object with url and signature members;
// both fields are required in either form.
Expected<PlatformEntry, UpdateError> read_platform_entry(const json& value) {
    std::optional<Url> url;
    std::optional<std::string> signature;
    auto take_url = [&](const json& v) -> Expected<void, UpdateError> {
        auto u = read_url(v);
        if (!u)
            return unexpected(std::move(u).error());
        url = std::move(*u);
        return {};
    };
    auto take_signature = [&](const json& v) -> Expected<void, UpdateError> {
        auto s = read_string(v);
        if (!s)
            return unexpected(std::move(s).error());
        signature = std::move(*s);
        return {};
    };
    if (value.is_array()) {
        if (value.size() != 2)
            return failure(
                invalid_length_text(value.size(), "struct PlatformEntry with 2 elements"));
        if (auto r = take_url(value[0]); !r)
            return unexpected(std::move(r).error());
        if (auto r = take_signature(value[1]); !r)
            return unexpected(std::move(r).error());
    } else if (value.is_object()) {
        // Members in ascending byte order of their names (the object's order).
        for (const auto& [name, member] : value.items()) {
            // Members with other names leave r as constructed and are skipped without being read.
            Expected<void, UpdateError> r;
            if (name == "url")
                r = take_url(member);
            else if (name == "signature")
                r = take_signature(member);
            if (!r)
                return unexpected(std::move(r).error());
        }
    } else {
        return failure(invalid_type_text(value, "struct PlatformEntry"));
    }
    // A missing url is reported before a missing signature.
    if (!url)
        return failure("missing field `url`");
    if (!signature)
        return failure("missing field `signature`");
    return PlatformEntry{std::move(*url), std::move(*signature)};
}

// The reading of one recognised member into the manifest under way.
class ManifestReader {
  public:
    // "name" is read as the version too: whichever comes first sets it, and the other fails as a
    // duplicate. Example: {"name":"1.0.0","version":"1.0.0"} fails, since the object iterates
    // "name" first. A null version fails in read_string as a wrong type.
    Expected<void, UpdateError> member(std::string_view name, const json& value) {
        if (name == "version" || name == "name") {
            if (version_)
                return failure("duplicate field `version`");
            auto v = read_version(value);
            if (!v)
                return unexpected(std::move(v).error());
            version_ = std::move(*v);
        } else if (name == "notes") {
            if (value.is_null())
                return {};
            auto s = read_string(value);
            if (!s)
                return unexpected(std::move(s).error());
            manifest_.notes = std::move(*s);
        } else if (name == "pub_date") {
            if (value.is_null())
                return {};
            auto s = read_string(value);
            if (!s)
                return unexpected(std::move(s).error());
            pub_date_text_ = std::move(*s);
        } else if (name == "platforms") {
            // A null platforms counts as absent; otherwise the first entry that fails to read
            // fails the whole manifest.
            if (value.is_null())
                return {};
            if (!value.is_object())
                return failure(invalid_type_text(value, "a map"));
            std::map<std::string, PlatformEntry> platforms;
            for (const auto& [key, entry_value] : value.items()) {
                auto entry = read_platform_entry(entry_value);
                if (!entry)
                    return unexpected(std::move(entry).error());
                platforms.emplace(key, std::move(*entry));
            }
            manifest_.platforms = std::move(platforms);
        } else if (name == "url") {
            if (value.is_null())
                return {};
            auto u = read_url(value);
            if (!u)
                return unexpected(std::move(u).error());
            manifest_.url = std::move(*u);
        } else if (name == "signature") {
            if (value.is_null())
                return {};
            auto s = read_string(value);
            if (!s)
                return unexpected(std::move(s).error());
            manifest_.signature = std::move(*s);
        }
        return {};
    }

    // Only the version is required in every case; url and signature are required only without a
    // platforms map. pub_date is parsed here, after all members, so member errors come first.
    Expected<ReleaseManifest, UpdateError> finish() {
        if (!version_)
            return failure("missing field `version`");
        manifest_.version = std::move(*version_);
        if (pub_date_text_) {
            auto date = parse_rfc3339(*pub_date_text_);
            if (!date)
                return failure("invalid value for `pub_date`: " + date.error());
            manifest_.pub_date = *date;
        }
        if (!manifest_.platforms) {
            if (!manifest_.url)
                return failure("the `url` field was not set on the updater response");
            if (!manifest_.signature)
                return failure("the `signature` field was not set on the updater response");
        }
        return std::move(manifest_);
    }

  private:
    ReleaseManifest manifest_;
    // Kept apart from manifest_ so that a duplicate can be detected and finish can tell that none
    // was given.
    std::optional<SemVer> version_;
    // The raw date text, parsed only in finish.
    std::optional<std::string> pub_date_text_;
};

// Digits only.
bool is_numeric(std::string_view id) {
    if (id.empty())
        return false;
    for (char c : id)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Numeric identifiers compare by value: a longer text without leading zeros is larger, and equal
// lengths compare digit by digit. Equal values put the shorter original first. A numeric
// identifier sorts before an alphanumeric one, and two alphanumeric ones compare bytewise.
// Example: "9" sorts before "10".
std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
    bool na = is_numeric(a), nb = is_numeric(b);
    if (na && nb) {
        // For an all-zero text find_first_not_of gives npos; min clamps it, so "000" becomes empty
        // and compares as value zero.
        std::string_view va = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string_view vb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (va.size() != vb.size())
            return va.size() <=> vb.size();
        if (int c = va.compare(vb); c != 0)
            return c <=> 0;
        return a.size() <=> b.size();  // 1 below 01
    }
    if (na != nb)
        return na ? std::strong_ordering::less : std::strong_ordering::greater;
    int c = a.compare(b);
    return c <=> 0;
}

}  // namespace

Expected<ReleaseManifest, UpdateError> read_release_manifest(const json& value) {
    ManifestReader reader;
    if (value.is_array()) {
        // The array form gives the members by position in this order.
        static const char* const order[] = {"version",   "notes", "pub_date",
                                            "platforms", "url",   "signature"};
        if (value.size() != 6)
            return failure(
                invalid_length_text(value.size(), "struct RemoteRelease with 6 elements"));
        for (size_t i = 0; i < 6; ++i) {
            // A null version in this form is a wrong type, not a second field.
            if (auto r = reader.member(order[i], value[i]); !r)
                return unexpected(std::move(r).error());
        }
        return reader.finish();
    }
    if (!value.is_object())
        return failure(invalid_type_text(value, "struct RemoteRelease"));
    for (const auto& [name, member] : value.items()) {
        if (auto r = reader.member(name, member); !r)
            return unexpected(std::move(r).error());
    }
    return reader.finish();
}

// Equal precedence is split by build metadata: none sorts below some, identifiers compare in
// pairs, and a shorter list that is a prefix sorts first. Example: 1.0.0 < 1.0.0+1 < 1.0.0+1.a <
// 1.0.0+2.
std::strong_ordering compare_release_versions(const SemVer& a, const SemVer& b) {
    if (auto c = compare_precedence(a, b); c != 0)
        return c;
    if (a.build.empty() != b.build.empty())
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    for (size_t i = 0; i < a.build.size() && i < b.build.size(); ++i)
        if (auto c = compare_build_identifier(a.build[i], b.build[i]); c != 0)
            return c;
    return a.build.size() <=> b.build.size();
}

Expected<std::optional<UpdateOffer>, UpdateError> offer_from_manifest(
    const UpdateChecker& checker, const ReleaseManifest& manifest, json raw) {
    // A set offer_test decides alone; otherwise only a strictly newer version is offered.
    bool offered = checker.offer_test
                       ? checker.offer_test(checker.current_version, manifest)
                       : compare_release_versions(manifest.version, checker.current_version) > 0;
    if (!offered)
        return std::optional<UpdateOffer>();

    // Keys are tried in order: "os-arch-bundle" unless the bundle type is "unknown", then
    // "os-arch". Example: linux, x86_64 and deb give "linux-x86_64-deb", then "linux-x86_64".
    std::vector<std::string> keys;
    std::string base = checker.target_os + "-" + checker.target_arch;
    if (checker.bundle_type != "unknown")
        keys.push_back(base + "-" + checker.bundle_type);
    keys.push_back(base);

    const Url* url = nullptr;
    const std::string* signature = nullptr;
    // Without a platforms map, the top-level url and signature are taken at the first key; finish
    // requires both in that case.
    for (const auto& key : keys) {
        if (manifest.platforms) {
            auto found = manifest.platforms->find(key);
            if (found == manifest.platforms->end())
                continue;
            url = &found->second.url;
            signature = &found->second.signature;
        } else {
            url = &*manifest.url;
            signature = &*manifest.signature;
        }
        break;
    }
    // The error lists every key that was tried.
    if (!url)
        return unexpected(UpdateError::platforms_missing(std::move(keys)));

    // The offer takes copies of what the download and install steps need from the manifest and the
    // checker.
    UpdateOffer offer;
    offer.version = manifest.version.to_string();
    offer.current_version = checker.current_version.to_string();
    offer.download_url = *url;
    offer.signature = *signature;
    offer.notes = manifest.notes;
    offer.date = manifest.pub_date;
    offer.raw_json = std::move(raw);
    offer.http_options = checker.http_options;
    offer.pubkey = checker.pubkey;
    offer.require_signed_version = checker.require_signed_version;
    offer.product_name = checker.product_name;
    offer.bundle_type = checker.bundle_type;
    offer.install_mode = checker.install_mode;
    offer.installer_args = checker.installer_args;
    offer.program_arguments = checker.program_arguments;
    offer.relaunch = checker.relaunch;
    offer.before_exit = checker.before_exit;
    offer.extract_folder = checker.extract_folder;
    return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace nuvol
