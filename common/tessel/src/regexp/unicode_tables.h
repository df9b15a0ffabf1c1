// tessel regexp: Unicode 4.0.0 general categories and the Unicode 3.1 block ranges, the
// character data XML Schema regular expressions are defined over.
#ifndef TESSEL_REGEXP_UNICODE_TABLES_H
#define TESSEL_REGEXP_UNICODE_TABLES_H

#include <cstddef>
#include <cstdint>

namespace tessel::regexp {

enum class Category : std::uint8_t {
    Lu,
    Ll,
    Lt,
    Lm,
    Lo,
    Mn,
    Mc,
    Me,
    Nd,
    Nl,
    No,
    Pc,
    Pd,
    Ps,
    Pe,
    Pi,
    Pf,
    Po,
    Zs,
    Zl,
    Zp,
    Sm,
    Sc,
    Sk,
    So,
    Cc,
    Cf,
    Cs,
    Co,
    Cn
};

struct CategoryRange {
    std::uint32_t lo;
    std::uint32_t hi;
    Category cat;
};

// Assigned code points only, sorted; whatever is missing is Cn.
extern const CategoryRange kCategoryRanges[];
extern const std::size_t kCategoryRangeCount;

struct BlockRange {
    const char *name;  // the block name with its spaces removed
    std::uint32_t lo;
    std::uint32_t hi;
};

// The blocks a block escape may name; a name may cover several ranges.
extern const BlockRange kBlocks[];
extern const std::size_t kBlockCount;

}  // namespace tessel::regexp

#endif
