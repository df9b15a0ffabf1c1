// tessel datatypes: the date and time types and durations: lexical forms,
// time-line positions, the partial orders, canonical forms.
#ifndef TESSEL_DATATYPES_DATETIME_H
#define TESSEL_DATATYPES_DATETIME_H

#include <cstdint>
#include <string_view>

#include "core/alloc.h"
#include "datatypes/decimal.h"

namespace tessel::datatypes {

enum class DateKind : std::uint8_t {
    DateTime,
    Time,
    Date,
    GYearMonth,
    GYear,
    GMonthDay,
    GDay,
    GMonth
};

struct DateTime {
    DateKind kind = DateKind::DateTime;
    std::int64_t year = 0;  // no year 0: -1 is 1 BCE
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    core::String frac;  // fraction of a second, no trailing zeros
    bool hasTz = false;
    int tzMinutes = 0;
    // Seconds on the time line (UTC when hasTz, else as written), with
    // missing fields taken from a reference date.
    __int128 line = 0;
};

struct Duration {
    bool neg = false;
    std::int64_t years = 0, months = 0, days = 0, hours = 0, minutes = 0;
    Decimal seconds;  // non-negative
};

// False when the text is not of the kind's lexical form (or its numbers are
// out of range).
bool parseDateTime(DateKind kind, std::string_view s, DateTime &out);
bool parseDuration(std::string_view s, Duration &out);

// One of -1, 0, 1, or 2 for an order the values leave open.
int compareDateTime(const DateTime &a, const DateTime &b);
int compareDuration(const Duration &a, const Duration &b);
// Identity of values (same fields; dates equal on the time line and in
// whether they have a time zone).
bool durationEqual(const Duration &a, const Duration &b);

core::String canonicalDateTime(const DateTime &d);
core::String canonicalDuration(const Duration &d);

}  // namespace tessel::datatypes

#endif
