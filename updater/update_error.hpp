#pragma once
// The one failure value of the update road. Each kind has a fixed text or
// shows the text of the failure it wraps (and only that: never its cause).
#include <string>
#include <string_view>
#include <vector>

namespace nuvol {

// The text between double quotes, a double quote or backslash inside preceded
// by a backslash: how failure texts quote keys and paths.
std::string quoted_text(std::string_view text);

enum class UpdateErrorKind {
    no_endpoints,              // "Updater does not have any endpoints set."
    no_extract_folder,         // "Failed to determine updater package extract path."
    url_failure,               // the URL parser's text
    http_failure,              // the HTTP client's text
    json_failure,              // the JSON reader's text
    no_release,                // "Could not fetch a valid release JSON from the remote"
    platforms_missing,         // none of the tried platform keys in "platforms"
    platform_missing,          // the one asked-for platform key not in "platforms"
    download_refused,          // the download's status is outside 200 to 299
    base64_failure,            // the base64 decoder's text
    signature_not_text,        // a decoded key or signature is not UTF-8 text
    signature_failure,         // the minisign verifier's text
    signed_version_mismatch,   // the signature names another version
    signed_version_missing,    // the signature names no version, which is required
    unknown_package_format,    // "invalid updater binary format"
    archive_failure,           // the ZIP reader's text
    installer_not_in_archive,  // "binary for the current target not found in the archive"
    io_failure,                // an I/O failure's text
    insecure_endpoint,         // an endpoint without https
};

class UpdateError {
  public:
    UpdateErrorKind kind = UpdateErrorKind::no_release;

    static UpdateError no_endpoints() { return UpdateError(UpdateErrorKind::no_endpoints); }
    static UpdateError no_extract_folder() {
        return UpdateError(UpdateErrorKind::no_extract_folder);
    }
    static UpdateError no_release() { return UpdateError(UpdateErrorKind::no_release); }
    static UpdateError unknown_package_format() {
        return UpdateError(UpdateErrorKind::unknown_package_format);
    }
    static UpdateError installer_not_in_archive() {
        return UpdateError(UpdateErrorKind::installer_not_in_archive);
    }
    static UpdateError signed_version_missing() {
        return UpdateError(UpdateErrorKind::signed_version_missing);
    }
    static UpdateError insecure_endpoint() {
        return UpdateError(UpdateErrorKind::insecure_endpoint);
    }

    // Kinds that wrap another component's failure: its text, nothing added.
    // Valid for url_failure, http_failure, json_failure, base64_failure,
    // signature_failure, archive_failure and io_failure.
    static UpdateError wrapping(UpdateErrorKind kind, std::string wrapped_text);
    static UpdateError url_failure(std::string text) {
        return wrapping(UpdateErrorKind::url_failure, std::move(text));
    }
    static UpdateError http_failure(std::string text) {
        return wrapping(UpdateErrorKind::http_failure, std::move(text));
    }
    static UpdateError json_failure(std::string text) {
        return wrapping(UpdateErrorKind::json_failure, std::move(text));
    }
    static UpdateError base64_failure(std::string text) {
        return wrapping(UpdateErrorKind::base64_failure, std::move(text));
    }
    static UpdateError signature_failure(std::string text) {
        return wrapping(UpdateErrorKind::signature_failure, std::move(text));
    }
    static UpdateError archive_failure(std::string text) {
        return wrapping(UpdateErrorKind::archive_failure, std::move(text));
    }
    static UpdateError io_failure(std::string text) {
        return wrapping(UpdateErrorKind::io_failure, std::move(text));
    }

    // The platform keys tried, in the order tried.
    static UpdateError platforms_missing(std::vector<std::string> keys);
    static UpdateError platform_missing(std::string key);
    // The download answer's status code.
    static UpdateError download_refused(long status);
    // The base64 text whose decoded bytes are not UTF-8 text.
    static UpdateError signature_not_text(std::string base64_text);
    // The version the signature names, and the offered version.
    static UpdateError signed_version_mismatch(std::string signed_version,
                                               std::string offered_version);

    // The failure's text as UTF-8, without a line feed at its end.
    std::string text() const;

  private:
    explicit UpdateError(UpdateErrorKind k) : kind(k) {}

    std::string detail_;             // wrapped text, key, base64 text, signed version
    std::string second_;             // offered version
    std::vector<std::string> keys_;  // platforms_missing
    long status_ = 0;                // download_refused
};

// Short spellings used by the signature check.
inline UpdateError base64_error(std::string text) {
    return UpdateError::base64_failure(std::move(text));
}
inline UpdateError signature_error(std::string text) {
    return UpdateError::signature_failure(std::move(text));
}
inline UpdateError signature_not_text_error(std::string base64_text) {
    return UpdateError::signature_not_text(std::move(base64_text));
}
inline UpdateError signed_version_missing_error() {
    return UpdateError::signed_version_missing();
}
inline UpdateError signed_version_mismatch_error(std::string signed_version,
                                                 std::string offered_version) {
    return UpdateError::signed_version_mismatch(std::move(signed_version),
                                                std::move(offered_version));
}

}  // namespace nuvol
