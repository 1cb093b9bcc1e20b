#pragma once
// RFC 3339 date-times: full date, "T", time of day with an optional fraction
// of a second, then "Z" or a numeric offset from UTC.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace nuvol {

struct OffsetDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;  // 60 for a leap second
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0;  // east of UTC
    friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// The date-time, or the reason it is not one ("invalid month", ...).
Expected<OffsetDateTime, std::string> parse_rfc3339(std::string_view text);

}  // namespace nuvol
