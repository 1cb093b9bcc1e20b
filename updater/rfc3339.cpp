/*
 * Parses an RFC 3339 date-time in one left-to-right pass. A Cursor reads fixed-width digit runs
 * and single separators, and each field is range-checked right after it is read. The first failure
 * returns its reason text. Nothing is returned until the whole text is consumed, so trailing
 * characters are also a failure.
 */
#include "updater/rfc3339.hpp"

namespace nuvol {

namespace {

// Reading position over a borrowed string_view, so the text must outlive the cursor.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Exactly `count` digits, or nullopt.
    std::optional<int> digits(size_t count) {
        // On a short text or a non-digit the position is left where it was, so a failed read
        // consumes nothing.
        if (pos_ + count > text_.size())
            return std::nullopt;
        int value = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = text_[pos_ + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return value;
    }
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool take_either(char a, char b) { return take(a) || take(b); }
    std::optional<char> peek() const {
        if (pos_ < text_.size())
            return text_[pos_];
        return std::nullopt;
    }
    bool at_end() const { return pos_ == text_.size(); }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The table is indexed by month - 1, so month must be 1 to 12; the parser checks that before
    // it calls this.
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

Unexpected<std::string> bad(std::string reason) {
    return unexpected(std::move(reason));
}

}  // namespace

// Lowercase 't' and 'z' are accepted as well as uppercase.
Expected<OffsetDateTime, std::string> parse_rfc3339(std::string_view text) {
    Cursor in(text);
    OffsetDateTime t;
    auto year = in.digits(4);
    if (!year)
        return bad("the year must be four digits");
    if (!in.take('-'))
        return bad("expected '-' after the year");
    auto month = in.digits(2);
    if (!month)
        return bad("the month must be two digits");
    if (*month < 1 || *month > 12)
        return bad("the month must be in the range 1 to 12");
    if (!in.take('-'))
        return bad("expected '-' after the month");
    auto day = in.digits(2);
    if (!day)
        return bad("the day must be two digits");
    // The day limit follows the year's leap rule: 1900-02-29 fails because 1900 divides by 100 but
    // not by 400, while 2000-02-29 passes.
    if (*day < 1 || *day > days_in_month(*year, *month))
        return bad("the day is not in the given month");
    if (!in.take_either('T', 't'))
        return bad("expected 'T' between the date and the time");
    auto hour = in.digits(2);
    if (!hour)
        return bad("the hour must be two digits");
    if (*hour > 23)
        return bad("the hour must be in the range 0 to 23");
    if (!in.take(':'))
        return bad("expected ':' after the hour");
    auto minute = in.digits(2);
    if (!minute)
        return bad("the minute must be two digits");
    if (*minute > 59)
        return bad("the minute must be in the range 0 to 59");
    if (!in.take(':'))
        return bad("expected ':' after the minute");
    auto second = in.digits(2);
    if (!second)
        return bad("the second must be two digits");
    // A second of 60 (a leap second) is accepted only in minute 59.
    if (*second > 60 || (*second == 60 && *minute != 59))
        return bad("the second must be in the range 0 to 59");
    if (in.take('.')) {
        int count = 0;
        std::uint32_t nanos = 0;
        // Every fraction digit is consumed, but only the first nine count; later ones are dropped,
        // which truncates the value to whole nanoseconds.
        while (in.peek() && *in.peek() >= '0' && *in.peek() <= '9') {
            int d = *in.digits(1);
            if (count < 9)
                nanos = nanos * 10 + static_cast<std::uint32_t>(d);
            ++count;
        }
        if (count == 0)
            return bad("expected digits after the decimal point");
        // Scales the fraction to nine places: ".5" gives count 1 and nanos 5, which is multiplied
        // by 10 eight times to give 500000000.
        for (int i = count; i < 9; ++i)
            nanos *= 10;
        t.nanosecond = nanos;
    }
    if (in.take_either('Z', 'z')) {
        t.offset_minutes = 0;
    } else {
        int sign = 0;
        if (in.take('+'))
            sign = 1;
        else if (in.take('-'))
            sign = -1;
        else
            return bad("expected 'Z' or a UTC offset after the time");
        auto oh = in.digits(2);
        if (!oh || !in.take(':'))
            return bad("the UTC offset must be written as HH:MM");
        auto om = in.digits(2);
        if (!om)
            return bad("the UTC offset must be written as HH:MM");
        if (*oh > 23 || *om > 59)
            return bad("the UTC offset is out of range");
        // Example: "-05:30" gives -1 * (5 * 60 + 30) = -330 minutes.
        t.offset_minutes = sign * (*oh * 60 + *om);
    }
    if (!in.at_end())
        return bad("unexpected characters after the date-time");
    // The date and time fields are stored only after every check has passed.
    t.year = *year;
    t.month = *month;
    t.day = *day;
    t.hour = *hour;
    t.minute = *minute;
    t.second = *second;
    return t;
}

}  // namespace nuvol
