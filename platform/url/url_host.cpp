/*
 * Turns the host text of a URL into a Host record. parse_host picks the route: bracketed text goes
 * to the IPv6 parser and text of non-special schemes to the opaque-host check. All other text is
 * percent-decoded and mapped to ASCII, by lower-casing alone for plain ASCII and by ICU's UTS #46
 * processing otherwise. It is then read as an IPv4 address when its last label looks numeric, else
 * kept as a domain. The ICU converter is created once per process and shared by every IDNA call,
 * and each failure comes back as a UrlError value.
 */
#include "platform/url/url_host.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <string>

#include "platform/url/url_chars.hpp"

namespace nuvol::url_detail {
namespace {

// IDNA processing with the URL parser's options: hyphens, STD3 rules and DNS
// lengths unchecked; bidi and joiner rules checked; non-transitional.
const UIDNA* idna() {
    // Built on first use; the language runs this lambda once even with concurrent callers. If ICU
    // cannot open the converter, nullptr is cached, and every later IDNA conversion fails with
    // id_na_error.
    static const UIDNA* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* made =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return instance;
}

// Errors ICU reports that the URL parser's options leave unchecked.
constexpr std::uint32_t ignored_idna_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

Expected<std::string, UrlError> idna_to_ascii(const std::string& domain) {
    const UIDNA* converter = idna();
    // The cap keeps domain.size() * 2 + 16 and the int32_t casts below within range.
    if (converter == nullptr || domain.size() > INT32_MAX / 4) {
        return unexpected(UrlError::id_na_error);
    }
    // A first guess at the output size; ICU reports the length it needs when the buffer is too
    // small.
    std::string out(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length =
            uidna_nameToASCII_UTF8(converter, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        // On overflow ICU returns the needed length, so one retry uses that length plus one byte.
        // A second overflow falls through to the failure check below.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        // Errors in ignored_idna_errors do not fail the conversion, so a name with an empty label
        // or a leading hyphen still converts; any other reported error does.
        if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0) {
            return unexpected(UrlError::id_na_error);
        }
        // Trims the buffer to the bytes ICU wrote.
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return unexpected(UrlError::id_na_error);
}

// True when some label (split on ".") starts with "xn--", in any case.
bool has_punycode_label(std::string_view domain) {
    // Checks the start of each label. Example: "a.XN--b" is true, "axn--b" is false.
    std::size_t start = 0;
    while (start <= domain.size()) {
        if (domain.size() - start >= 4 && (domain[start] | 0x20) == 'x' &&
            (domain[start + 1] | 0x20) == 'n' && domain[start + 2] == '-' &&
            domain[start + 3] == '-') {
            return true;
        }
        std::size_t dot = domain.find('.', start);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return false;
}

Expected<std::string, UrlError> domain_to_ascii(std::string domain) {
    // Plain ASCII without an "xn--" label skips ICU and is only lower-cased. Non-ASCII text and
    // names with "xn--" labels go through ICU, so ICU checks those labels.
    bool ascii = true;
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string result;
    if (ascii && !has_punycode_label(domain)) {
        // IDNA maps ASCII text to its lower case and nothing more here.
        for (char& c : domain)
            c = ascii_lower(c);
        result = std::move(domain);
    } else {
        auto converted = idna_to_ascii(domain);
        if (!converted)
            return converted;
        result = std::move(*converted);
    }
    // An empty mapped name fails.
    if (result.empty())
        return unexpected(UrlError::id_na_error);
    // The forbidden check runs on the mapped name, so a '%' produced by percent-decoding, as "%25"
    // gives, is rejected here.
    for (char c : result) {
        if (in_set(forbidden_domain_set, c))
            return unexpected(UrlError::invalid_domain_character);
    }
    return result;
}

// Parses one dot-separated part of an IPv4 address (decimal, 0x hex or 0 octal).
// Values too large for an address come back as UINT64_MAX.
bool parse_ipv4_number(std::string_view part, std::uint64_t& value) {
    // An empty part fails. "0x" selects hex, and a leading "0" with more digits selects octal,
    // while "0" alone is decimal zero. Examples: "0x1F" gives 31, "010" gives 8, and "09" fails
    // because 9 is not below radix 8.
    if (part.empty())
        return false;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] | 0x20) == 'x') {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    value = 0;
    for (char c : part) {
        unsigned digit;
        if (radix == 16) {
            if (!is_ascii_hex(c))
                return false;
            digit = static_cast<unsigned>(hex_value(c));
        } else {
            if (!is_ascii_digit(c) || static_cast<unsigned>(c - '0') >= radix)
                return false;
            digit = static_cast<unsigned>(c - '0');
        }
        // Once past 0xFFFFFFFF the value sticks at UINT64_MAX, so later digits cannot wrap it and
        // callers see it as too large.
        if (value != UINT64_MAX) {
            value = value * radix + digit;
            if (value > 0xFFFFFFFFull)
                value = UINT64_MAX;
        }
    }
    return true;
}

// Ignores one trailing dot, then judges only the last label. Examples: "a.1." is true through "1",
// "a.0x" is true because "0x" parses as zero, and "a.b" is false.
bool ends_in_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        if (domain.size() == 1)
            return false;
        domain.remove_suffix(1);
    }
    std::size_t dot = domain.rfind('.');
    std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty())
        return false;
    bool digits = true;
    for (char c : last)
        digits = digits && is_ascii_digit(c);
    if (digits)
        return true;
    std::uint64_t ignored;
    return parse_ipv4_number(last, ignored);
}

