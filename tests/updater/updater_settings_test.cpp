/*
 * Tests `read_updater_settings` on JSON entries, and `UpdaterService::configure` on top of it. A
 * table pairs each entry with either `ok` or the exact reason text. Further checks read back
 * parsed values and defaults. The last test confirms that `configure` wraps a refusal in plugin
 * and settings-entry prefixes, and that constructor `UpdaterOptions` override the pubkey and
 * append installer arguments.
 */
#include "updater/updater_settings.hpp"

#include <gtest/gtest.h>

#include "updater/updater_service.hpp"

namespace nuvol {
namespace {

using nlohmann::json;

const std::string kEndpoint = "https://releases.example/latest.json";

// The smallest valid entry: one https endpoint and a pubkey. Cases derive from it through `with`.
json base() {
    return {{"endpoints", {kEndpoint}}, {"pubkey", "a2V5"}};
}

// Takes `settings` by value, so each call returns a modified copy and calls can be nested to set
// several keys.
json with(json settings, const std::string& key, json value) {
    settings[key] = std::move(value);
    return settings;
}

// "ok" or the reason of the failure.
std::string reading(const json& entry) {
    // Collapses the result to one comparable string so the table can hold successes and failures
    // alike.
    auto settings = read_updater_settings(entry);
    return settings ? "ok" : settings.error();
}

TEST(UpdaterSettings, ReadingAcceptsOrRefuses) {
    // Expected for any `http` endpoint, even one listed after a valid https endpoint.
    const std::string insecure =
        "The configured updater endpoint must use a secure protocol like `https`.";
    struct Case {
        std::string name;
        json entry;
        std::string expected;
    };
    // The rules shown by these cases are as follows. Unknown keys such as `Endpoints` are ignored.
    // An empty pubkey and missing endpoints are accepted. `http` is refused even when
    // `dangerousInsecureTransportProtocol` is true. The scheme's case does not matter, and
    // template braces may appear in the path. A null `windows` counts as absent, but a null flag
    // is a type error. Install modes are case-sensitive. Each option has a camelCase and a
    // kebab-case spelling, and giving both is a duplicate error named after the camelCase
    // spelling.
    const Case cases[] = {
        {"as built", with(base(), "windows", {{"installMode", "passive"}}), "ok"},
        {"missing entry", nullptr, "invalid type: null, expected struct UpdaterConfig"},
        {"not an object", json::array(), "invalid type: sequence, expected struct UpdaterConfig"},
        {"no pubkey", {{"endpoints", {kEndpoint}}}, "missing field `pubkey`"},
        {"empty pubkey", with(base(), "pubkey", ""), "ok"},
        {"pubkey number", with(base(), "pubkey", 5),
         "invalid type: integer `5`, expected a string"},
        {"no endpoints", {{"pubkey", "k"}}, "ok"},
        {"Endpoints is another key", {{"Endpoints", "x"}, {"pubkey", "k"}}, "ok"},
        {"endpoints string", with(base(), "endpoints", kEndpoint),
         "invalid type: string \"" + kEndpoint + "\", expected a sequence"},
        {"endpoint number", with(base(), "endpoints", {1}),
         "invalid type: integer `1`, expected a string"},
        {"endpoint relative", with(base(), "endpoints", {"/latest.json"}),
         "relative URL without a base"},
        {"endpoint http", with(base(), "endpoints", {kEndpoint, "http://a.example/"}), insecure},
        {"http whatever the flag says",
         with(with(base(), "endpoints", {"http://a.example/"}),
              "dangerousInsecureTransportProtocol", true),
         insecure},
        {"scheme in capitals", with(base(), "endpoints", {"HTTPS://a.example/"}), "ok"},
        {"template in the path", with(base(), "endpoints", {"https://a.example/{{target}}/x"}),
         "ok"},
        {"flag as string", with(base(), "allowDowngrades", "true"),
         "invalid type: string \"true\", expected a boolean"},
        {"flag null", with(base(), "require-signed-version", nullptr),
         "invalid type: null, expected a boolean"},
        {"both spellings", with(with(base(), "allowDowngrades", true), "allow-downgrades", true),
         "duplicate field `allowDowngrades`"},
        {"every alias",
         with(with(with(with(with(base(), "dangerous-insecure-transport-protocol", false),
                             "dangerous-accept-invalid-certs", true),
                        "dangerous-accept-invalid-hostnames", true),
                   "require-signed-version", true),
              "allow-downgrades", true),
         "ok"},
        {"windows null", with(base(), "windows", nullptr), "ok"},
        {"windows string", with(base(), "windows", "passive"),
         "invalid type: string \"passive\", expected struct WindowsConfig"},
        {"install mode capital", with(base(), "windows", {{"installMode", "Passive"}}),
         "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
        {"install mode both spellings",
         with(base(), "windows", {{"installMode", "quiet"}, {"install-mode", "quiet"}}),
         "duplicate field `installMode`"},
        {"installer args both spellings",
         with(base(), "windows",
              {{"installerArgs", json::array()}, {"installer-args", json::array()}}),
         "duplicate field `installerArgs`"},
        {"installer arg number", with(base(), "windows", {{"installer-args", {"/S", 1}}}),
         "invalid type: integer `1`, expected a string"},
    };
    // The case name is attached to each mismatch so a failure shows which entry caused it.
    for (const auto& c : cases)
        EXPECT_EQ(reading(c.entry), c.expected) << c.name;
}

TEST(UpdaterSettings, ValuesAndDefaults) {
    auto plain = read_updater_settings(base());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->endpoints.size(), 1u);
    EXPECT_EQ(plain->endpoints[0].href(), kEndpoint);
    EXPECT_EQ(plain->pubkey, "a2V5");
    // Without a `windows` section the optional stays empty rather than holding defaults.
    EXPECT_FALSE(plain->windows);
    // All boolean flags default to false.
    EXPECT_FALSE(plain->allow_downgrades || plain->require_signed_version ||
                 plain->dangerous_accept_invalid_certs);

    json full = base();
    // Mixes camelCase and kebab-case spellings on purpose; each lands in the same field as its
    // other spelling.
    full["requireSignedVersion"] = true;
    full["allow-downgrades"] = true;
    full["windows"] = {{"install-mode", "basicUi"}, {"installerArgs", {"/D=C:\\x", "/S"}}};
    auto read = read_updater_settings(full);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->require_signed_version);
    EXPECT_TRUE(read->allow_downgrades);
    ASSERT_TRUE(read->windows);
    // The JSON variant `basicUi` maps to the enum value `basic_ui`.
    EXPECT_EQ(read->windows->install_mode, InstallMode::basic_ui);
    EXPECT_EQ(read->windows->installer_args, (std::vector<std::string>{"/D=C:\\x", "/S"}));
}

TEST(UpdaterService, ConfigureWrapsTheReasonAndAppliesItsOptions) {
    UpdaterService refused;
    auto status = refused.configure({{"endpoints", {"http://a.example/"}}, {"pubkey", "k"}});
    ASSERT_FALSE(status.has_value());
    // The reason is nested under two prefixes: the plugin name, then the settings entry being
    // deserialized.
    EXPECT_EQ(status.error().text,
              "failed to initialize plugin `updater`: error deserializing the settings entry "
              "`updater`: The configured updater endpoint must use a secure protocol like "
              "`https`.");

    UpdaterOptions options;
    options.pubkey = "b3ZlcnJpZGU=";
    options.installer_args = {"/extra"};
    UpdaterService with_windows(options);
    ASSERT_TRUE(with_windows.configure(with(base(), "windows", {{"installerArgs", {"/S"}}})));
    EXPECT_EQ(with_windows.settings().pubkey, "b3ZlcnJpZGU=");
    // Arguments from the settings come first, followed by those from the options.
    EXPECT_EQ(with_windows.settings().windows->installer_args,
              (std::vector<std::string>{"/S", "/extra"}));
    UpdaterService without_windows(options);
    ASSERT_TRUE(without_windows.configure(base()));
    // With no `windows` section, the option arguments have nothing to attach to, so `windows`
    // stays empty.
    EXPECT_FALSE(without_windows.settings().windows);  // the extra arguments are dropped
}

}  // namespace
}  // namespace nuvol
