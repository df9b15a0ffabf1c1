// tessel datatypes: parsing, ordering, adding and printing arbitrary-precision
// decimals held as digit strings.
#include "datatypes/decimal.h"

#include <algorithm>

namespace tessel::datatypes {
namespace {

// Holds a decimal as a sign with integer and fraction digit strings, and works on the characters
// so that no size limit or rounding comes in. The parser and the adders finish through normalize,
// which leaves no leading integer zeros, no trailing fraction zeros and no negative zero. The
// comparison relies on that form, and addition relies on the comparison to choose which magnitude
// to subtract from which.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void normalize(Decimal &d) {
    std::size_t lead = 0;
    while (lead < d.intPart.size() && d.intPart[lead] == '0') ++lead;
    d.intPart.erase(0, lead);
    while (!d.frac.empty() && d.frac.back() == '0') d.frac.pop_back();
    // Done after stripping, when zero can be recognised. compareDecimal looks at signs first and
    // would otherwise put -0 below 0.
    if (d.isZero()) d.neg = false;
}

int compareMagnitude(const Decimal &a, const Decimal &b) noexcept {
    // With no leading zeros, the longer integer part is the larger number; at equal length, text
    // order is numeric order.
    if (a.intPart.size() != b.intPart.size()) return a.intPart.size() < b.intPart.size() ? -1 : 1;
    int c = a.intPart.compare(b.intPart);
    if (c != 0) return c < 0 ? -1 : 1;
    std::size_t n = std::max(a.frac.size(), b.frac.size());
    for (std::size_t i = 0; i < n; ++i) {
        char x = i < a.frac.size() ? a.frac[i] : '0';
        char y = i < b.frac.size() ? b.frac[i] : '0';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Digits of a and b aligned on the decimal point: the integer digits padded
// on the left to `ints`, the fraction on the right to `fracs`.
core::String aligned(const Decimal &d, std::size_t ints, std::size_t fracs) {
    // ints and fracs must be at least the lengths of d's parts, or these unsigned differences wrap
    // round.
    core::String s(ints - d.intPart.size(), '0');
    s += d.intPart;
    s += d.frac;
    s.append(fracs - d.frac.size(), '0');
    return s;
}

// The last fracs digits form the fraction. Normalizing removes the padding that alignment added.
Decimal fromAligned(const core::String &digits, std::size_t fracs, bool neg) {
    Decimal d;
    d.neg = neg;
    d.intPart.assign(digits.begin(), digits.end() - static_cast<std::ptrdiff_t>(fracs));
    d.frac.assign(digits.end() - static_cast<std::ptrdiff_t>(fracs), digits.end());
    normalize(d);
    return d;
}

Decimal addMagnitudes(const Decimal &a, const Decimal &b, bool neg) {
    // One extra integer digit takes the final carry. 9.5 + 0.75 becomes 0950 + 0075 = 1025, which
    // splits into 10.25.
    std::size_t ints = std::max(a.intPart.size(), b.intPart.size()) + 1;
    std::size_t fracs = std::max(a.frac.size(), b.frac.size());
    core::String x = aligned(a, ints, fracs), y = aligned(b, ints, fracs);
    int carry = 0;
    for (std::size_t i = x.size(); i-- > 0;) {
        int v = (x[i] - '0') + (y[i] - '0') + carry;
        x[i] = static_cast<char>('0' + v % 10);
        carry = v / 10;
    }
    return fromAligned(x, fracs, neg);
}

// |a| - |b| with |a| >= |b|.
Decimal subMagnitudes(const Decimal &a, const Decimal &b, bool neg) {
    std::size_t ints = a.intPart.size();
    std::size_t fracs = std::max(a.frac.size(), b.frac.size());
    core::String x = aligned(a, ints, fracs), y = aligned(b, ints, fracs);
    int borrow = 0;
    for (std::size_t i = x.size(); i-- > 0;) {
        // Works from the right with a borrow: 10 - 0.5 becomes 100 - 005 = 095, or 9.5. The order
        // of the arguments ensures that no borrow is left at the end.
        int v = (x[i] - '0') - (y[i] - '0') - borrow;
        borrow = v < 0;
        x[i] = static_cast<char>('0' + (v + 10) % 10);
    }
    return fromAligned(x, fracs, neg);
}

}  // namespace

// Zero has no stored digits but counts as one.
std::size_t Decimal::totalDigits() const noexcept {
    std::size_t n = intPart.size() + frac.size();
    return n == 0 ? 1 : n;
}

bool parseDecimal(std::string_view s, bool integerOnly, Decimal &out) {
    out = Decimal{};
    std::size_t i = 0;
    // The sign is read only if present, and normalize drops it again for zero.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.neg = s[i++] == '-';
    std::size_t intStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    std::size_t intEnd = i;
    std::size_t fracStart = i, fracEnd = i;
    if (!integerOnly && i < s.size() && s[i] == '.') {
        fracStart = ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
        fracEnd = i;
    }
    // Digits are needed on at least one side of the point: "5." and ".5" pass, "." and "+" do not.
    // With integerOnly the point is never consumed, so "5.0" fails here too.
    if (i != s.size() || (intEnd == intStart && fracEnd == fracStart)) return false;
    out.intPart.assign(s.data() + intStart, intEnd - intStart);
    out.frac.assign(s.data() + fracStart, fracEnd - fracStart);
    normalize(out);
    return true;
}

int compareDecimal(const Decimal &a, const Decimal &b) noexcept {
    if (a.neg != b.neg) return a.neg ? -1 : 1;
    int m = compareMagnitude(a, b);
    // Among negative numbers the larger magnitude is the smaller value.
    return a.neg ? -m : m;
}

Decimal addDecimal(const Decimal &a, const Decimal &b) {
    if (a.neg == b.neg) return addMagnitudes(a, b, a.neg);
    int m = compareMagnitude(a, b);
    if (m == 0) return Decimal{};
    // The larger magnitude goes first, as subMagnitudes requires, and gives the result its sign.
    return m > 0 ? subMagnitudes(a, b, a.neg) : subMagnitudes(b, a, b.neg);
}

Decimal subDecimal(const Decimal &a, const Decimal &b) {
    Decimal nb = b;
    // Zero is left alone so that no negative zero is made.
    if (!nb.isZero()) nb.neg = !nb.neg;
    return addDecimal(a, nb);
}

Decimal decimalFromInt(__int128 v) {
    Decimal d;
    d.neg = v < 0;
    // The lowest __int128 has no positive counterpart, so 1 is added before negating and put back
    // in the unsigned type.
    unsigned __int128 m =
        d.neg ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    char buf[48];
    int n = 0;
    // Digits come out lowest first and are then copied in reverse. Zero skips the loop and leaves
    // intPart empty, the normal form of zero.
    while (m > 0) {
        buf[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    }
    while (n > 0) d.intPart.push_back(buf[--n]);
    return d;
}

// Without asInteger a point and at least one digit on each side are always written, so 5 prints as
// "5.0" and zero as "0.0".
core::String canonicalDecimal(const Decimal &d, bool asInteger) {
    core::String s;
    if (d.neg) s.push_back('-');
    s += d.intPart.empty() ? core::String("0") : d.intPart;
    if (!asInteger) {
        s.push_back('.');
        s += d.frac.empty() ? core::String("0") : d.frac;
    }
    return s;
}

}  // namespace tessel::datatypes
