// tessel regexp: code point set algebra and the sets behind category, block
// and multi-character escapes.
#include "regexp/charset.h"

#include <algorithm>
#include <cstring>

#include "parser/internal.h"
#include "regexp/unicode_tables.h"

namespace tessel::regexp {

// Keeps sets of code points as range lists, combines them, and fills them from category, block and
// escape names. Adding may leave the ranges out of order, which clears sorted_; normalize() must
// then run before contains(), complement(), minus() or intersects(), since these rely on ascending
// ranges and do not check the flag. The functions that fill a set add to what it already holds.
// Categories and blocks come from the Unicode tables, the name classes from one scan of the
// parser's character tests.
void CharSet::add(std::uint32_t lo, std::uint32_t hi) {
    if (lo > hi) return;
    // Only the last range is looked at. After [0x20,0x20], adding 0x22 opens a new range, while
    // adding 0x21 falls through and widens the last one to [0x20,0x21].
    if (!ranges_.empty() && ranges_.back().hi + 1 < lo) {
        ranges_.push_back({lo, hi});
        return;
    }
    if (!ranges_.empty() && lo >= ranges_.back().lo) {
        ranges_.back().hi = std::max(ranges_.back().hi, hi);
        return;
    }
    // The new range starts below the last one and may overlap several earlier ones, so merging is
    // left to normalize().
    if (!ranges_.empty()) sorted_ = false;
    ranges_.push_back({lo, hi});
}

void CharSet::addSet(const CharSet &other) {
    for (const Range &r : other.ranges_) add(r.lo, r.hi);
}

void CharSet::normalize() {
    if (sorted_) return;
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range &a, const Range &b) { return a.lo < b.lo; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        // The + 1 also joins ranges that merely touch: [1,3] and [4,6] become [1,6]. Taking the
        // larger end matters when one range lies inside another: [1,9] then [2,3] must stay [1,9].
        if (out > 0 && ranges_[i].lo <= ranges_[out - 1].hi + 1) {
            ranges_[out - 1].hi = std::max(ranges_[out - 1].hi, ranges_[i].hi);
        } else {
            ranges_[out++] = ranges_[i];
        }
    }
    ranges_.resize(out);
    // The defaulted == compares this flag too, so normalize both sets before comparing them.
    sorted_ = true;
}

bool CharSet::contains(std::uint32_t cp) const noexcept {
    // Finds the first range starting above cp; only the one before it can hold cp. There is none
    // if the set is empty or cp lies below every range.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), cp,
                               [](std::uint32_t v, const Range &r) { return v < r.lo; });
    return it != ranges_.begin() && cp <= (it - 1)->hi;
}

CharSet CharSet::complement() const {
    CharSet out;
    std::uint32_t next = 0;
    for (const Range &r : ranges_) {
        if (r.lo > next) out.ranges_.push_back({next, r.lo - 1});
        // The lowest code point not yet dealt with. [0,9] and [0xB,0xC] give [0xA,0xA] and
        // [0xD,0x10FFFF]; a range ending at kMaxCodePoint leaves no tail, and an empty set gives
        // the whole span.
        next = r.hi + 1;
    }
    if (next <= kMaxCodePoint) out.ranges_.push_back({next, kMaxCodePoint});
    return out;
}

