// Element content models compiled to position (Glushkov) automata.
#ifndef TESSEL_VALID_CONTENT_MODEL_H
#define TESSEL_VALID_CONTENT_MODEL_H

#include <tessel/dtd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/alloc.h"

namespace tessel::valid {

// A set of automaton positions, kept sorted. Matching a deterministic model
// holds one position at a time, so the set is usually a single entry.
class PositionSet {
  public:
    PositionSet() = default;
    void set(uint32_t i) {
        auto it = std::lower_bound(items_.begin(), items_.end(), i);
        if (it == items_.end() || *it != i) items_.insert(it, i);
    }
    bool test(uint32_t i) const { return std::binary_search(items_.begin(), items_.end(), i); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    size_t size() const { return items_.size(); }
    const core::Vector<uint32_t> &items() const { return items_; }
    core::Vector<uint32_t> &items() { return items_; }
    template <typename F>
    void forEach(F &&f) const {
        for (uint32_t p : items_) f(p);
    }

  private:
    core::Vector<uint32_t> items_;
};

// A compiled children content model. Positions are the element leaves of
// the model in document order; the automaton state is a set of positions
// (plus "at start"), so non-deterministic models are matched correctly too.
// The follow set of a position is kept as a few references to shared sets
// (the first positions of what may come next), and positions are found by
// name through an index, so compiling and matching stay near linear in the
// size of the model however wide its groups are.
class ContentModel {
  public:
    // Compiles model; false when it is not a children model, is malformed,
    // or needs more than a bounded amount of memory (tooComplex()).
    bool compile(const xmlElementContent *model);
    bool tooComplex() const { return tooComplex_; }

    // True when the sequence of qualified child names matches the model.
    bool matches(const core::Vector<std::string_view> &children) const;
    // True when the sequence is a valid prefix of some matching sequence.
    bool acceptsPrefix(const core::Vector<std::string_view> &children) const;

    // Matching one child at a time: reset starts a state (cur, atStart),
    // advance moves it over the next child's name (false when the model has
    // no place for it; the state is then spent), accepts tells whether the
    // children so far are complete.
    void reset(PositionSet &cur) const { cur.clear(); }
    bool advance(PositionSet &cur, bool &atStart, std::string_view name) const;
    bool accepts(const PositionSet &cur, bool atStart) const;

    // The name that makes the model ambiguous (one-unambiguity is required for
    // compatibility with SGML), or empty when it is deterministic.
    const core::String &ambiguousName() const { return ambiguous_; }

    // Work done by compile and advance (set entries written and positions
    // tried), for tests that check the cost grows linearly.
    static unsigned long long work();

  private:
    struct NameHash {
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    bool inFollow(uint32_t p, uint32_t q) const;

    core::Vector<core::String> names_;
    // Positions by name; the keys view names_.
    std::unordered_map<std::string_view, core::Vector<uint32_t>, NameHash,
                       std::equal_to<std::string_view>,
                       core::Allocator<std::pair<const std::string_view, core::Vector<uint32_t>>>>
        byName_;
    core::Vector<PositionSet> sets_;               // shared sets, referenced by index
    core::Vector<core::Vector<uint32_t>> follow_;  // per position: indices into sets_
    uint32_t first_ = 0;                           // index into sets_
    core::Vector<bool> last_;
    bool nullable_ = false;
    bool tooComplex_ = false;
    core::String ambiguous_;
};

// ContentModel::work, for tests outside the module's headers.
unsigned long long contentModelWork();

// The qualified name a content leaf stands for ("prefix:name" or "name").
core::String leafName(const xmlElementContent *leaf);

}  // namespace tessel::valid

#endif
