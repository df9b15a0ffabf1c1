// tessel datatypes: arbitrary-precision decimal numbers, the value space of
// decimal and the integer types.
#ifndef TESSEL_DATATYPES_DECIMAL_H
#define TESSEL_DATATYPES_DECIMAL_H

#include <string_view>

#include "core/alloc.h"

namespace tessel::datatypes {

// sign * intPart.frac, with no leading zeros in intPart and no trailing
// zeros in frac; zero has an empty intPart and frac and is never negative.
struct Decimal {
    bool neg = false;
    core::String intPart;
    core::String frac;

    [[nodiscard]] bool isZero() const noexcept { return intPart.empty() && frac.empty(); }
    // Digits counted as the totalDigits and fractionDigits facets count them.
    [[nodiscard]] std::size_t totalDigits() const noexcept;
    [[nodiscard]] std::size_t fractionDigits() const noexcept { return frac.size(); }
};

// Parses (+|-)?([0-9]+(.[0-9]*)?|.[0-9]+), or with integerOnly (+|-)?[0-9]+.
// False when the text is not of that form. Throws std::bad_alloc.
bool parseDecimal(std::string_view s, bool integerOnly, Decimal &out);

// -1, 0 or 1 as a is below, equal to or above b.
int compareDecimal(const Decimal &a, const Decimal &b) noexcept;

// a + b and a - b.
Decimal addDecimal(const Decimal &a, const Decimal &b);
Decimal subDecimal(const Decimal &a, const Decimal &b);

// An integer as a decimal.
Decimal decimalFromInt(__int128 v);

// The canonical form: "-12.5", "0.0"; with asInteger "-12", "0".
core::String canonicalDecimal(const Decimal &d, bool asInteger);

}  // namespace tessel::datatypes

#endif
