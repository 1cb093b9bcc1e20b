// The whole update road of the program on the fake platform and fake system
// services (road/road_probe.cpp): a real HTTPS server, a key pair and
// signatures made by minisign at test time, the check, the download, the
// signature check and the hand-over to the installer, as far as the start of
// the installer and the end of the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/https_fixture.hpp"
#include "updater/base64_encode.hpp"

extern char** environ;

namespace nuvol {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FixtureServer;
using testing::read_text_file;
using testing::run_or_throw;
using testing::write_text_file;

using test::base64;

struct ProbeRun {
    int exit_code = -1;
    std::string stderr_text;
    std::optional<json> record;  // what the fake system saw, when the process ended through it
};

class UpdateRoad : public ::testing::Test {
  protected:
    testing::TrustTestCa trust;
    testing::TempDir dir;
    std::string package;

    UpdateRoad() {
        // An NSIS installer, as far as the hand-over can tell.
        package = "MZ";
        for (std::size_t i = 0; i < 300000; ++i)
            package.push_back(static_cast<char>((i * 7919 + i / 13) & 0xFF));
        write_text_file(dir.file("Nuvol-setup.exe"), package);
        for (const char* key : {"trusted", "other"})
            run_or_throw("minisign -G -W -p " + dir.file(key) + ".pub -s " + dir.file(key) +
                         ".sec");
    }

    // The base64 text of a minisign signature of the package.
    std::string signature(const std::string& key, const std::string& signed_version) {
        const std::string sig = dir.file(key + "-" + signed_version + ".minisig");
        run_or_throw("minisign -S -s " + dir.file(key) + ".sec -m " + dir.file("Nuvol-setup.exe") +
                     " -x " + sig + " -t 'timestamp:1700000000\tfile:Nuvol-setup.exe\tversion:" +
                     signed_version + "'");
        return base64(read_text_file(sig));
    }

    std::string public_key(const std::string& key) {
        return base64(read_text_file(dir.file(key) + ".pub"));
    }

    // Starts the probe as the program would be started: its own path, then
    // `arguments`.
    ProbeRun run_probe(const json& settings, const std::vector<std::string>& arguments) {
        const std::string temp = dir.file("temp");
        fs::remove_all(temp);
        fs::create_directory(temp);
        const std::string record = dir.file("record.json");
        const std::string errors = dir.file("stderr");
        fs::remove(record);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        env.push_back("NUVOL_ROAD_SETTINGS=" + settings.dump());
        env.push_back("NUVOL_FAKE_OS_TEMP=" + temp);
        env.push_back("NUVOL_FAKE_OS_RECORD=" + record);
        std::vector<std::string> args = {NUVOL_ROAD_PROBE};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        ProbeRun run;
        int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        if (rc != 0)
            return run;
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.stderr_text = read_text_file(errors);
        if (fs::exists(record))
            run.record = json::parse(read_text_file(record));
        return run;
    }
};

TEST_F(UpdateRoad, TheSignedOfferReachesTheInstallerWithTheProgramsArguments) {
    FixtureServer server;
    auto serve = [&](const std::string& sig) {
        // The build's own key ("linux-x86_64-nsis") wins over the one without
        // the bundle type; a "v" before the version is dropped.
        json manifest = {
            {"version", "v0.2.0"},
            {"notes", "fixes"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64-nsis", {{"url", server.url("/Nuvol-setup.exe")}, {"signature", sig}}},
              {"linux-x86_64", {{"url", server.url("/wrong.exe")}, {"signature", sig}}}}}};
        server.set_routes({{"/latest.json", {{"body", manifest.dump()}}},
                           {"/Nuvol-setup.exe", {{"body_file", dir.file("Nuvol-setup.exe")}}}});
    };
    const json settings = {{"endpoints", {server.url("/latest.json")}},
                           {"pubkey", public_key("trusted")},
                           {"windows", {{"installMode", "passive"}}}};
    const std::vector<std::string> arguments = {"--open", "My File.txt"};

    serve(signature("trusted", "0.2.0"));
    ProbeRun run = run_probe(settings, arguments);
    EXPECT_EQ(run.stderr_text, "");
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_TRUE(run.record.has_value()) << "the process did not end through the hand-over";

    // The package, whole, in a new folder named for the offered version.
    const std::string file = run.record->at("launched").at("file");
    const std::regex installer(
        std::regex_replace(dir.file("temp"), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        "/Nuvol-0\\.2\\.0-updater-[A-Za-z0-9]{6}/Nuvol-0\\.2\\.0-installer\\.exe");
    EXPECT_TRUE(std::regex_match(file, installer)) << file;
    EXPECT_TRUE(read_text_file(file) == package) << "the installer file differs from the package";
    // The program's arguments without its own path, for the installer to start it again.
    EXPECT_EQ(run.record->at("launched").at("parameters"),
              std::string("/P /UPDATE /R /ARGS --open \"My File.txt\""));
    const json events = run.record->at("events");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "windows closed 1 time(s)");  // before the start
    EXPECT_EQ(events[events.size() - 2], "launch");
    EXPECT_EQ(events[events.size() - 1], "exit 0");
    std::vector<std::string> asked;
    for (const auto& request : server.requests())
        asked.push_back(request.at("target"));
    EXPECT_EQ(asked, (std::vector<std::string>{"/latest.json", "/Nuvol-setup.exe"}));

    // Signed for another release, or by another key: nothing is written or started.
    struct Refusal {
        std::string key;
        std::string signed_version;
        std::string line;
    };
    const Refusal refusals[] = {
        {"trusted", "0.1.4",
         "Could not update Nuvol: The update was signed for version 0.1.4 but the update endpoint "
         "announced version 0.2.0. The endpoint response may have been tampered with to force "
         "installing a different release.\n"},
        {"other", "0.2.0",
         "Could not update Nuvol: The signature was created with a different key than the one "
         "provided\n"},
    };
    for (const auto& refusal : refusals) {
        serve(signature(refusal.key, refusal.signed_version));
        ProbeRun refused = run_probe(settings, arguments);
        EXPECT_EQ(refused.stderr_text, refusal.line);
        EXPECT_EQ(refused.exit_code, 3) << "the task did not come back";
        EXPECT_FALSE(refused.record.has_value());
        EXPECT_TRUE(fs::is_empty(dir.file("temp")));
    }
}

}  // namespace
}  // namespace nuvol
