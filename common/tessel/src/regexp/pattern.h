// tessel regexp: the parsed form of a regular expression and the parser that
// builds it.
#ifndef TESSEL_REGEXP_PATTERN_H
#define TESSEL_REGEXP_PATTERN_H

#include <cstdint>

#include "core/alloc.h"
#include "regexp/charset.h"

namespace tessel::regexp {

// Bounds above this are kept as this; no input can be that long.
constexpr std::int64_t kBoundCap = std::int64_t(1) << 40;
constexpr std::int64_t kUnbounded = -1;

enum class NodeKind : std::uint8_t { Empty, Set, Concat, Alt, Repeat };

struct Node {
    NodeKind kind = NodeKind::Empty;
    int set = -1;               // Set: index into Pattern::sets
    core::Vector<int> kids;     // Concat, Alt: the parts; Repeat: the body
    std::int64_t min = 0;       // Repeat
    std::int64_t max = 0;       // Repeat; kUnbounded for no maximum
    std::int64_t minWidth = 0;  // the fewest characters it matches (capped at kBoundCap)
};

struct Pattern {
    core::Vector<Node> nodes;
    core::Vector<CharSet> sets;
    core::Vector<std::uint32_t> text;  // the pattern's code points, for printing
    int root = -1;
};

struct ParseError {
    int position = 0;  // code point index in the pattern
    int code = 0;
    core::String message;
};

// Parses `len` bytes of UTF-8 into `out`. False (with err filled) when the
// pattern is not a regular expression; throws std::bad_alloc.
bool parsePattern(const unsigned char *text, std::size_t len, Pattern &out, ParseError &err);

}  // namespace tessel::regexp

#endif
