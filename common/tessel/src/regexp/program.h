// tessel regexp: the automaton a pattern compiles to, and its matcher, which
// builds deterministic states lazily from sets of automaton states so that
// each input character costs bounded work.
#ifndef TESSEL_REGEXP_PROGRAM_H
#define TESSEL_REGEXP_PROGRAM_H

#include <cstdint>
#include <unordered_map>

#include "core/alloc.h"
#include "regexp/pattern.h"

namespace tessel::regexp {

enum class Op : std::uint8_t { Char, Split, Match };

struct State {
    Op op = Op::Match;
    int set = -1;   // Char: index into the pattern's sets (an empty set never matches)
    int out = -1;   // Char, Split
    int out1 = -1;  // Split
};

// The states of a pattern with its counted repetitions expanded.
struct Program {
    core::Vector<State> states;
    int start = -1;
    const core::Vector<CharSet> *sets = nullptr;
    int failSet = -1;  // the empty set, for repetitions no input can satisfy
};

// Expands `pat` into `prog`. With inputLength >= 0, bounds are first cut to
// what an input of that many characters can use. False when the expansion
// would pass XML_REGEXP_MAX_STATES. Throws std::bad_alloc.
bool buildProgram(Pattern &pat, std::int64_t inputLength, Program &prog);

// The number of states the expansion would have (saturating above the limit).
std::int64_t programSize(const Pattern &pat, std::int64_t inputLength);

// 1 when no reachable set of states holds two character transitions that
// share a character, else 0.
int programIsDeterministic(const Program &prog);

// Lazily built deterministic states over one program. Not safe to share
// between threads while matching.
class Matcher {
  public:
    explicit Matcher(const Program &prog);
    // 1 when the UTF-8 text matches the whole program, 0 when not, -1 when
    // it is not well-formed UTF-8; adds the work done to steps. Throws
    // std::bad_alloc.
    int run(const unsigned char *text, std::size_t len, std::size_t &steps);

  private:
    struct VecHash {
        std::size_t operator()(const core::Vector<int> &v) const noexcept;
    };
    struct DState {
        core::Vector<int> nfa;  // character states, sorted
        bool accept = false;
        core::Vector<int> next;  // per atom: -1 not built yet
    };

    int atomOf(std::uint32_t cp) const noexcept;
    int intern(core::Vector<int> &&set, bool accept);
    void closure(int from, core::Vector<int> &out, bool &accept, std::size_t &steps);
    int step(int d, int atom, std::size_t &steps);
    void reset();

    const Program &prog_;
    core::Vector<std::uint32_t> bounds_;  // atom i starts at bounds_[i-1] (atom 0 at 0)
    std::int32_t asciiAtom_[128] = {};
    core::Vector<DState> dstates_;
    std::unordered_map<core::Vector<int>, int, VecHash, std::equal_to<>,
                       core::Allocator<std::pair<const core::Vector<int>, int>>>
        index_;
    core::Vector<std::uint32_t> mark_;
    std::uint32_t generation_ = 0;
    core::Vector<int> stack_;
    std::size_t maxStates_ = 0;
    std::size_t cacheInts_ = 0;
    int start_ = -1;
};

}  // namespace tessel::regexp

#endif
