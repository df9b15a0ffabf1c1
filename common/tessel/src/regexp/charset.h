// tessel regexp: sets of code points as sorted, disjoint ranges, and the
// named sets (categories, blocks, XML name classes) escapes refer to.
#ifndef TESSEL_REGEXP_CHARSET_H
#define TESSEL_REGEXP_CHARSET_H

#include <cstdint>
#include <string_view>

#include "core/alloc.h"

namespace tessel::regexp {

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

struct Range {
    std::uint32_t lo;
    std::uint32_t hi;
    friend bool operator==(const Range &, const Range &) = default;
};

// Ranges kept sorted, disjoint and not adjacent, so equal sets compare equal.
class CharSet {
  public:
    void add(std::uint32_t lo, std::uint32_t hi);  // any order of calls
    void addSet(const CharSet &other);
    void normalize();
    [[nodiscard]] bool contains(std::uint32_t cp) const noexcept;
    [[nodiscard]] CharSet complement() const;
    [[nodiscard]] CharSet minus(const CharSet &other) const;
    [[nodiscard]] bool intersects(const CharSet &other) const noexcept;
    [[nodiscard]] bool empty() const noexcept { return ranges_.empty(); }
    [[nodiscard]] const core::Vector<Range> &ranges() const noexcept { return ranges_; }
    friend bool operator==(const CharSet &, const CharSet &) = default;

  private:
    core::Vector<Range> ranges_;
    bool sorted_ = true;
};

// The set a category name of a category escape stands for ("L", "Nd", or
// "Is" and a block name); false when the name is not one.
bool namedSet(std::string_view name, CharSet &out);

// The sets of the multi-character escapes \s \i \c \d \w (lower-case letter
// given) and of the wildcard '.'.
void escapeSet(char letter, CharSet &out);
void wildcardSet(CharSet &out);

}  // namespace tessel::regexp

#endif
