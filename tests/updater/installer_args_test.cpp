/*
 * Tests how start arguments are quoted for an installer and the exact parameter string built from
 * an InstallerCommand. The quoting table fixes two forms byte for byte: the NSIS command-line
 * form, and the form placed inside an MSI property value. A round trip through
 * os::split_command_line checks that the NSIS form comes back as the same arguments. A second
 * table fixes the full parameters for each installer kind, mode and relaunch choice.
 */
#include "updater/installer_args.hpp"

#include <gtest/gtest.h>

#include "platform/os/os.hpp"

namespace nuvol {
namespace {

// One argument, its expected NSIS-quoted text, and its expected text inside an MSI property value.
struct QuoteRow {
    std::string argument;
    std::string nsis;
    std::string msi;
};

TEST(InstallerArgs, QuotingOfStartArguments) {
    // In the MSI rows, a space or quote makes the text wrapped in doubled quotes, and each inner
    // quote becomes four. For a dash-led argument holding '=', the wrap starts after the first
    // '='. So -k=a b=c gives -k=""a b=c"", while x=y z is wrapped whole. A tab alone causes no
    // wrap.
    const QuoteRow rows[] = {
        {R"(--path=C:\My Files\)", R"("--path=C:\My Files\\")", R"(--path=""C:\My Files\"")"},
        {"/x", R"("/x")", "/x"},
        {R"(a"b)", R"(a\"b)", R"(""a""""b"")"},
        {"", R"("")", R"("""")"},
        {"my file", R"("my file")", R"(""my file"")"},
        {"plain", "plain", "plain"},
        {R"(C:\dir\)", R"(C:\dir\)", R"(C:\dir\)"},
        {R"(a\"b)", R"(a\\\"b)", R"(""a\""""b"")"},
        {"tab\there", "\"tab\there\"", "tab\there"},
        {R"(say "hi" \)", R"("say \"hi\" \\")", R"(""say """"hi"""" \"")"},
        {"-k=a b=c", R"("-k=a b=c")", R"(-k=""a b=c"")"},
        {"x=y z", R"("x=y z")", R"(""x=y z"")"},
        {"-novalue x", R"("-novalue x")", R"(""-novalue x"")"},
        // Not valid text: NSIS keeps every byte, the property gets U+FFFD.
        {"a\xFF b", "\"a\xFF b\"", "\"\"a\xEF\xBF\xBD b\"\""},
        {"a\xFF", "a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const auto& row : rows) {
        // Prints the argument with any failing expectation, so the failing row can be told apart.
        SCOPED_TRACE(row.argument);
        EXPECT_EQ(quote_nsis_argument(row.argument), row.nsis);
        EXPECT_EQ(quote_msi_property_argument(row.argument), row.msi);
    }
}

TEST(InstallerArgs, NsisQuotingSurvivesTheWindowsCommandLineSplit) {
    const std::vector<std::string> arguments = {
        "",
        "plain",
        "two words",
        R"(C:\My Files\)",
        R"(C:\a\\)",
        R"(a"b)",
        R"(a\"b)",
        R"(a\\"b c)",
        "\"",
        "\\",
        "/flag",
        "tab\tin",
        R"("quoted\")",
    };
    // Only start_arguments is set, so the other fields keep their defaults; the expected split
    // shows these defaults give the same four flags as an NSIS passive relaunch.
    InstallerCommand command;
    command.start_arguments = arguments;
    // Every argument must come back unchanged, including the empty ones, bare quotes and trailing
    // backslashes, so the NSIS escaping has to match this splitter's rules exactly.
    auto split = os::split_command_line(installer_parameters(command));
    std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(split, expected);
}

// One InstallerCommand setup and the exact parameter string it must produce.
struct ParameterRow {
    InstallerKind kind;
    InstallMode mode;
    bool relaunch;
    std::vector<std::string> installer_args;
    std::vector<std::string> start_arguments;
    std::string expected;
};

TEST(InstallerArgs, ParametersForEveryKindModeAndRelaunch) {
    using K = InstallerKind;
    using M = InstallMode;
    const std::vector<std::string> none;
    const std::vector<std::string> open = {"--open", "My File.txt"};
    // The path already carries its quotes, and the MSI rows expect it after /i exactly as given.
    const std::string pkg = R"("C:\Temp\Nuvol-0.1.5-updater-k3ZqA9\Nuvol-0.1.5-installer.msi")";
    // NSIS rows show passive as /P, quiet as /S and basic_ui as no flag. /R /ARGS and the start
    // arguments appear only when relaunching, and installer_args follow unquoted, so an empty one
    // leaves a trailing space. MSI rows always give /i, a mode flag and /promptrestart, then
    // installer_args, then AUTOLAUNCHAPP and LAUNCHAPPARGS only when relaunching.
    const ParameterRow rows[] = {
        {K::nsis, M::passive, true, none, none, "/P /UPDATE /R /ARGS"},
        {K::nsis, M::passive, true, none, open, R"(/P /UPDATE /R /ARGS --open "My File.txt")"},
        {K::nsis, M::quiet, true, none, none, "/S /UPDATE /R /ARGS"},
        {K::nsis, M::basic_ui, true, none, open, R"(/UPDATE /ARGS --open "My File.txt")"},
        {K::nsis, M::passive, false, none, open, "/P /UPDATE"},
        {K::nsis, M::quiet, false, {"/NCRC"}, open, "/S /UPDATE /NCRC"},
        {K::nsis, M::basic_ui, false, none, none, "/UPDATE"},
        {K::nsis, M::passive, true, {"/D=C:\\x y", ""}, {"a"}, "/P /UPDATE /R /ARGS a /D=C:\\x y "},
        {K::msi, M::passive, true, none, none,
         "/i " + pkg + R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
        {K::msi, M::quiet, true, none, open,
         "/i " + pkg +
             R"( /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--open ""My File.txt""")"},
        {K::msi,
         M::basic_ui,
         true,
         {"A=1"},
         {"x"},
         "/i " + pkg + R"( /qb+ /promptrestart A=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS="x")"},
        {K::msi,
         M::basic_ui,
         false,
         {"TARGETDIR=x"},
         open,
         "/i " + pkg + " /qb+ /promptrestart TARGETDIR=x"},
        {K::msi, M::passive, false, none, none, "/i " + pkg + " /passive /promptrestart"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        InstallerCommand command;
        command.kind = row.kind;
        command.mode = row.mode;
        command.relaunch = row.relaunch;
        // NSIS expected texts never contain this path, so the NSIS parameters do not include the
        // package itself.
        command.package_path = row.kind == K::msi ? pkg : "C:\\x\\setup.exe";
        command.installer_args = row.installer_args;
        command.start_arguments = row.start_arguments;
        EXPECT_EQ(installer_parameters(command), row.expected);
    }
}

}  // namespace
}  // namespace nuvol
