// tessel regexp: symbol automata for content models: the builder behind
// xmlAutomata, the compiled model and its push-style runs with counters.
#ifndef TESSEL_REGEXP_MODEL_H
#define TESSEL_REGEXP_MODEL_H

#include <cstdio>

#include "core/alloc.h"

namespace tessel::regexp {

enum class TransKind : std::uint8_t { Symbol, OtherNs, Any, Epsilon };

struct Trans {
    TransKind kind = TransKind::Epsilon;
    int name = -1;  // Symbol: string index; "*" is any name
    int ns = -1;    // Symbol, OtherNs: string index, -1 for no namespace
    int to = -1;
    int inc = -1;   // counter incremented when taken (refused at its max)
    int exit = -1;  // counter that must lie within its bounds; reset when taken
    void *data = nullptr;
};

struct Counter {
    int min = 0;
    int max = -1;  // -1 unbounded
};

struct ModelState {
    bool final = false;
    core::Vector<Trans> trans;
};

// A set of states, counters and the strings their transitions name. Both
// the builder and the compiled form.
struct Model {
    core::Vector<ModelState> states;
    core::Vector<Counter> counters;
    core::Vector<core::XString> strings;
    int determinist = -1;      // compiled form only
    core::Vector<int> byText;  // string indexes in text order
    // The index of s among the strings, added when new; -1 for null.
    int intern(const xmlChar *s);
    // The index of a string the automaton names, or -3.
    [[nodiscard]] int find(const xmlChar *s) const;
};

// 1 when deterministic, 0 when not (data1/data2 then name two competing
// transitions). Throws std::bad_alloc.
int modelIsDeterministic(const Model &m, void **data1, void **data2);
void printModel(FILE *out, const Model &m);

// Caps the configurations a run may hold at once, and the ints they take
// (a state and one value per counter each).
constexpr std::size_t kMaxConfigs = 100000;
constexpr std::size_t kMaxConfigInts = std::size_t(1) << 22;

}  // namespace tessel::regexp

#endif