CharSet CharSet::minus(const CharSet &other) const {
    // Subtraction is done as intersection with the complement. The pieces come out ascending and
    // apart, so they are pushed directly and sorted_ stays true.
    CharSet inv = other.complement();
    CharSet out;
    std::size_t i = 0, j = 0;
    while (i < ranges_.size() && j < inv.ranges_.size()) {
        std::uint32_t lo = std::max(ranges_[i].lo, inv.ranges_[j].lo);
        std::uint32_t hi = std::min(ranges_[i].hi, inv.ranges_[j].hi);
        if (lo <= hi) out.ranges_.push_back({lo, hi});
        // The range that ends first cannot meet anything further along the other list, so it is
        // the one to leave behind.
        if (ranges_[i].hi < inv.ranges_[j].hi) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

bool CharSet::intersects(const CharSet &other) const noexcept {
    std::size_t i = 0, j = 0;
    while (i < ranges_.size() && j < other.ranges_.size()) {
        if (std::max(ranges_[i].lo, other.ranges_[j].lo) <=
            std::min(ranges_[i].hi, other.ranges_[j].hi))
            return true;
        if (ranges_[i].hi < other.ranges_[j].hi) {
            ++i;
        } else {
            ++j;
        }
    }
    return false;
}

namespace {

// Indexed by the numeric value of a table entry's cat, so the order here must follow that
// enumeration.
constexpr const char *kCategoryNames[] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Zs", "Zl", "Zp", "Sm", "Sc", "Sk", "So", "Cc", "Cf", "Cs", "Co", "Cn"};

// Adds every code point whose category's name starts with `prefix` (one
// letter for a group, two for a single category).
void addCategories(std::string_view prefix, CharSet &out) {
    // True for "C" and "Cn". Unassigned code points are found as those that no table range covers.
    bool wantCn = std::string_view("Cn").substr(0, prefix.size()) == prefix;
    CharSet assigned;
    for (std::size_t i = 0; i < kCategoryRangeCount; ++i) {
        const CategoryRange &r = kCategoryRanges[i];
        std::string_view name = kCategoryNames[static_cast<int>(r.cat)];
        if (name.substr(0, prefix.size()) == prefix) out.add(r.lo, r.hi);
        if (wantCn) assigned.add(r.lo, r.hi);
    }
    // complement() reads assigned as it was gathered, which relies on kCategoryRanges being in
    // ascending order.
    if (wantCn) out.addSet(assigned.complement());
    out.normalize();
}

// The name classes of XML 1.0 before its fifth edition, which the regular
// expression language names, as ranges. Worked out once by scanning the
// parser's character tests, into static storage so that no allocation
// outlives a caller.
struct NameClasses {
    struct Fixed {
        Range ranges[2048];
        std::size_t count = 0;
        const Range *begin() const { return ranges; }
        const Range *end() const { return ranges + count; }
        void add(std::uint32_t lo, std::uint32_t hi) {
            // A range past the array's capacity is left out.
            if (count < sizeof ranges / sizeof ranges[0]) ranges[count++] = {lo, hi};
        }
    };
    Fixed start, name;
    NameClasses() {
        scan(start, [](int c) { return parser::isNameStartCp(c, true) || c == '_' || c == ':'; });
        scan(name, [](int c) {
            return parser::isNameCp(c, true) || c == '_' || c == ':' || c == '.' || c == '-';
        });
    }
    template <class F>
    static void scan(Fixed &out, F member) {
        std::uint32_t first = 0;
        bool in = false;
        // Turns the test into runs: if just 0x41 to 0x5A pass, first is set at 0x41 and the run is
        // added at 0x5B. Code points above 0xFFFF are not tested and so belong to neither class.
        for (std::uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
            bool m = member(static_cast<int>(cp));
            if (m && !in) first = cp;
            if (!m && in) out.add(first, cp - 1);
            in = m;
        }
        // A run still open at the last code point has no failing successor to close it.
        if (in) out.add(first, 0xFFFF);
    }
};

const NameClasses &nameClasses() {
    static const NameClasses classes;
    return classes;
}

}  // namespace

bool namedSet(std::string_view name, CharSet &out) {
    // A bare "Is" is not taken as a block; it matches no category either and yields false.
    if (name.size() > 2 && name.substr(0, 2) == "Is") {
        std::string_view block = name.substr(2);
        bool found = false;
        for (std::size_t i = 0; i < kBlockCount; ++i) {
            if (block == kBlocks[i].name) {
                // The loop goes on after a match, so a block name listed several times gives the
                // union of its ranges.
                out.add(kBlocks[i].lo, kBlocks[i].hi);
                found = true;
            }
        }
        out.normalize();
        return found;
    }
    static constexpr std::string_view kGroups = "LMNPZSC";
    if (name.size() == 1) {
        if (kGroups.find(name[0]) == std::string_view::npos) return false;
        // Group "C" still takes in surrogates, as addCategories() goes by the prefix alone.
        addCategories(name, out);
        return true;
    }
    // Surrogates are not characters of an XML document, so Cs is not offered.
    for (const char *c : kCategoryNames) {
        if (name == c && name != "Cs") {
            addCategories(name, out);
            return true;
        }
    }
    return false;
}

void escapeSet(char letter, CharSet &out) {
    switch (letter) {
        case 's':
            // 0x20 comes before 0x9, so the set is out of order until the normalize() at the end.
            out.add(0x20, 0x20);
            out.add(0x9, 0xA);
            out.add(0xD, 0xD);
            break;
        case 'd':
            namedSet("Nd", out);
            break;
        case 'w': {
            // Word characters are whatever is not punctuation, separator or other: '+' (Sm) is in,
            // '_' (Pc) is out.
            CharSet notWord;
            namedSet("P", notWord);
            namedSet("Z", notWord);
            namedSet("C", notWord);
            notWord.normalize();
            out.addSet(notWord.complement());
            break;
        }
        case 'i':
            for (const Range &r : nameClasses().start) out.add(r.lo, r.hi);
            break;
        case 'c':
            for (const Range &r : nameClasses().name) out.add(r.lo, r.hi);
            break;
        default:
            break;
    }
    out.normalize();
}

void wildcardSet(CharSet &out) {
    // Leaves out just 0xA and 0xD. The calls ascend, so an empty set stays sorted; a set that
    // already holds ranges may need normalize() afterwards.
    out.add(0, 0x9);
    out.add(0xB, 0xC);
    out.add(0xE, kMaxCodePoint);
}

}  // namespace tessel::regexp
