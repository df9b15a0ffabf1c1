// tessel xpath: conversions between numbers and strings as XPath 1.0 defines them.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace tessel::xpath {

// Decimal notation only: the shortest digits that read back as the same
// double, placed around the decimal point without an exponent.
void numberToString(double d, XString &out) {
    if (std::isnan(d)) {
        out.append(BAD_CAST "NaN");
        return;
    }
    if (std::isinf(d)) {
        out.append(BAD_CAST(d > 0 ? "Infinity" : "-Infinity"));
        return;
    }
    if (d == 0) {
        out.push_back('0');
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    bool neg = sci[0] == '-';
    if (neg) sci.remove_prefix(1);
    std::size_t e = sci.find('e');
    std::string_view mant = sci.substr(0, e);
    int exp = 0;
    std::string_view es = sci.substr(e + 1);
    if (!es.empty() && es[0] == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
    char digits[32];
    std::size_t nd = 0;
    for (char c : mant)
        if (c != '.') digits[nd++] = c;
    while (nd > 1 && digits[nd - 1] == '0') nd--;
    if (neg) out.push_back('-');
    // The value is 0.d1d2...dn times 10^(exp + 1).
    int point = exp + 1;
    if (point <= 0) {
        out.append(BAD_CAST "0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(reinterpret_cast<const xmlChar *>(digits), nd);
    } else if (static_cast<std::size_t>(point) >= nd) {
        out.append(reinterpret_cast<const xmlChar *>(digits), nd);
        out.append(static_cast<std::size_t>(point) - nd, '0');
    } else {
        out.append(reinterpret_cast<const xmlChar *>(digits), static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(reinterpret_cast<const xmlChar *>(digits) + point,
                   nd - static_cast<std::size_t>(point));
    }
}

// Optional blanks, an optional minus, digits with an optional fraction, and
// optional blanks: anything else is NaN (no exponent, no plus sign).
double stringToNumber(std::string_view s) noexcept {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 0, n = s.size();
    while (i < n && blank(s[i])) i++;
    while (n > i && blank(s[n - 1])) n--;
    std::string_view t = s.substr(i, n - i);
    std::size_t k = 0;
    bool neg = false;
    if (k < t.size() && t[k] == '-') {
        neg = true;
        k++;
    }
    std::size_t intStart = k;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') k++;
    std::size_t intDigits = k - intStart;
    std::size_t fracDigits = 0;
    if (k < t.size() && t[k] == '.') {
        k++;
        std::size_t f = k;
        while (k < t.size() && t[k] >= '0' && t[k] <= '9') k++;
        fracDigits = k - f;
    }
    if (k != t.size() || intDigits + fracDigits == 0) return std::nan("");
    std::string_view num = t.substr(intStart);
    double v = 0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != num.data() + num.size()) {
        // Out of range either way, or a form ("5.") from_chars may refuse:
        // strtod gives the infinity or zero XPath wants.
        try {
            core::String copy(num);
            v = std::strtod(copy.c_str(), nullptr);
        } catch (...) {
            v = std::nan("");
        }
    }
    return neg ? -v : v;
}

}  // namespace tessel::xpath
