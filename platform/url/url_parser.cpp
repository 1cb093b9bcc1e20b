// The URL parser: a state machine over the input's bytes. Every non-ASCII code
// point is only ever copied or percent-encoded byte by byte, so the machine can
// work on UTF-8 directly once the input is known to be well formed.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"
#include "platform/url/url_chars.hpp"
#include "platform/url/url_host.hpp"
#include "platform/url/url_input.hpp"

namespace nuvol {
namespace {

using namespace url_detail;

// One state per step of the WHATWG basic URL parser. run() handles one index per loop turn, and a
// state that wants the current byte read again by the next state decrements p_ first.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// at() yields this past the input's end. It cannot clash with a byte, because bytes are read as
// unsigned values 0..255.
constexpr int eof = -1;

// Special schemes and their default ports (0 for none).
int special_scheme_port(std::string_view scheme, bool& special) {
    special = true;
    switch (scheme.size()) {
        case 2:
            if (scheme == "ws")
                return 80;
            break;
        case 3:
            if (scheme == "wss")
                return 443;
            if (scheme == "ftp")
                return 21;
            break;
        case 4:
            if (scheme == "http")
                return 80;
            if (scheme == "file")
                return 0;
            break;
        case 5:
            if (scheme == "https")
                return 443;
            break;
        default:
            break;
    }
    special = false;
    return 0;
}

// Accepts both "C:" and "C|"; the normalized form accepts only "C:".
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// True for "c:" alone or followed by '/', '\', '?' or '#'. "c:x" is false and reads as an ordinary
// segment.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    if (s.size() == 2)
        return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// "%2e" in either case counts as a dot.
bool is_single_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// Accepts any mix of "." and "%2e", such as "..", ".%2e", "%2E." and "%2e%2e"; lengths 2, 4 and 6
// cover every form.
bool is_double_dot(std::string_view s) {
    switch (s.size()) {
        case 2:
            return s == "..";
        case 4:
            return (s[0] == '.' && is_single_dot(s.substr(1))) ||
                   (s[3] == '.' && is_single_dot(s.substr(0, 3)));
        case 6:
            return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
        default:
            return false;
    }
}

// Drops the last segment, but a file URL whose path is only a normalized drive letter keeps it, so
// ".." cannot climb above "C:". An empty path stays empty.
void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0])) {
        return;
    }
    if (!url.path.empty())
        url.path.pop_back();
}

// Bytes that end a run of ordinary characters in some states.
constexpr ByteSet authority_stops = make_set("@/?#\\", false);
// These sets let the authority, host, path and opaque-path states jump over a run of ordinary
// bytes in one step. host_stops holds the brackets so the host state sees each one.
constexpr ByteSet host_stops = make_set(":/?#[]\\", false);
constexpr ByteSet path_stops = make_set("/?#\\", false);
constexpr ByteSet opaque_path_stops = make_set("?# ", false);

// Builds url_ in place while p_ walks the cleaned input. run() moves url_ out, so each Parser is
// run once.
class Parser {
  public:
    Parser(std::string_view input, const Url* base) : in_(input), n_(input.size()), base_(base) {}

    Expected<Url, UrlError> run();

