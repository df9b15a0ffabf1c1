// tessel core: a set of strings packed so that millions of them stay small (the ID values
// of a validation run, DTD or XML Schema).
#ifndef TESSEL_CORE_STRING_SET_H
#define TESSEL_CORE_STRING_SET_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/alloc.h"

namespace tessel::core {

// Strings kept once in pages, indexed by an open-addressing table of 8-byte
// slots (a page and offset plus a few hash bits, so most mismatches never
// touch the string). Every allocation throws std::bad_alloc when refused and
// leaves the set as it was.
class StringSet {
  public:
    StringSet() = default;
    StringSet(const StringSet &) = delete;
    StringSet &operator=(const StringSet &) = delete;
    ~StringSet();

    // Adds v; false when it was there already.
    bool insert(std::string_view v);
    bool contains(std::string_view v) const;
    // Stores v without indexing it; the handle reads it back.
    std::uint64_t keep(std::string_view v);
    std::string_view at(std::uint64_t handle) const;
    std::size_t size() const { return count_; }

  private:
    std::uint64_t hashOf(std::string_view v) const;
    // The slot holding v, or the empty slot where it would go.
    std::size_t probe(std::string_view v, std::uint64_t h) const;
    void grow();

    Vector<unsigned char *> pages_;
    std::size_t fill_ = 0;      // index of the page being filled
    std::size_t used_ = 0;      // bytes used in that page
    std::size_t pageSize_ = 0;  // its size
    std::uint64_t *slots_ = nullptr;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tessel::core

#endif
