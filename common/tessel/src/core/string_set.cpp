// tessel core: the packed string set: pages of length-prefixed strings and a table of slots.
#include "core/string_set.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/hashing.h"

namespace tessel::core {

namespace {

// A slot is 0 when empty, else the handle plus one in its low bits and the
// top hash bits above. Handles are a page index and an offset in the page.
constexpr unsigned kOffsetBits = 20;
// 24 bits of page index above 20 bits of offset, which leaves the top 20 bits of a slot for the
// hash tag.
constexpr unsigned kHandleBits = 44;
constexpr std::uint64_t kHandleMask = (std::uint64_t{1} << kHandleBits) - 1;
constexpr std::size_t kFirstPage = 4096;
constexpr std::size_t kMaxPage = std::size_t{1} << kOffsetBits;
constexpr std::size_t kFirstSlots = 64;

inline std::uint64_t tagOf(std::uint64_t h) {
    return h >> kHandleBits << kHandleBits;
}

// Size of the length prefix, which holds seven bits per byte: 127 takes one byte, 128 takes two
// and 16384 takes three.
std::size_t lengthBytes(std::size_t n) {
    std::size_t k = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++k;
    }
    return k;
}

}  // namespace

StringSet::~StringSet() {
    for (unsigned char *p : pages_) xmlFree(p);
    xmlFree(slots_);
}

std::uint64_t StringSet::hashOf(std::string_view v) const {
    return core::hashBytes(v.data(), v.size(), core::processHashSeed());
}

// The handle must come from keep; it is not checked. For example 0x100005 means page 1, offset 5.
// The view points into the page, which never moves, so it stays valid until the set is destroyed.
std::string_view StringSet::at(std::uint64_t handle) const {
    const unsigned char *p = pages_[handle >> kOffsetBits] + (handle & (kMaxPage - 1));
    std::size_t n = 0;
    unsigned shift = 0;
    for (;; shift += 7) {
        unsigned char b = *p++;
        n |= static_cast<std::size_t>(b & 0x7f) << shift;
        if (b < 0x80) break;
    }
    return {reinterpret_cast<const char *>(p), n};
}

std::uint64_t StringSet::keep(std::string_view v) {
    std::size_t need = lengthBytes(v.size()) + v.size();
    unsigned char *dst = nullptr;
    std::uint64_t handle = 0;
    if (pages_.empty() || need > pageSize_ - used_) {
        // A string longer than any page gets one of its own; the page being
        // filled stays the same.
        bool own = need > kMaxPage;
        std::size_t size =
            own ? need : (pageSize_ == 0 ? kFirstPage : std::min(pageSize_ * 2, kMaxPage));
        // Stops one page short of the 24-bit range, so that a handle plus one still fits in the 44
        // handle bits.
        if (pages_.size() >= (std::size_t{1} << (kHandleBits - kOffsetBits)) - 1)
            throw std::bad_alloc();
        // Reserved before the page is allocated, so push_back cannot throw and leak it.
        pages_.reserve(pages_.size() + 1);
        auto *page = static_cast<unsigned char *>(xmlMalloc(size));
        if (page == nullptr) throw std::bad_alloc();
        pages_.push_back(page);
        handle = static_cast<std::uint64_t>(pages_.size() - 1) << kOffsetBits;
        dst = page;
        if (!own) {
            fill_ = pages_.size() - 1;
            pageSize_ = size;
            used_ = need;
        }
    } else {
        handle = (static_cast<std::uint64_t>(fill_) << kOffsetBits) | used_;
        dst = pages_[fill_] + used_;
        used_ += need;
    }
    // Low seven bits first, with the top bit set on all but the last byte: 300 is stored as 0xAC
    // 0x02.
    std::size_t n = v.size();
    while (n >= 0x80) {
        *dst++ = static_cast<unsigned char>(n | 0x80);
        n >>= 7;
    }
    *dst++ = static_cast<unsigned char>(n);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!v.empty()) std::memcpy(dst, v.data(), v.size());
    return handle;
}

// Needs an existing table with at least one empty slot, or the loop would not end. The tag is
// compared first, so the string is read only when the top 20 hash bits agree.
std::size_t StringSet::probe(std::string_view v, std::uint64_t h) const {
    std::uint64_t tag = tagOf(h);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
        std::uint64_t s = slots_[i];
        if (s == 0) return i;
        if ((s & ~kHandleMask) == tag && at((s & kHandleMask) - 1) == v) return i;
    }
}

void StringSet::grow() {
    std::size_t cap = slots_ == nullptr ? kFirstSlots : (mask_ + 1) * 2;
    auto *fresh = static_cast<std::uint64_t *>(xmlMalloc(cap * sizeof(std::uint64_t)));
    if (fresh == nullptr) throw std::bad_alloc();
    std::memset(fresh, 0, cap * sizeof(std::uint64_t));
    std::size_t newMask = cap - 1;
    if (slots_ != nullptr) {
        for (std::size_t i = 0; i <= mask_; ++i) {
            std::uint64_t s = slots_[i];
            if (s == 0) continue;
            // The slot keeps only the top hash bits, while the index uses the low ones, so the
            // string is hashed again.
            std::size_t j = hashOf(at((s & kHandleMask) - 1)) & newMask;
            while (fresh[j] != 0) j = (j + 1) & newMask;
            fresh[j] = s;
        }
        xmlFree(slots_);
    }
    slots_ = fresh;
    mask_ = newMask;
}

bool StringSet::insert(std::string_view v) {
    std::uint64_t h = hashOf(v);
    // Looking for a duplicate first means that a repeated string never grows the table.
    if (slots_ != nullptr && slots_[probe(v, h)] != 0) return false;
    // The load stays under three quarters, so probe runs stay short.
    if (slots_ == nullptr || (count_ + 1) * 4 > (mask_ + 1) * 3) grow();
    // Probed again because grow may have moved everything. In a table of 64, the 49th string
    // triggers the growth.
    std::size_t i = probe(v, h);
    // If keep throws, the slot is still empty and count_ unchanged.
    slots_[i] = tagOf(h) | (keep(v) + 1);
    ++count_;
    return true;
}

bool StringSet::contains(std::string_view v) const {
    // probe cannot run without a table. Strings stored through keep alone are not found here.
    if (slots_ == nullptr) return false;
    return slots_[probe(v, hashOf(v))] != 0;
}

}  // namespace tessel::core
