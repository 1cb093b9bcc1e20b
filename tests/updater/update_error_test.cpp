/*
 * Checks the text of each kind of UpdateError against exact strings. Wrapped URL, HTTP, JSON and
 * I/O failures keep their own text. platforms_missing lists the names in brackets, quoting each
 * name and escaping quotes and backslashes. download_refused adds the reason phrase, or "<unknown
 * status code>" for a code such as 599.
 */
#include "updater/update_error.hpp"

#include <gtest/gtest.h>

#include "platform/http/http_client.hpp"

namespace nuvol {
namespace {

TEST(UpdateError, TextsOfEveryKind) {
    // Supplies a realistic HTTP "send" failure text to be wrapped by http_failure.
    HttpError sending{HttpErrorKind::send, "https://a.example/latest.json"};
    // In the second platforms_missing case, the name a"b\c is shown as "a\"b\\c".
    const std::pair<UpdateError, std::string> cases[] = {
        {UpdateError::no_endpoints(), "Updater does not have any endpoints set."},
        {UpdateError::no_extract_folder(), "Failed to determine updater package extract path."},
        {UpdateError::no_release(), "Could not fetch a valid release JSON from the remote"},
        {UpdateError::url_failure("empty host"), "empty host"},
        // A wrapped failure shows its own text, nothing added.
        {UpdateError::http_failure(sending.text()),
         "error sending request for url (https://a.example/latest.json)"},
        {UpdateError::json_failure("missing field `version`"), "missing field `version`"},
        {UpdateError::platforms_missing({"windows-x86_64-nsis", "windows-x86_64"}),
         "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
         "found in the response `platforms` object"},
        {UpdateError::platforms_missing({"a\"b\\c"}),
         "None of the fallback platforms `[\"a\\\"b\\\\c\"]` were found in the response "
         "`platforms` object"},
        {UpdateError::platform_missing("linux-x86_64"),
         "the platform `linux-x86_64` was not found in the response `platforms` object"},
        {UpdateError::download_refused(404),
         "`Download request failed with status: 404 Not Found`"},
        {UpdateError::download_refused(599),
         "`Download request failed with status: 599 <unknown status code>`"},
        {UpdateError::signed_version_mismatch("1.0.0", "1.0.1"),
         "The update was signed for version 1.0.0 but the update endpoint announced version "
         "1.0.1. The endpoint response may have been tampered with to force installing a "
         "different release."},
        {UpdateError::signed_version_missing(),
         "The update signature does not specify the version it was signed for, which "
         "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
         "`requireSignedVersion`."},
        {UpdateError::unknown_package_format(), "invalid updater binary format"},
        {UpdateError::installer_not_in_archive(),
         "binary for the current target not found in the archive"},
        {UpdateError::io_failure("No such file or directory (os error 2)"),
         "No such file or directory (os error 2)"},
        {UpdateError::insecure_endpoint(),
         "The configured updater endpoint must use a secure protocol like `https`."},
    };
    // Each entry pairs an error with its full expected text, so any added or missing word fails.
    for (const auto& [error, expected] : cases)
        EXPECT_EQ(error.text(), expected);
    // Only the fixed opening is compared; the text after it is not pinned by this test.
    EXPECT_TRUE(UpdateError::signature_not_text("AAA=").text().starts_with(
        "The signature AAA= could not be decoded, please check if it is a valid base64 string. "));
}

}  // namespace
}  // namespace nuvol
