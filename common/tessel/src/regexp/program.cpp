// tessel regexp: expanding a parsed pattern into automaton states, with
// counted repetitions unrolled under a size limit, and the determinism check.
#include "regexp/program.h"

#include <tessel/xmlregexp.h>

#include <algorithm>

namespace tessel::regexp {
namespace {

constexpr std::int64_t kLimit = XML_REGEXP_MAX_STATES;

std::int64_t satAdd(std::int64_t a, std::int64_t b) {
    return std::min(a + b, kLimit + 1);
}
std::int64_t satMul(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a > (kLimit + 1) / b) return kLimit + 1;
    return std::min(a * b, kLimit + 1);
}

std::int64_t minWidth(const Pattern &pat, int n) {
    return pat.nodes[static_cast<std::size_t>(n)].minWidth;
}

struct Bounds {
    std::int64_t min;
    std::int64_t max;  // kUnbounded for no maximum
    bool impossible;
};

// A repetition's bounds once cut to an input of `len` characters (len < 0:
// unchanged). A body that can match nothing lets the minimum drop to 0; no
// more iterations than characters can each consume one.
Bounds effectiveBounds(const Pattern &pat, const Node &node, std::int64_t len) {
    Bounds b{node.min, node.max, false};
    if (len < 0) return b;
    std::int64_t w = minWidth(pat, node.kids[0]);
    if (w == 0) {
        b.min = 0;
        if (b.max != kUnbounded) b.max = std::min(b.max, len);
        return b;
    }
    if (b.min > len / w) {
        b.impossible = true;
        return b;
    }
    if (b.max != kUnbounded) b.max = std::min(b.max, len / w);
    return b;
}

std::int64_t sizeOf(const Pattern &pat, int n, std::int64_t len) {
    const Node &node = pat.nodes[static_cast<std::size_t>(n)];
    switch (node.kind) {
        case NodeKind::Empty:
            return 0;
        case NodeKind::Set:
            return 1;
        case NodeKind::Concat:
        case NodeKind::Alt: {
            std::int64_t s = node.kind == NodeKind::Alt ? std::int64_t(node.kids.size()) - 1 : 0;
            for (int k : node.kids) s = satAdd(s, sizeOf(pat, k, len));
            return s;
        }
        case NodeKind::Repeat: {
            Bounds b = effectiveBounds(pat, node, len);
            if (b.impossible) return 1;
            std::int64_t body = sizeOf(pat, node.kids[0], len);
            std::int64_t s = satMul(b.min, body);
            if (b.max == kUnbounded) return satAdd(s, satAdd(body, 1));
            return satAdd(s, satMul(b.max - b.min, satAdd(body, 1)));
        }
    }
    return 0;
}

class Builder {
  public:
    Builder(Pattern &pat, std::int64_t len, Program &prog) : pat_(pat), len_(len), prog_(prog) {}

    int add(State s) {
        prog_.states.push_back(s);
        return static_cast<int>(prog_.states.size() - 1);
    }

    // The states of node n followed by `next`; returns the entry state.
    int build(int n, int next) {
        const Node &node = pat_.nodes[static_cast<std::size_t>(n)];
        switch (node.kind) {
            case NodeKind::Empty:
                return next;
            case NodeKind::Set:
                return add({Op::Char, node.set, next, -1});
            case NodeKind::Concat: {
                int cur = next;
                for (auto it = node.kids.rbegin(); it != node.kids.rend(); ++it)
                    cur = build(*it, cur);
                return cur;
            }
            case NodeKind::Alt: {
                int cur = build(node.kids.back(), next);
                for (std::size_t i = node.kids.size() - 1; i-- > 0;) {
                    int alt = build(node.kids[i], next);
                    cur = add({Op::Split, -1, alt, cur});
                }
                return cur;
            }
            case NodeKind::Repeat: {
                Bounds b = effectiveBounds(pat_, node, len_);
                int body = node.kids[0];
                if (b.impossible) return add({Op::Char, prog_.failSet, next, -1});
                int cur = next;
                if (b.max == kUnbounded) {
                    int loop = add({Op::Split, -1, -1, next});
                    int entry = build(body, loop);
                    prog_.states[static_cast<std::size_t>(loop)].out = entry;
                    cur = loop;
                } else {
                    for (std::int64_t i = b.min; i < b.max; ++i) {
                        int entry = build(body, cur);
                        cur = add({Op::Split, -1, entry, next});
                    }
                }
                // A body that needs no states (an empty group) adds nothing
                // however often it is repeated: the size check counted it as
                // nothing, so a huge minimum must not cost one pass each.
                for (std::int64_t i = 0; i < b.min; ++i) {
                    std::size_t before = prog_.states.size();
                    cur = build(body, cur);
                    if (prog_.states.size() == before) break;
                }
                return cur;
            }
        }
        return next;
    }