// Accepts one to four numeric parts, and the last part fills all remaining bytes. Example: "1.2.3"
// has three parts, its last part must be below 1 << 16, and the address is (1 << 24) + (2 << 16) +
// 3. "0x7f.1" gives (127 << 24) + 1.
Expected<Host, UrlError> parse_ipv4(std::string_view input) {
    std::string_view parts[5];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = input.find('.', start);
        std::string_view part =
            input.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Only a trailing empty part may follow four real ones; a sixth part fails here, which
        // keeps parts[] in range.
        if (count == 5)
            return unexpected(UrlError::invalid_ipv4_address);
        parts[count++] = part;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // One empty part after a final dot is dropped, so "1.2.3.4." counts four parts.
    if (parts[count - 1].empty() && count > 1)
        --count;
    if (count > 4)
        return unexpected(UrlError::invalid_ipv4_address);
    std::uint64_t numbers[4];
    for (std::size_t i = 0; i < count; ++i) {
        if (!parse_ipv4_number(parts[i], numbers[i])) {
            return unexpected(UrlError::invalid_ipv4_address);
        }
    }
    // Every part but the last must fit in one byte.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return unexpected(UrlError::invalid_ipv4_address);
    }
    std::uint64_t limit = 1ull << (8 * (5 - count));
    if (numbers[count - 1] >= limit)
        return unexpected(UrlError::invalid_ipv4_address);
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    Host host;
    host.kind = Host::Kind::ipv4;
    host.ipv4 = static_cast<std::uint32_t>(address);
    return host;
}

// Fills 16-bit pieces left to right, and compress records the piece index where "::" stood. At the
// end, the pieces after that index move to the tail.
Expected<Host, UrlError> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto fail = [] { return unexpected(UrlError::invalid_ipv6_address); };
    // A leading ':' must be part of "::".
    if (p < n && input[p] == ':') {
        if (p + 1 >= n || input[p + 1] != ':')
            return fail();
        p += 2;
        compress = ++piece;
    }
    while (p < n) {
        if (piece == 8)
            return fail();
        if (input[p] == ':') {
            if (compress != -1)
                return fail();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Reads up to four hex digits per piece; a fifth digit reaches the final else branch and
        // fails.
        while (length < 4 && p < n && is_ascii_hex(input[p])) {
            value = value * 16 + static_cast<unsigned>(hex_value(input[p]));
            ++p;
            ++length;
        }
        // This handles an embedded IPv4 tail: p_ rewinds over the digits just read as hex and
        // rereads them as dotted decimal into the last two pieces, which needs piece to be 6 or
        // less.
        if (p < n && input[p] == '.') {
            if (length == 0)
                return fail();
            p -= length;
            if (piece > 6)
                return fail();
            int numbers_seen = 0;
            while (p < n) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (input[p] == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return fail();
                    }
                }
                if (p >= n || !is_ascii_digit(input[p]))
                    return fail();
                // A leading zero followed by another digit, as in "01", fails, and so does any
                // number above 255.
                while (p < n && is_ascii_digit(input[p])) {
                    int number = input[p] - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return fail();
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255)
                        return fail();
                    ++p;
                }
                // Two numbers fill one piece: "1.2" gives 0x0102.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return fail();
            break;
        } else if (p < n && input[p] == ':') {
            ++p;
            if (p >= n)
                return fail();
        } else if (p < n) {
            return fail();
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Example "1::2": 1 lands in address[0], compress is 2, and 2 lands in address[2] with piece
    // ending at 3. The single swap moves address[2] to address[7], leaving zeros between. Without
    // "::", exactly eight pieces are required.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail();
    }
    Host host;
    host.kind = Host::Kind::ipv6;
    host.ipv6 = address;
    return host;
}

// Opaque hosts keep their case; only C0 controls and non-ASCII bytes are percent-encoded.
Expected<Host, UrlError> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (in_set(forbidden_host_set, c))
            return unexpected(UrlError::invalid_domain_character);
    }
    Host host;
    host.kind = input.empty() ? Host::Kind::empty : Host::Kind::opaque;
    append_encoded(host.text, input, c0_control_set);
    return host;
}

}  // namespace

Expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
    // A "[" without a closing "]" fails. Bracketed text is only ever parsed as IPv6, even for
    // opaque hosts.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') {
            return unexpected(UrlError::invalid_ipv6_address);
        }
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (is_opaque)
        return parse_opaque_host(input);
    // Decoding comes before mapping: "ex%41mple" becomes "exAmple" and then "example".
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii)
        return unexpected(ascii.error());
    // Example: "127.1" becomes an IPv4 host.
    if (ends_in_number(*ascii))
        return parse_ipv4(*ascii);
    Host host;
    host.kind = Host::Kind::domain;
    host.text = std::move(*ascii);
    return host;
}

}  // namespace nuvol::url_detail