  private:
    int at(std::size_t i) const { return i < n_ ? static_cast<unsigned char>(in_[i]) : eof; }
    // Checks the byte after p_, not the byte at p_.
    bool remaining_starts_with(char c) const { return p_ + 1 < n_ && in_[p_ + 1] == c; }
    bool is_special_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
    // special_ and default_port_ follow every scheme change, including a scheme taken from the
    // base in the relative, file and no_scheme states.
    void set_scheme(std::string scheme) {
        url_.scheme = std::move(scheme);
        default_port_ = special_scheme_port(url_.scheme, special_);
    }
    // Called only where base_ is non-null.
    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }
    // The first index from `from` on whose byte is in `stops` (a backslash only
    // counts for special URLs), or the input's end.
    std::size_t next_stop(std::size_t from, const ByteSet& stops) const {
        while (from < n_) {
            char d = in_[from];
            if (in_set(stops, d) && (d != '\\' || special_))
                break;
            ++from;
        }
        return from;
    }
    void take_userinfo(std::size_t from, std::size_t to);
    Expected<void, UrlError> take_host(std::size_t from, std::size_t to);
    void end_path_segment(int c);

    // A view into parse_url's input or its local storage, both alive for the whole run.
    std::string_view in_;
    std::size_t n_;
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    std::size_t p_ = 0;
    bool special_ = false;
    // 0 means the scheme has no default port.
    int default_port_ = 0;
    std::string buffer_;
    // A later '@' shows that the earlier one belonged to the userinfo, so that '@' is re-added as
    // "%40".
    bool at_sign_seen_ = false;
    // Set by the first ':' in the userinfo; later colons go into the password percent-encoded.
    bool password_token_seen_ = false;
    // Makes a ':' inside "[...]" part of an IPv6 address rather than the start of a port.
    bool inside_brackets_ = false;
    std::size_t start_ = 0;  // where the authority, host or port text began
};

// Called at each '@' with the text since the previous one. Example "user:pa@ss@host": the first
// call gives username "user" and password "pa". The second call appends "%40" and "ss", so the
// password becomes "pa%40ss".
void Parser::take_userinfo(std::size_t from, std::size_t to) {
    if (at_sign_seen_)
        (password_token_seen_ ? url_.password : url_.username).append("%40");
    at_sign_seen_ = true;
    std::string_view text = in_.substr(from, to - from);
    if (!password_token_seen_) {
        std::size_t colon = text.find(':');
        append_encoded(url_.username, text.substr(0, colon), userinfo_set);
        if (colon == std::string_view::npos)
            return;
        password_token_seen_ = true;
        text.remove_prefix(colon + 1);
    }
    append_encoded(url_.password, text, userinfo_set);
}

// Non-special schemes get an opaque host; special ones get a domain or an address. On failure
// url_.host keeps its previous value.
Expected<void, UrlError> Parser::take_host(std::size_t from, std::size_t to) {
    auto host = url_detail::parse_host(in_.substr(from, to - from), !special_);
    if (!host)
        return unexpected(host.error());
    url_.host = std::move(*host);
    return {};
}

// Closes the segment held in buffer_ at stop byte c. ".." drops the previous segment and "." adds
// nothing, but when no slash follows, both leave an empty last segment so the path ends in "/".
// Example: "/a/b/.." gives ["a", ""], serialized "/a/". A first segment "C|" of a file URL becomes
// "C:".
void Parser::end_path_segment(int c) {
    bool slash = c == '/' || (special_ && c == '\\');
    if (is_double_dot(buffer_)) {
        shorten_path(url_);
        if (!slash)
            url_.path.emplace_back();
    } else if (is_single_dot(buffer_)) {
        if (!slash)
            url_.path.emplace_back();
    } else {
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
        }
        url_.path.push_back(std::move(buffer_));
    }
    buffer_.clear();
}

