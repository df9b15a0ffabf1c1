// tessel pattern: a compiled pattern as a small automaton over the element path, shared by the tree
// and stream matchers.
#ifndef TESSEL_SRC_PATTERN_INTERNAL_H
#define TESSEL_SRC_PATTERN_INTERNAL_H

#include <tessel/pattern.h>

#include <cstdint>

#include "core/alloc.h"

namespace tessel::pattern {

// One step of a location path. A null name is a wildcard; anyNs lets a
// wildcard without a prefix match every namespace.
struct Step {
    bool attribute = false;
    bool descendant = false;  // reached through '//' (at any depth below)
    bool anyNs = false;
    core::XString name;  // empty with wildcard set: any name
    bool wildcard = false;
    core::XString ns;  // empty: no namespace
    bool hasNs = false;
};

// One alternative of the union.
struct Path {
    bool absolute = false;    // anchored at the document
    bool matchesAll = false;  // "." alone: every element and the document
    core::Vector<Step> steps;
    size_t first = 0;  // index of its state 0 in the automaton's state numbering
};

// States of all paths, numbered one after another: path p's state i means
// its first i steps matched at the current level.
struct Compiled {
    core::XString text;
    core::Vector<Path> paths;
    size_t states = 0;
    size_t words = 0;  // 64-bit words per level
};

using Level = core::Vector<uint64_t>;

// The automaton's level for the document, before any element.
void documentLevel(const Compiled &c, uint64_t *out);
// The level one element further down: from the parent's level, for an
// element (local name, namespace name or null). Returns whether it matches.
bool childLevel(const Compiled &c, const uint64_t *parent, const xmlChar *name, const xmlChar *ns,
                uint64_t *out);
// Whether an attribute of the element whose level is given matches.
bool attributeMatches(const Compiled &c, const uint64_t *level, const xmlChar *name,
                      const xmlChar *ns);
// Whether the document level itself matches ("/" or ".").
bool documentMatches(const Compiled &c);

}  // namespace tessel::pattern

struct _xmlPattern {
    tessel::pattern::Compiled c;
};

#endif