  private:
    Pattern &pat_;
    std::int64_t len_;
    Program &prog_;
};

}  // namespace

std::int64_t programSize(const Pattern &pat, std::int64_t inputLength) {
    return sizeOf(pat, pat.root, inputLength);
}

bool buildProgram(Pattern &pat, std::int64_t inputLength, Program &prog) {
    if (programSize(pat, inputLength) > kLimit) return false;
    prog.states.clear();
    prog.sets = &pat.sets;
    if (prog.failSet < 0) {
        // The empty set lives with the pattern's sets so every program sees it.
        auto it = std::find_if(pat.sets.begin(), pat.sets.end(),
                               [](const CharSet &s) { return s.empty(); });
        if (it == pat.sets.end()) {
            pat.sets.emplace_back();
            it = pat.sets.end() - 1;
        }
        prog.failSet = static_cast<int>(it - pat.sets.begin());
    }
    Builder b(pat, inputLength, prog);
    int match = b.add({Op::Match, -1, -1, -1});
    prog.start = b.build(pat.root, match);
    return true;
}

int programIsDeterministic(const Program &prog) {
    const auto &sets = *prog.sets;
    std::size_t n = prog.states.size();
    core::Vector<std::uint32_t> mark(n, 0);
    core::Vector<bool> checked(n, false);
    std::uint32_t gen = 0;
    core::Vector<int> stack;
    core::Vector<Range> ranges;
    // The character states one closure reaches must have disjoint sets. Each
    // set's own ranges are disjoint, so after sorting all of them by start
    // any range that begins before the furthest end so far overlaps another
    // state's: the sweep costs the ranges' count, not the pairs of states.
    auto check = [&](int from) {
        if (from < 0 || checked[static_cast<std::size_t>(from)]) return true;
        checked[static_cast<std::size_t>(from)] = true;
        ++gen;
        ranges.clear();
        stack.clear();
        stack.push_back(from);
        int chars = 0;
        while (!stack.empty()) {
            int s = stack.back();
            stack.pop_back();
            if (s < 0 || mark[static_cast<std::size_t>(s)] == gen) continue;
            mark[static_cast<std::size_t>(s)] = gen;
            const State &st = prog.states[static_cast<std::size_t>(s)];
            if (st.op == Op::Split) {
                stack.push_back(st.out1);
                stack.push_back(st.out);
            } else if (st.op == Op::Char) {
                ++chars;
                const auto &rs = sets[static_cast<std::size_t>(st.set)].ranges();
                ranges.insert(ranges.end(), rs.begin(), rs.end());
            }
        }
        // One state's set cannot compete with itself: a counted class such
        // as \W{40000} would otherwise sort its hundreds of ranges per state.
        if (chars < 2) return true;
        std::sort(ranges.begin(), ranges.end(),
                  [](const Range &x, const Range &y) { return x.lo < y.lo; });
        for (std::size_t i = 1; i < ranges.size(); ++i) {
            if (ranges[i].lo <= ranges[i - 1].hi) return false;
            ranges[i].hi = std::max(ranges[i].hi, ranges[i - 1].hi);
        }
        return true;
    };
    if (!check(prog.start)) return 0;
    for (std::size_t s = 0; s < n; ++s) {
        if (prog.states[s].op == Op::Char && !check(prog.states[s].out)) return 0;
    }
    return 1;
}

}  // namespace tessel::regexp
