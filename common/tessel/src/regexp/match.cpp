// tessel regexp: matching by lazily built deterministic states. Each input
// character either follows a cached transition or builds one from the
// current set of automaton states, so the work per character is bounded by
// the automaton's size whatever the pattern: no backtracking.
#include <algorithm>

#include "core/utf8.h"

#include "regexp/program.h"

namespace tessel::regexp {
namespace {

// Transition slots the cache may hold before it is emptied and rebuilt.
constexpr std::size_t kCacheSlots = std::size_t(1) << 20;
// And the ints of transition slots and state sets together (16 MiB).
constexpr std::size_t kCacheInts = std::size_t(1) << 22;

}  // namespace

std::size_t Matcher::VecHash::operator()(const core::Vector<int> &v) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (int x : v) h = (h ^ static_cast<std::size_t>(x)) * 1099511628211ull;
    return h;
}

Matcher::Matcher(const Program &prog) : prog_(prog) {
    // Counted repetitions give many states one set: each set's ranges are
    // taken once, or \W{40000} would sort tens of millions of bounds.
    core::Vector<bool> seen(prog.sets->size(), false);
    for (const State &s : prog.states) {
        if (s.op != Op::Char || seen[static_cast<std::size_t>(s.set)]) continue;
        seen[static_cast<std::size_t>(s.set)] = true;
        for (const Range &r : (*prog.sets)[static_cast<std::size_t>(s.set)].ranges()) {
            bounds_.push_back(r.lo);
            if (r.hi < 0x10FFFF) bounds_.push_back(r.hi + 1);
        }
    }
    std::sort(bounds_.begin(), bounds_.end());
    bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());
    bounds_.erase(std::remove(bounds_.begin(), bounds_.end(), 0u), bounds_.end());
    for (std::uint32_t c = 0; c < 128; ++c) {
        asciiAtom_[c] = static_cast<std::int32_t>(
            std::upper_bound(bounds_.begin(), bounds_.end(), c) - bounds_.begin());
    }
    mark_.assign(prog.states.size(), 0);
    std::size_t atoms = bounds_.size() + 1;
    maxStates_ = std::max<std::size_t>(8, kCacheSlots / atoms);
}

int Matcher::atomOf(std::uint32_t cp) const noexcept {
    if (cp < 128) return asciiAtom_[cp];
    return static_cast<int>(std::upper_bound(bounds_.begin(), bounds_.end(), cp) - bounds_.begin());
}

void Matcher::closure(int from, core::Vector<int> &out, bool &accept, std::size_t &steps) {
    stack_.clear();
    stack_.push_back(from);
    while (!stack_.empty()) {
        int s = stack_.back();
        stack_.pop_back();
        if (s < 0 || mark_[static_cast<std::size_t>(s)] == generation_) continue;
        mark_[static_cast<std::size_t>(s)] = generation_;
        ++steps;
        const State &st = prog_.states[static_cast<std::size_t>(s)];
        switch (st.op) {
            case Op::Split:
                stack_.push_back(st.out1);
                stack_.push_back(st.out);
                break;
            case Op::Char:
                out.push_back(s);
                break;
            case Op::Match:
                accept = true;
                break;
        }
    }
}

int Matcher::intern(core::Vector<int> &&set, bool accept) {
    std::sort(set.begin(), set.end());
    // Sets equal but for reaching the end are different states.
    if (accept) set.push_back(-1);
    auto it = index_.find(set);
    if (it != index_.end()) return it->second;
    DState d;
    d.nfa.assign(set.begin(), accept ? set.end() - 1 : set.end());
    d.accept = accept;
    d.next.assign(bounds_.size() + 1, -1);
    cacheInts_ += d.nfa.size() + d.next.size();
    dstates_.push_back(std::move(d));
    int id = static_cast<int>(dstates_.size() - 1);
    index_.emplace(std::move(set), id);
    return id;
}

void Matcher::reset() {
    dstates_.clear();
    index_.clear();
    cacheInts_ = 0;
    start_ = -1;
}

int Matcher::step(int d, int atom, std::size_t &steps) {
    int known = dstates_[static_cast<std::size_t>(d)].next[static_cast<std::size_t>(atom)];
    if (known >= 0) return known;
    std::uint32_t rep = atom == 0 ? 0 : bounds_[static_cast<std::size_t>(atom - 1)];
    core::Vector<int> next;
    bool accept = false;
    if (++generation_ == 0) {
        std::fill(mark_.begin(), mark_.end(), 0);
        generation_ = 1;
    }
    for (int s : dstates_[static_cast<std::size_t>(d)].nfa) {
        const State &st = prog_.states[static_cast<std::size_t>(s)];
        ++steps;
        if ((*prog_.sets)[static_cast<std::size_t>(st.set)].contains(rep))
            closure(st.out, next, accept, steps);
    }
    if (dstates_.size() >= maxStates_ || cacheInts_ >= kCacheInts) {
        // Keep the cache bounded: start again from the states in hand.
        core::Vector<int> cur = dstates_[static_cast<std::size_t>(d)].nfa;
        bool curAccept = dstates_[static_cast<std::size_t>(d)].accept;
        reset();
        d = intern(std::move(cur), curAccept);
    }
    int id = intern(std::move(next), accept);
    dstates_[static_cast<std::size_t>(d)].next[static_cast<std::size_t>(atom)] = id;
    return id;
}

int Matcher::run(const unsigned char *text, std::size_t len, std::size_t &steps) {
    if (start_ < 0) {
        core::Vector<int> first;
        bool accept = false;
        if (++generation_ == 0) {
            std::fill(mark_.begin(), mark_.end(), 0);
            generation_ = 1;
        }
        closure(prog_.start, first, accept, steps);
        start_ = intern(std::move(first), accept);
    }
    int d = start_;
    std::size_t i = 0;
    while (i < len) {
        int atom;
        if (text[i] < 0x80) {
            atom = asciiAtom_[text[i]];
            ++i;
        } else {
            std::uint32_t cp = 0;
            int n = core::decodeUtf8(text + i, len - i, cp);
            if (n == 0) return -1;
            atom = atomOf(cp);
            i += static_cast<std::size_t>(n);
        }
        ++steps;
        int known = dstates_[static_cast<std::size_t>(d)].next[static_cast<std::size_t>(atom)];
        if (known >= 0) {
            d = known;
        } else {
            d = step(d, atom, steps);
            if (start_ < 0) start_ = -2;  // the cache was emptied; rebuilt on the next run
        }
        const DState &ds = dstates_[static_cast<std::size_t>(d)];
        // No state left that reads a character: only the end can still
        // match, and the rest of the input must still be well-formed.
        if (ds.nfa.empty() && (i < len || !ds.accept)) {
            if (start_ == -2) start_ = -1;
            return core::utf8ValidPrefix(text + i, len - i) == len - i ? 0 : -1;
        }
    }
    bool ok = dstates_[static_cast<std::size_t>(d)].accept;
    if (start_ == -2) start_ = -1;
    return ok ? 1 : 0;
}

}  // namespace tessel::regexp
