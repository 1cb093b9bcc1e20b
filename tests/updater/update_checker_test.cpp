/*
 * Tests how an UpdateChecker is built from updater settings and program inputs, and how build
 * markers map to bundle types. The helper service configures an UpdaterService from JSON and fails
 * the test if configure reports an error. The helper inputs supplies fixed arguments, version,
 * product name, program path and build marker. The tests compare the checker's fields with those
 * inputs, check the exact failure texts and their order, and then build the checker from a running
 * application.
 */
#include "updater/update_checker.hpp"

#include <gtest/gtest.h>

#include "fake/fake_backend.hpp"
#include "updater/release_manifest.hpp"
#include "updater/updater_service.hpp"

namespace nuvol {
namespace {

using nlohmann::json;

// A full marker is the fixed prefix followed by the bundle code.
std::string marker(std::string_view code) {
    return std::string(build_marker_prefix) + std::string(code);
}

TEST(BuildMarker, EveryCodeAndTheUnknown) {
    // With a 24-byte prefix, a three-letter code gives 27 bytes; the "NSSX" case (28 bytes) and
    // the lowercase "nss" case show that only an exact, case-sensitive match is accepted.
    EXPECT_EQ(build_marker_prefix.size(), 24u);
    const std::pair<std::string, std::string_view> cases[] = {
        {marker("DEB"), "deb"},
        {marker("RPM"), "rpm"},
        {marker("APP"), "appimage"},
        {marker("MSI"), "msi"},
        {marker("NSS"), "nsis"},
        {marker("EXE"), "unknown"},
        {marker("nss"), "unknown"},
        {marker(""), "unknown"},                     // this Linux product build: no code
        {marker("NSSX"), "unknown"},                 // 28 bytes
        {"x" + marker("NSS").substr(1), "unknown"},  // another prefix
    };
    // The marker text is streamed into the failure message so that a failing case can be
    // identified.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(bundle_type_from_marker(text), expected) << text;
    // The tests' build settings carry the code "NSS".
    EXPECT_EQ(bundle_type_from_marker(build_marker()), "nsis");
}

UpdaterService service(const json& entry) {
    UpdaterService s;
    auto status = s.configure(entry);
    // gtest evaluates the streamed error text only when the check fails, so error() is never read
    // on success. s is returned in either case.
    EXPECT_TRUE(status.has_value()) << status.error().text;
    return s;
}

CheckerInputs inputs() {
    CheckerInputs in;
    in.arguments = {"/opt/nuvol/nuvol", "--flag"};
    in.version = parse_semver("0.1.4").value();
    in.product_name = "Nuvol";
    in.program_path = std::string("/opt/nuvol/nuvol");
    // The tests' build marker carries the code "NSS", so bundle_type is expected to be "nsis".
    in.marker = build_marker();
    return in;
}

std::string failure(const Expected<UpdateChecker, UpdateError>& c) {
    // Gives "ok" on success, so a wrongly successful build shows up as a text mismatch.
    return c ? "ok" : c.error().text();
}

TEST(UpdateChecker, TakesItsValuesFromTheSettingsAndTheProgram) {
    bool cleaned = false;
    CheckerInputs in = inputs();
    in.before_exit = [&] { cleaned = true; };
    auto c = build_update_checker(
        service({{"endpoints", {"https://a.example/x"}}, {"pubkey", "k"}}), in);
    ASSERT_TRUE(c.has_value()) << c.error().text();
    EXPECT_EQ(c->endpoints.size(), 1u);
    EXPECT_EQ(c->current_version.to_string(), "0.1.4");
    EXPECT_EQ(c->target_os, "linux");
    EXPECT_EQ(c->target_arch, "x86_64");
    EXPECT_EQ(c->bundle_type, "nsis");
    EXPECT_EQ(c->pubkey, "k");
    // Without a "windows" section the install mode defaults to passive and there are no installer
    // arguments.
    EXPECT_EQ(c->install_mode, InstallMode::passive);
    EXPECT_TRUE(c->installer_args.empty());
    EXPECT_EQ(c->program_arguments, in.arguments);
    EXPECT_TRUE(c->relaunch);
    EXPECT_FALSE(c->offer_test);
    EXPECT_TRUE(c->http_options.headers.empty());
    EXPECT_FALSE(c->http_options.proxy || c->http_options.timeout ||
                 c->http_options.proxy_disabled);
    // The extract folder is the parent of program_path "/opt/nuvol/nuvol".
    EXPECT_EQ(c->extract_folder, "/opt/nuvol");
    ASSERT_TRUE(c->before_exit);
    // Calling the copied callback proves that the checker keeps the one passed in the inputs.
    c->before_exit();
    EXPECT_TRUE(cleaned);

    auto downgrades = build_update_checker(
        service(
            {{"endpoints", {"https://a.example/x"}}, {"pubkey", "k"}, {"allowDowngrades", true}}),
        in);
    ASSERT_TRUE(downgrades.has_value());
    // allowDowngrades is what turns on offer_test.
    EXPECT_TRUE(downgrades->offer_test);
}

TEST(UpdateChecker, Failures) {
    const json settings = {{"endpoints", {"https://a.example/x"}}, {"pubkey", "k"}};
    CheckerInputs no_path = inputs();
    // A failure to find the program's path is passed on with its text unchanged.
    no_path.program_path = unexpected(std::string("No such file or directory (os error 2)"));
    CheckerInputs bare_name = inputs();
    // A bare name has no parent folder, so no extract folder can be derived.
    bare_name.program_path = std::string("nuvol");
    EXPECT_EQ(failure(build_update_checker(service({{"pubkey", "k"}}), inputs())),
              "Updater does not have any endpoints set.");
    // The endpoints are looked at before the program's path.
    EXPECT_EQ(failure(build_update_checker(service({{"pubkey", "k"}}), no_path)),
              "Updater does not have any endpoints set.");
    EXPECT_EQ(failure(build_update_checker(service(settings), no_path)),
              "No such file or directory (os error 2)");
    EXPECT_EQ(failure(build_update_checker(service(settings), bare_name)),
              "Failed to determine updater package extract path.");
}

TEST(UpdateChecker, MadeFromTheRunningApplication) {
    AppContext context;
    context.package_identity.name = "Nuvol";
    // The build metadata "+5" must survive into current_version.
    context.package_identity.version = parse_semver("0.1.4+5").value();
    context.config.plugin_settings["updater"] = {{"endpoints", {"https://a.example/x"}},
                                                 {"pubkey", "k"}};
    ApplicationHandle app = build_application(AppBuilder(std::make_unique<FakeBackend>()),
                                              std::move(context), {{"prog", "-x"}});
    ASSERT_TRUE(app.add_service(std::make_shared<UpdaterService>()).has_value());
    auto c = make_update_checker(app);
    ASSERT_TRUE(c.has_value()) << c.error().text();
    EXPECT_EQ(c->current_version.to_string(), "0.1.4+5");
    EXPECT_EQ(c->product_name, "Nuvol");
    EXPECT_EQ(c->program_arguments, (std::vector<std::string>{"prog", "-x"}));
    // The path comes from the real running executable, so only non-emptiness is checked.
    EXPECT_FALSE(c->extract_folder.empty());
}

}  // namespace
}  // namespace nuvol