Expected<Url, UrlError> Parser::run() {
    // The loop runs to p_ == n_ so each state can react to the end. p_ is unsigned: decrementing
    // it at 0 wraps to the maximum, and the loop's ++p_ wraps it back to 0. The reprocessing steps
    // and the restart in the scheme state rely on this.
    for (; p_ <= n_; ++p_) {
        const int c = at(p_);
        switch (state_) {
            case State::scheme_start:
                // The first byte is not a letter, so there is no scheme, and the byte is
                // reprocessed as relative input.
                if (c != eof && is_ascii_alpha(static_cast<char>(c))) {
                    buffer_.push_back(ascii_lower(static_cast<char>(c)));
                    state_ = State::scheme;
                } else {
                    state_ = State::no_scheme;
                    --p_;
                }
                break;

            case State::scheme:
                if (c != eof &&
                    (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
                     c == '+' || c == '-' || c == '.')) {
                    buffer_.push_back(ascii_lower(static_cast<char>(c)));
                } else if (c == ':') {
                    set_scheme(std::move(buffer_));
                    buffer_.clear();
                    // "file" always goes to the file state, even when the base has another scheme.
                    if (url_.scheme == "file") {
                        state_ = State::file;
                    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
                        state_ = State::special_relative_or_authority;
                    } else if (special_) {
                        state_ = State::special_authority_slashes;
                    } else if (remaining_starts_with('/')) {
                        state_ = State::path_or_authority;
                        ++p_;
                    } else {
                        // Any other text, such as "mailto:x", gets an opaque path held in one
                        // element that starts empty.
                        url_.has_opaque_path = true;
                        url_.path.emplace_back();
                        state_ = State::opaque_path;
                    }
                } else {
                    // A byte that cannot belong to a scheme means the text was not a scheme, so
                    // parsing restarts from index 0 in no_scheme.
                    buffer_.clear();
                    state_ = State::no_scheme;
                    p_ = static_cast<std::size_t>(-1);
                }
                break;

            case State::no_scheme:
                // A base is required. With an opaque-path base only a bare fragment such as "#x"
                // is allowed; it keeps the base's path and query, and the fragment state reads
                // from the byte after '#'.
                if (base_ == nullptr)
                    return unexpected(UrlError::relative_url_without_base);
                if (base_->has_opaque_path && c != '#') {
                    return unexpected(UrlError::relative_url_with_cannot_be_a_base_base);
                }
                if (base_->has_opaque_path) {
                    set_scheme(base_->scheme);
                    url_.has_opaque_path = true;
                    url_.path = base_->path;
                    url_.query = base_->query;
                    url_.fragment.emplace();
                    state_ = State::fragment;
                } else {
                    // A file base keeps file-URL rules even for input without a scheme.
                    state_ = base_->scheme == "file" ? State::file : State::relative;
                    --p_;
                }
                break;

            case State::special_relative_or_authority:
                // "//" starts a new authority; anything else is resolved against the base.
                if (c == '/' && remaining_starts_with('/')) {
                    state_ = State::special_authority_ignore_slashes;
                    ++p_;
                } else {
                    state_ = State::relative;
                    --p_;
                }
                break;

            case State::path_or_authority:
                // A second '/' means the authority text starts right after it; otherwise the byte
                // is reprocessed as path.
                if (c == '/') {
                    state_ = State::authority;
                    start_ = p_ + 1;
                } else {
                    state_ = State::path;
                    --p_;
                }
                break;

            case State::relative:
                // base_ is non-null here, because both ways into this state check it.
                set_scheme(base_->scheme);
                if (is_special_slash(c)) {
                    state_ = State::relative_slash;
                } else {
                    copy_authority_from_base();
                    url_.path = base_->path;
                    url_.query = base_->query;
                    if (c == '?') {
                        url_.query.emplace();
                        state_ = State::query;
                    } else if (c == '#') {
                        url_.fragment.emplace();
                        state_ = State::fragment;
                    } else if (c != eof) {
                        url_.query.reset();
                        shorten_path(url_);
                        state_ = State::path;
                        --p_;
                    }
                }
                break;

            case State::relative_slash:
                // For special URLs a second '/' or '\' brings a new authority. A lone "/x" keeps
                // the base's authority and starts an absolute path, reprocessing the byte after
                // the slash.
                if (special_ && (c == '/' || c == '\\')) {
                    state_ = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state_ = State::authority;
                    start_ = p_ + 1;
                } else {
                    copy_authority_from_base();
                    state_ = State::path;
                    --p_;
                }
                break;

            // Consumes "//" when present, otherwise reprocesses the byte. The next state skips any
            // further slashes and backslashes, so "http:\\\\h" still reaches the host.
            case State::special_authority_slashes:
                if (c == '/' && remaining_starts_with('/')) {
                    ++p_;
                } else {
                    --p_;
                }
                state_ = State::special_authority_ignore_slashes;
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state_ = State::authority;
                    // start_ marks the first byte of the authority.
                    start_ = p_;
                    --p_;
                }
                break;

            case State::authority:
                // Each '@' closes a piece of userinfo text and moves start_ past it, so the host
                // begins after the last '@'.
                if (c == '@') {
                    take_userinfo(start_, p_);
                    start_ = p_ + 1;
                } else if (c == eof || c == '/' || c == '?' || c == '#' ||
                           (special_ && c == '\\')) {
                    if (at_sign_seen_ && p_ == start_)
                        return unexpected(UrlError::empty_host);
                    p_ = start_ - 1;
                    state_ = State::host;
                    inside_brackets_ = false;
                } else {
                    // Jumps to just before the next stop byte.
                    p_ = next_stop(p_ + 1, authority_stops) - 1;
                }
                break;

            case State::host:
                // A ':' outside brackets ends the host, so in "[::1]:80" only the last colon
                // starts the port. An empty host before that colon fails.
                if (c == ':' && !inside_brackets_) {
                    if (p_ == start_)
                        return unexpected(UrlError::empty_host);
                    if (auto r = take_host(start_, p_); !r)
                        return unexpected(r.error());
                    state_ = State::port;
                    start_ = p_ + 1;
                } else if (c == eof || c == '/' || c == '?' || c == '#' ||
                           (special_ && c == '\\')) {
                    // Special URLs need a host. A non-special one may end empty, which parse_host
                    // returns as Host::Kind::empty.
                    if (special_ && p_ == start_)
                        return unexpected(UrlError::empty_host);
                    if (auto r = take_host(start_, p_); !r)
                        return unexpected(r.error());
                    state_ = State::path_start;
                    --p_;
                } else if (c == '[') {
                    inside_brackets_ = true;
                } else if (c == ']') {
                    inside_brackets_ = false;
                } else {
                    p_ = next_stop(p_ + 1, host_stops) - 1;
                }
                break;

            case State::port:
                // Digits are only checked here; the value is computed once the port text ends.
                if (c != eof && is_ascii_digit(static_cast<char>(c))) {
                    break;
                } else if (c == eof || c == '/' || c == '?' || c == '#' ||
                           (special_ && c == '\\')) {
                    if (p_ != start_) {
                        std::uint32_t port = 0;
                        for (std::size_t i = start_; i < p_; ++i) {
                            port = port * 10 + static_cast<std::uint32_t>(in_[i] - '0');
                            if (port > 65535)
                                return unexpected(UrlError::invalid_port);
                        }
                        if (static_cast<int>(port) == default_port_ && default_port_ != 0) {
                            url_.port.reset();
                        } else {
                            url_.port = static_cast<std::uint16_t>(port);
                        }
                    }
                    state_ = State::path_start;
                    --p_;
                } else {
                    // Any other byte, as in "h:8a", fails.
                    return unexpected(UrlError::invalid_port);
                }
                break;

            case State::file:
                set_scheme("file");
                // The host starts empty; a file base may replace it below.
                url_.host.emplace();
                if (c == '/' || c == '\\') {
                    state_ = State::file_slash;
                } else if (base_ != nullptr && base_->scheme == "file") {
                    url_.host = base_->host;
                    url_.path = base_->path;
                    url_.query = base_->query;
                    if (c == '?') {
                        url_.query.emplace();
                        state_ = State::query;
                    } else if (c == '#') {
                        url_.fragment.emplace();
                        state_ = State::fragment;
                    } else if (c != eof) {
                        url_.query.reset();
                        if (!starts_with_windows_drive_letter(in_.substr(p_))) {
                            shorten_path(url_);
                        } else {
                            url_.path.clear();
                        }
                        state_ = State::path;
                        --p_;
                    }
                } else {
                    state_ = State::path;
                    --p_;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state_ = State::file_host;
                    start_ = p_ + 1;
                } else {
                    if (base_ != nullptr && base_->scheme == "file") {
                        url_.host = base_->host;
                        if (!starts_with_windows_drive_letter(in_.substr(p_)) &&
                            !base_->path.empty() &&
                            is_normalized_windows_drive_letter(base_->path[0])) {
                            url_.path.push_back(base_->path[0]);
                        }
                    }
                    state_ = State::path;
                    --p_;
                }
                break;

            case State::file_host:
                if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    // The host text ends at the first stop byte. A drive letter such as "C:" there
                    // is not a host and is preloaded into buffer_ as the first path segment.
                    std::string_view text = in_.substr(start_, p_ - start_);
                    // p_ steps back so the next state sees the stop byte, which is why take_host
                    // below ends at p_ + 1.
                    --p_;
                    if (is_windows_drive_letter(text)) {
                        buffer_.assign(text);
                        state_ = State::path;
                    } else if (text.empty()) {
                        url_.host.emplace();
                        state_ = State::path_start;
                    } else {
                        if (auto r = take_host(start_, p_ + 1); !r)
                            return unexpected(r.error());
                        // "localhost" becomes the empty host.
                        if (url_.host->kind == Host::Kind::domain &&
                            url_.host->text == "localhost") {
                            url_.host.emplace();
                        }
                        state_ = State::path_start;
                    }
                }
                break;

            case State::path_start:
                // Special URLs swallow one '/' or '\'. In a non-special URL, '?' or '#' starts the
                // query or fragment with an empty path, and the end of input does nothing.
                if (special_) {
                    state_ = State::path;
                    if (c != '/' && c != '\\')
                        --p_;
                } else if (c == '?') {
                    url_.query.emplace();
                    state_ = State::query;
                } else if (c == '#') {
                    url_.fragment.emplace();
                    state_ = State::fragment;
                } else if (c != eof) {
                    state_ = State::path;
                    if (c != '/')
                        --p_;
                }
                break;

            case State::path:
                // A stop byte closes the current segment, and the end of input closes the last
                // one.
                if (c == eof || c == '/' || (special_ && c == '\\') || c == '?' || c == '#') {
                    end_path_segment(c);
                    if (c == '?') {
                        url_.query.emplace();
                        state_ = State::query;
                    } else if (c == '#') {
                        url_.fragment.emplace();
                        state_ = State::fragment;
                    }
                } else {
                    // The run up to the next stop is percent-encoded with path_set in one step. p_
                    // lands just before the stop so the next turn handles it.
                    std::size_t end = next_stop(p_ + 1, path_stops);
                    append_encoded(buffer_, in_.substr(p_, end - p_), path_set);
                    p_ = end - 1;
                }
                break;

            case State::opaque_path:
                if (c == '?') {
                    url_.query.emplace();
                    state_ = State::query;
                } else if (c == '#') {
                    url_.fragment.emplace();
                    state_ = State::fragment;
                } else if (c == ' ') {
                    int next = at(p_ + 1);
                    url_.path[0].append(next == '?' || next == '#' ? "%20" : " ");
                } else if (c != eof) {
                    // Other bytes up to the next '?', '#' or space are copied, with only C0
                    // controls and non-ASCII bytes encoded.
                    std::size_t end = next_stop(p_ + 1, opaque_path_stops);
                    append_encoded(url_.path[0], in_.substr(p_, end - p_), c0_control_set);
                    p_ = end - 1;
                }
                break;

            case State::query: {
                // The query is everything up to the first '#', encoded in one step, and special
                // URLs also encode "'". p_ ends on the '#' so the fragment state starts after it.
                // With no '#', p_ becomes n_ and the loop ends.
                std::size_t end = in_.find('#', p_);
                if (end == std::string_view::npos)
                    end = n_;
                append_encoded(*url_.query, in_.substr(p_, end - p_),
                               special_ ? special_query_set : query_set);
                p_ = end;
                if (end < n_) {
                    url_.fragment.emplace();
                    state_ = State::fragment;
                }
                break;
            }

            case State::fragment:
                // The rest of the input is the fragment. Setting p_ to n_ ends the loop, so no
                // end-of-input turn follows.
                append_encoded(*url_.fragment, in_.substr(p_), fragment_set);
                p_ = n_;
                break;
        }
    }
    return std::move(url_);
}

}  // namespace

Expected<Url, UrlError> parse_url(std::string_view input, const Url* base) {
    // Inputs beyond the uint32_t range are refused before any copy.
    if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
        return unexpected(UrlError::overflow);
    }
    // storage outlives the Parser's run, so the view `clean` stays valid throughout.
    std::string storage;
    std::string_view clean = clean_input(input, storage);
    return Parser(clean, base).run();
}

}  // namespace nuvol
