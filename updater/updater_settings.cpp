/*
 * Turns the JSON "updater" entry into UpdaterSettings, or into a one-line reason when any part is
 * wrong. Each reader fills one field and returns a Step, where a default-constructed Step means
 * success. A small Field table per object maps both spellings of a key to one slot, and its seen
 * flags catch duplicates and the missing pubkey. Unknown keys are skipped. Once every key is read,
 * the pubkey presence check and the https check on endpoints run last.
 */
#include "updater/updater_settings.hpp"

#include "updater/json_read.hpp"
#include "updater/update_error.hpp"

namespace nuvol {

namespace {

using nlohmann::json;
using Reason = Unexpected<std::string>;
using Step = Expected<void, std::string>;

Reason reason(std::string text) {
    return unexpected(std::move(text));
}

// A key under its own name or its kebab-case alias; each field once.
struct Field {
    std::string_view name;
    std::string_view alias;  // empty: none
    // Set by match on the first hit. Each table is a local array, so the flags start false on
    // every call.
    bool seen = false;
};

// Finds the field `key` names. A second appearance, in either spelling, is a
// duplicate.
Expected<Field*, std::string> match(std::span<Field> fields, std::string_view key) {
    // Example: "install-mode" matches fields[0] through its alias. A later "installMode" then
    // fails as duplicate `installMode`, which always uses the main name.
    for (Field& f : fields) {
        if (key == f.name || (!f.alias.empty() && key == f.alias)) {
            if (f.seen)
                return reason("duplicate field `" + std::string(f.name) + "`");
            f.seen = true;
            return &f;
        }
    }
    // A null pointer inside a success means the key is unknown; both callers skip it rather than
    // reject it.
    return nullptr;
}

Step read_flag(const json& value, bool& out) {
    if (!value.is_boolean())
        return reason(invalid_type_text(value, "a boolean"));
    out = value.get<bool>();
    return {};
}

Step read_string_list(const json& value, std::vector<std::string>& out) {
    if (!value.is_array())
        return reason(invalid_type_text(value, "a sequence"));
    // Clearing first means the vector holds only this array's items. On a bad item it keeps those
    // read so far, but every caller discards the whole result on error.
    out.clear();
    for (const auto& item : value) {
        if (!item.is_string())
            return reason(invalid_type_text(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return {};
}

Step read_endpoints(const json& value, std::vector<Url>& out) {
    if (!value.is_array())
        return reason(invalid_type_text(value, "a sequence"));
    out.clear();
    for (const auto& item : value) {
        if (!item.is_string())
            return reason(invalid_type_text(item, "a string"));
        auto url = parse_url(item.get<std::string>());
        if (!url)
            return reason(std::string(url_error_text(url.error())));
        out.push_back(std::move(url).value());
    }
    return {};
}

Step read_install_mode(const json& value, InstallMode& out) {
    if (!value.is_string())
        return reason(invalid_type_text(value, "a string"));
    // get_ref avoids a copy and cannot throw here, since is_string was checked. Matching is
    // case-sensitive, so "Quiet" fails.
    const std::string& name = value.get_ref<const std::string&>();
    if (name == "basicUi")
        out = InstallMode::basic_ui;
    else if (name == "quiet")
        out = InstallMode::quiet;
    else if (name == "passive")
        out = InstallMode::passive;
    else
        return reason("unknown variant `" + name +
                      "`, expected one of `basicUi`, `quiet`, `passive`");
    return {};
}

Step read_windows(const json& value, std::optional<WindowsUpdaterSettings>& out) {
    // An explicit null and an absent key both leave the optional empty.
    if (value.is_null()) {
        out.reset();
        return {};
    }
    if (!value.is_object())
        return reason(invalid_type_text(value, "struct WindowsConfig"));
    Field fields[] = {{"installMode", "install-mode"}, {"installerArgs", "installer-args"}};
    // Built apart and moved into out only after all keys succeed. An absent installMode keeps the
    // passive default.
    WindowsUpdaterSettings windows;
    for (const auto& [key, item] : value.items()) {
        auto field = match(fields, key);
        if (!field)
            return reason(std::move(field).error());
        if (!*field)
            continue;
        // The table has two entries, so any match other than fields[0] is installerArgs.
        Step step = *field == &fields[0] ? read_install_mode(item, windows.install_mode)
                                         : read_string_list(item, windows.installer_args);
        if (!step)
            return step;
    }
    out = std::move(windows);
    return {};
}

}  // namespace

Expected<UpdaterSettings, std::string> read_updater_settings(const json& entry) {
    if (!entry.is_object())
        return reason(invalid_type_text(entry, "struct UpdaterConfig"));
    // The order must match the fields table below, because the switch indexes by pointer
    // difference; reordering one without the other sends values to the wrong reader.
    enum { endpoints, pubkey, windows, insecure, certs, hostnames, signed_version, downgrades };
    Field fields[] = {
        {"endpoints", ""},
        {"pubkey", ""},
        {"windows", ""},
        {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
        {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
        {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
        {"requireSignedVersion", "require-signed-version"},
        {"allowDowngrades", "allow-downgrades"},
    };
    UpdaterSettings settings;
    // Keys in ascending byte order (the object's own order).
    for (const auto& [key, value] : entry.items()) {
        auto field = match(fields, key);
        if (!field)
            return reason(std::move(field).error());
        if (!*field)
            continue;
        // Default-constructed as success, so the pubkey case, which returns its own error and sets
        // no step, passes the check below.
        Step step;
        switch (*field - fields) {
            case endpoints:
                step = read_endpoints(value, settings.endpoints);
                break;
            case pubkey:
                if (!value.is_string())
                    return reason(invalid_type_text(value, "a string"));
                settings.pubkey = value.get<std::string>();
                break;
            case windows:
                step = read_windows(value, settings.windows);
                break;
            case insecure:
                step = read_flag(value, settings.dangerous_insecure_transport_protocol);
                break;
            case certs:
                step = read_flag(value, settings.dangerous_accept_invalid_certs);
                break;
            case hostnames:
                step = read_flag(value, settings.dangerous_accept_invalid_hostnames);
                break;
            case signed_version:
                step = read_flag(value, settings.require_signed_version);
                break;
            case downgrades:
                step = read_flag(value, settings.allow_downgrades);
                break;
        }
        if (!step)
            return reason(std::move(step).error());
    }
    // Checked after the loop because keys arrive in object order. Example: an entry holding only
    // valid endpoints still fails here.
    if (!fields[pubkey].seen)
        return reason("missing field `pubkey`");
    // Whatever the flags say, every endpoint must be https.
    for (const Url& url : settings.endpoints)
        if (url.scheme != "https")
            return reason(UpdateError::insecure_endpoint().text());
    return settings;
}

}  // namespace nuvol
