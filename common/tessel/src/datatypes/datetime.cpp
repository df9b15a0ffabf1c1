// tessel datatypes: dates, times and durations. Positions on the time line
// are counted in seconds from 0001-01-01 in the proleptic Gregorian
// calendar, with 1 BCE as year 0 of the count.
#include "datatypes/datetime.h"

#include <cstdio>

namespace tessel::datatypes {
namespace {

// Years beyond this many digits are refused so time-line arithmetic cannot overflow.
constexpr std::size_t kMaxYearDigits = 15;

// Closes the gap left by the missing year 0, so that year arithmetic runs evenly across the era
// change: -1 becomes 0 and -5 becomes -4, while positive years stay as they are.
std::int64_t astronomical(std::int64_t year) {
    return year < 0 ? year + 1 : year;
}

// The rule is applied to the shifted year, so the leap years before year 1 are -1, -5, -9 and so
// on.
bool isLeap(std::int64_t year) {
    std::int64_t y = astronomical(year);
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The month must already be within 1 to 12, because it indexes the table unchecked.
int daysIn(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeap(year)) return 29;
    return kDays[month - 1];
}

// Days from 0001-01-01 to the given date (astronomical year count).
__int128 daysFromCivil(std::int64_t year, int month, int day) {
    // The count uses years that begin in March, so January and February belong to the year before.
    // The leap day then falls at the end of the year and does not disturb the month offsets.
    __int128 y = astronomical(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are first moved down to get a floor: y =
    // -1 gives era -1 and year 399 within it, never a negative yoe.
    __int128 era = (y >= 0 ? y : y - 399) / 400;
    __int128 yoe = y - era * 400;
    int mp = (month + 9) % 12;
    // March is month 0 here, and (153 * mp + 2) / 5 is the number of days before month mp: 0 for
    // March, 31 for April, 61 for May.
    __int128 doy = (153 * mp + 2) / 5 + day - 1;
    __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days. For 0001-01-01, y is 0, mp is 10 and doy is 306, so the
    // result is 0.
    return era * 146097 + doe - 306;  // 306: 0000-03-01 to 0001-01-01
}

// The inverse of daysFromCivil, built on the same March-based years. Day 0 becomes 306, which
// gives yoe 0, doy 306 and mp 10, hence day 1 of January, and the year moves up from 0 to 1.
void civilFromDays(__int128 z, std::int64_t &year, int &month, int &day) {
    z += 306;
    __int128 era = (z >= 0 ? z : z - 146096) / 146097;
    __int128 doe = z - era * 146097;
    // The divisions take out the leap days that have built up before this day, so that dividing by
    // 365 gives the right year even on the last day of a leap year.
    __int128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    __int128 y = yoe + era * 400;
    __int128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    __int128 mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    if (month <= 2) ++y;
    auto ay = static_cast<std::int64_t>(y);
    // Back to the numbering without a year 0: 0 becomes -1.
    year = ay <= 0 ? ay - 1 : ay;
}

// A forward reader over text it does not own, so the text must outlive it. It is cheap to copy,
// and parseDuration uses copies to try a field and drop the attempt. A failed read may leave the
// position part of the way through.
class Cursor {
  public:
    explicit Cursor(std::string_view s) : s_(s) {}
    [[nodiscard]] bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    [[nodiscard]] bool done() const { return i_ == s_.size(); }
    bool eat(char c) {
        if (!at(c)) return false;
        ++i_;
        return true;
    }
    // Exactly n digits.
    bool digits(int n, int &v) {
        v = 0;
        for (int k = 0; k < n; ++k) {
            if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return false;
            v = v * 10 + (s_[i_++] - '0');
        }
        return true;
    }
    // One or more digits, into an int64 (false on overflow).
    bool number(std::int64_t &v, std::size_t &count) {
        v = 0;
        count = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            // Tested before the multiplication, because signed overflow is undefined and could not
            // be detected afterwards.
            if (v > (INT64_MAX - 9) / 10) return false;
            v = v * 10 + (s_[i_++] - '0');
            ++count;
        }
        return count > 0;
    }
    // One or more digits without their leading zeros.
    bool digitRun(core::String &out) {
        // A run of zeros leaves out empty but still counts as digits read, so the result depends
        // on the position and not on out.
        out.clear();
        std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            if (!(out.empty() && s_[i_] == '0')) out.push_back(s_[i_]);
            ++i_;
        }
        return i_ > start;
    }
    // At least one digit is required. Trailing zeros go, so "500" becomes "5" and "000" becomes
    // empty; compareDateTime relies on this form.
    bool fraction(core::String &out) {
        out.clear();
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') out.push_back(s_[i_++]);
        if (out.empty()) return false;
        while (!out.empty() && out.back() == '0') out.pop_back();
        return true;
    }
    [[nodiscard]] std::size_t pos() const { return i_; }
    // Takes a position from the start of the text, not from the cursor, and gives NUL past the
    // end.
    [[nodiscard]] char peekAt(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// '-'? yyyy+ with no leading zero past four digits and not 0000.
bool parseYear(Cursor &c, std::int64_t &year) {
    bool neg = c.eat('-');
    std::size_t start = c.pos();
    std::size_t count = 0;
    if (!c.number(year, count) || count < 4 || count > kMaxYearDigits) return false;
    // The value no longer shows leading zeros, so the text is looked at again from the first digit
    // after the sign: "0999" passes and "02024" does not.
    if (count > 4 && c.peekAt(start) == '0') return false;
    if (year == 0) return false;
    if (neg) year = -year;
    return true;
}

// Fixed two-digit fields with an optional fraction.
bool parseTime(Cursor &c, DateTime &d) {
    if (!c.digits(2, d.hour) || !c.eat(':') || !c.digits(2, d.minute) || !c.eat(':') ||
        !c.digits(2, d.second))
        return false;
    if (c.eat('.') && !c.fraction(d.frac)) return false;
    // Hour 24 is allowed only for the exact end of the day. "24:00:00.0" passes too, since the
    // fraction is already stripped to nothing.
    if (d.hour == 24) return d.minute == 0 && d.second == 0 && d.frac.empty();
    return d.hour < 24 && d.minute < 60 && d.second < 60;
}

// Must come last, as it accepts only when the whole text has been used. Nothing left to read means
// a value without a time zone, which is valid.
bool parseTz(Cursor &c, DateTime &d) {
    if (c.done()) return true;
    d.hasTz = true;
    if (c.eat('Z')) return c.done();
    bool neg = c.at('-');
    if (!c.eat('+') && !c.eat('-')) return false;
    int h = 0, m = 0;
    if (!c.digits(2, h) || !c.eat(':') || !c.digits(2, m) || !c.done()) return false;
    // Offsets run from -14:00 to +14:00, the same limit that compareDateTime uses for unzoned
    // values.
    if (h > 14 || m > 59 || (h == 14 && m != 0)) return false;
    // The sign covers hours and minutes together: "-05:30" gives -330.
    d.tzMinutes = (neg ? -1 : 1) * (h * 60 + m);
    return true;
}

}  // namespace

// Reads the fields that the kind has, then the time zone, checks the date and works out the
// position. On failure the output has been reset and may be partly filled.
bool parseDateTime(DateKind kind, std::string_view s, DateTime &d) {
    d = DateTime{};
    d.kind = kind;
    Cursor c(s);
    // The fields a kind lacks come from 1972-12-31 (a leap year, a month of
    // 31 days), so every partial date has a place on the time line.
    d.year = 1972;
    d.month = 12;
    d.day = 31;
    bool ok = true;
    switch (kind) {
        case DateKind::DateTime:
        case DateKind::Date:
            ok = parseYear(c, d.year) && c.eat('-') && c.digits(2, d.month) && c.eat('-') &&
                 c.digits(2, d.day);
            if (ok && kind == DateKind::DateTime) ok = c.eat('T') && parseTime(c, d);
            break;
        case DateKind::Time:
            ok = parseTime(c, d);
            break;
        case DateKind::GYearMonth:
            ok = parseYear(c, d.year) && c.eat('-') && c.digits(2, d.month);
            // The default day 31 would make the range check below refuse every shorter month, such
            // as 2023-04.
            d.day = 1;
            break;
        case DateKind::GYear:
            ok = parseYear(c, d.year);
            d.month = 1;
            d.day = 1;
            break;
        case DateKind::GMonthDay:
            // The year stays 1972, a leap year, so --02-29 is accepted.
            ok = c.eat('-') && c.eat('-') && c.digits(2, d.month) && c.eat('-') &&
                 c.digits(2, d.day);
            break;
        case DateKind::GDay:
            ok = c.eat('-') && c.eat('-') && c.eat('-') && c.digits(2, d.day);
            break;
        case DateKind::GMonth:
            ok = c.eat('-') && c.eat('-') && c.digits(2, d.month);
            d.day = 1;
            break;
    }
    if (!ok || !parseTz(c, d)) return false;
    // The month is checked first because daysIn indexes its table with it.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysIn(d.year, d.month)) return false;
    __int128 days = daysFromCivil(d.year, d.month, d.day);
    // The offset is subtracted to reach UTC, so 12:00:00+02:00 counts as 10:00:00. Hour 24 adds a
    // full day, which puts 2020-01-01T24:00:00 on the same second as 2020-01-02T00:00:00.
    d.line = days * 86400 + d.hour * 3600 + d.minute * 60 + d.second - d.tzMinutes * 60;
    return true;
}

// Values that both have or both lack a time zone are compared directly. In a mixed pair the zoned
// value is tested against both ends of the range in which the other may lie.
int compareDateTime(const DateTime &a, const DateTime &b) {
    auto cmpLine = [](__int128 x, const core::String &fx, __int128 y, const core::String &fy) {
        if (x != y) return x < y ? -1 : 1;
        // Comparing fractions as text gives numeric order because they have no trailing zeros:
        // "25" sorts before "3", and "5" before "51".
        int c = fx.compare(fy);
        return c == 0 ? 0 : (c < 0 ? -1 : 1);
    };
    if (a.hasTz == b.hasTz) return cmpLine(a.line, a.frac, b.line, b.frac);
    // One value without a time zone lies somewhere within fourteen hours of
    // its reading as UTC.
    constexpr int kSpread = 14 * 3600;
    const DateTime &z = a.hasTz ? a : b;
    const DateTime &l = a.hasTz ? b : a;
    int lo = cmpLine(z.line, z.frac, l.line - kSpread, l.frac);
    int hi = cmpLine(z.line, z.frac, l.line + kSpread, l.frac);
    int r;
    if (lo < 0) {
        r = -1;
    } else if (hi > 0) {
        r = 1;
    } else {
        return 2;
    }
    // r was worked out as zoned against unzoned, so its sign is turned when a is the unzoned one.
    return a.hasTz ? r : -r;
}

// -?P(nY)?(nM)?(nD)?(T(nH)?(nM)?(n(.n)?S)?)? with at least one field, and
// at least one after a T. Fields other than seconds are refused past
// 2^63 - 1; seconds have any number of digits.
bool parseDuration(std::string_view s, Duration &d) {
    d = Duration{};
    Cursor c(s);
    d.neg = c.eat('-');
    if (!c.eat('P')) return false;
    bool any = false;
    // A field is a number followed by its unit; anything else leaves the
    // cursor where it was for the next field (or the end test) to judge.
    auto field = [&](char unit, std::int64_t &v) {
        Cursor probe = c;
        std::int64_t n = 0;
        std::size_t count = 0;
        if (!probe.number(n, count) || !probe.eat(unit)) return;
        c = probe;
        v = n;
        any = true;
    };
    field('Y', d.years);
    field('M', d.months);
    field('D', d.days);
    if (c.eat('T')) {
        bool dateFields = any;
        // Cleared so that the test after the time fields sees only those: "P1YT" is refused
        // although it has a year.
        any = false;
        field('H', d.hours);
        field('M', d.minutes);
        Cursor probe = c;
        core::String whole, frac;
        if (probe.digitRun(whole)) {
            if (probe.eat('.') && !probe.fraction(frac)) return false;
            if (!probe.eat('S')) return false;
            c = probe;
            // Both parts are already free of extra zeros, the form that compareDecimal needs.
            d.seconds.intPart = whole;
            d.seconds.frac = frac;
            any = true;
        }
        if (!any) return false;
        any = any || dateFields;
    }
    if (!any || !c.done()) return false;
    bool zero = d.years == 0 && d.months == 0 && d.days == 0 && d.hours == 0 && d.minutes == 0 &&
                d.seconds.isZero();
    // Zero has no sign, so "-P0D" and "P0D" compare as equal in durationEqual, which looks at the
    // sign.
    if (zero) d.neg = false;
    return true;
}

namespace {

// The instant reached by adding d to a reference date (a first of a month
// at midnight UTC), in seconds as a decimal.
Decimal addToReference(std::int64_t year, int month, const Duration &d) {
    int sign = d.neg ? -1 : 1;
    // Years and months are joined into one count of months before the day count is found, because
    // their length depends on where they land. The first of the month exists in every month, so no
    // day has to be clamped.
    __int128 months = static_cast<__int128>(astronomical(year)) * 12 + (month - 1) +
                      sign * (static_cast<__int128>(d.years) * 12 + d.months);
    // Rounds down for negative counts: months = -1 gives year 0 less 1, and the next line then
    // gives month 12.
    __int128 ay = months >= 0 ? months / 12 : -((-months + 11) / 12);
    int m = static_cast<int>(months - ay * 12) + 1;
    std::int64_t y = static_cast<std::int64_t>(ay);
    // daysFromCivil expects years without a 0, so the count is shifted back first.
    y = y <= 0 ? y - 1 : y;
    __int128 secs = daysFromCivil(y, m, 1) * 86400 + sign * (static_cast<__int128>(d.days) * 86400 +
                                                             static_cast<__int128>(d.hours) * 3600 +
                                                             static_cast<__int128>(d.minutes) * 60);
    // Seconds may have any number of digits, so they are added as a decimal and not as an integer.
    Decimal s = d.seconds;
    if (d.neg && !s.isZero()) s.neg = true;
    return addDecimal(decimalFromInt(secs), s);
}

}  // namespace

bool durationEqual(const Duration &a, const Duration &b) {
    return a.neg == b.neg && a.years == b.years && a.months == b.months && a.days == b.days &&
           a.hours == b.hours && a.minutes == b.minutes &&
           compareDecimal(a.seconds, b.seconds) == 0;
}

// Adds both durations to each start and compares the instants. P1M and P32D give -1 everywhere, so
// the answer is -1. P1M and P31D give -1 from September 1696 but 0 from March 1903, so the order
// is left open.
int compareDuration(const Duration &a, const Duration &b) {
    if (durationEqual(a, b)) return 0;
    // The order holds only when it holds from each of these starting points.
    static constexpr int kRefs[4][2] = {{1696, 9}, {1697, 2}, {1903, 3}, {1903, 7}};
    int seen = 0;
    for (const auto &r : kRefs) {
        int c = compareDecimal(addToReference(r[0], r[1], a), addToReference(r[0], r[1], b));
        // The values are known to differ by now, so meeting at one start already rules out a
        // strict order.
        if (c == 0) return 2;
        if (seen != 0 && c != seen) return 2;
        seen = c;
    }
    return seen;
}

// Fields are printed from local copies, which the lambdas capture by reference, so they must be
// adjusted before the switch. The fraction is taken unchanged, because offsets are whole minutes.
core::String canonicalDateTime(const DateTime &d) {
    std::int64_t year = d.year;
    int month = d.month, day = d.day, hour = d.hour, minute = d.minute, second = d.second;
    bool utc = d.hasTz;
    if (d.kind == DateKind::DateTime && (d.hasTz || d.hour == 24)) {
        // From the time line: UTC for zoned values, and 24:00 as the next day.
        __int128 line = d.line;
        // Rounds down so that rest stays within 0 to 86399. Line -1 gives day -1 and rest 86399,
        // which is 23:59:59 on the day before 0001-01-01.
        __int128 days = line >= 0 ? line / 86400 : -((-line + 86399) / 86400);
        __int128 rest = line - days * 86400;
        civilFromDays(days, year, month, day);
        hour = static_cast<int>(rest / 3600);
        minute = static_cast<int>(rest / 60 % 60);
        second = static_cast<int>(rest % 60);
    } else if (d.kind == DateKind::Time && d.hour == 24) {
        // parseTime lets hour 24 through only with zero minutes and seconds, so the hour is all
        // there is to change.
        hour = 0;
    }
    char buf[96];
    core::String s;
    auto yearText = [&]() {
        // The sign is written apart from the digits so that it does not take up padding: -1 prints
        // as "-0001".
        std::snprintf(buf, sizeof buf, "%s%04lld", year < 0 ? "-" : "",
                      static_cast<long long>(year < 0 ? -year : year));
        s += buf;
    };
    auto timeText = [&]() {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
        s += buf;
        if (!d.frac.empty()) {
            s.push_back('.');
            s += d.frac;
        }
    };
    switch (d.kind) {
        case DateKind::DateTime:
            yearText();
            std::snprintf(buf, sizeof buf, "-%02d-%02dT", month, day);
            s += buf;
            timeText();
            break;
        case DateKind::Time:
            timeText();
            break;
        case DateKind::Date:
            yearText();
            std::snprintf(buf, sizeof buf, "-%02d-%02d", month, day);
            s += buf;
            break;
        case DateKind::GYearMonth:
            yearText();
            std::snprintf(buf, sizeof buf, "-%02d", month);
            s += buf;
            break;
        case DateKind::GYear:
            yearText();
            break;
        case DateKind::GMonthDay:
            std::snprintf(buf, sizeof buf, "--%02d-%02d", month, day);
            s += buf;
            break;
        case DateKind::GDay:
            std::snprintf(buf, sizeof buf, "---%02d", day);
            s += buf;
            break;
        case DateKind::GMonth:
            std::snprintf(buf, sizeof buf, "--%02d", month);
            s += buf;
            break;
    }
    // A dateTime was moved to UTC above, so it takes 'Z' whatever its offset was. The other kinds
    // print their fields as written, so they must keep their own offset and take 'Z' only when it
    // is zero.
    if (utc && (d.kind == DateKind::DateTime || d.tzMinutes == 0)) {
        s.push_back('Z');
    } else if (d.hasTz) {
        int tz = d.tzMinutes < 0 ? -d.tzMinutes : d.tzMinutes;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", d.tzMinutes < 0 ? '-' : '+', tz / 60,
                      tz % 60);
        s += buf;
    }
    return s;
}

// Prints the non-zero fields as they stand, with no carrying between units: 90 minutes stay
// "PT90M".
core::String canonicalDuration(const Duration &d) {
    core::String s;
    char buf[32];
    if (d.neg) s.push_back('-');
    s.push_back('P');
    auto part = [&](std::int64_t v, char unit) {
        if (v == 0) return;
        std::snprintf(buf, sizeof buf, "%lld%c", static_cast<long long>(v), unit);
        s += buf;
    };
    part(d.years, 'Y');
    part(d.months, 'M');
    part(d.days, 'D');
    // 'T' must not appear without a field after it, so it is written only when a time field is
    // non-zero.
    if (d.hours != 0 || d.minutes != 0 || !d.seconds.isZero()) {
        s.push_back('T');
        part(d.hours, 'H');
        part(d.minutes, 'M');
        if (!d.seconds.isZero()) {
            // An integer part of zero is stored as empty, so half a second needs its "0" put back:
            // "PT0.5S".
            s += d.seconds.intPart.empty() ? core::String("0") : d.seconds.intPart;
            if (!d.seconds.frac.empty()) {
                s.push_back('.');
                s += d.seconds.frac;
            }
            s.push_back('S');
        }
    }
    // Only the 'P' and perhaps a sign were written, so all fields are zero; the result is "PT0S".
    if (s.size() == 1 || (d.neg && s.size() == 2)) s += "T0S";
    return s;
}

}  // namespace tessel::datatypes
