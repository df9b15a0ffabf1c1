// Element content models compiled to position (Glushkov) automata.
#ifndef TESSEL_VALID_CONTENT_MODEL_H
#define TESSEL_VALID_CONTENT_MODEL_H

#include <tessel/dtd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/alloc.h"

namespace tessel::valid {

// A set of automaton positions.
class PositionSet {
  public:
    PositionSet() = default;
    explicit PositionSet(size_t n) : words_((n + 63) / 64, 0) {}
    void set(size_t i) { words_[i / 64] |= uint64_t{1} << (i % 64); }
    bool test(size_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
    void unite(const PositionSet &o) {
        for (size_t i = 0; i < words_.size(); ++i) words_[i] |= o.words_[i];
    }
    bool intersects(const PositionSet &o) const {
        for (size_t i = 0; i < words_.size(); ++i)
            if (words_[i] & o.words_[i]) return true;
        return false;
    }
    bool empty() const {
        for (uint64_t w : words_)
            if (w) return false;
        return true;
    }
    // n positions, none set; the storage is kept for reuse.
    void assign(size_t n) { words_.assign((n + 63) / 64, 0); }
    void clear() {
        for (uint64_t &w : words_) w = 0;
    }
    template <typename F>
    void forEach(F &&f) const {
        for (size_t i = 0; i < words_.size(); ++i) {
            uint64_t w = words_[i];
            while (w) {
                int b = __builtin_ctzll(w);
                f(i * 64 + static_cast<size_t>(b));
                w &= w - 1;
            }
        }
    }

  private:
    core::Vector<uint64_t> words_;
};

// A compiled children content model. Positions are the element leaves of
// the model in document order; the automaton state is a set of positions
// (plus "at start"), so non-deterministic models are matched correctly too.
class ContentModel {
  public:
    // Compiles model; false when it is not a children model (or is malformed).
    bool compile(const xmlElementContent *model);

    // True when the sequence of qualified child names matches the model.
    bool matches(const core::Vector<std::string_view> &children) const;
    // True when the sequence is a valid prefix of some matching sequence.
    bool acceptsPrefix(const core::Vector<std::string_view> &children) const;

    // Matching one child at a time: reset starts a state (cur, atStart),
    // advance moves it over the next child's name (false when the model has
    // no place for it; the state is then spent), accepts tells whether the
    // children so far are complete.
    void reset(PositionSet &cur) const { cur.assign(names_.size()); }
    bool advance(PositionSet &cur, bool &atStart, std::string_view name) const {
        return step(cur, atStart, name);
    }
    bool accepts(const PositionSet &cur, bool atStart) const { return accepting(cur, atStart); }

    // The name that makes the model ambiguous (one-unambiguity is required for
    // compatibility with SGML), or empty when it is deterministic.
    const core::String &ambiguousName() const { return ambiguous_; }

  private:
    bool step(PositionSet &cur, bool &atStart, std::string_view name) const;
    bool accepting(const PositionSet &cur, bool atStart) const;

    core::Vector<core::String> names_;
    core::Vector<PositionSet> follow_;
    PositionSet first_;
    PositionSet last_;
    bool nullable_ = false;
    core::String ambiguous_;
};

// The qualified name a content leaf stands for ("prefix:name" or "name").
core::String leafName(const xmlElementContent *leaf);

}  // namespace tessel::valid

#endif
