// tessel core: the installable memory functions and the counting debug allocator.
#include <tessel/error.h>
#include <tessel/xmlmemory.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/hashing.h"

extern "C" {
// Holds the replaceable allocation function pointers, which start out as the C library's own
// functions, and a debug allocator that can be installed in their place. The debug functions put a
// header in front of each block and record the payload address in a hash table of live addresses.
// Freeing, resizing and size queries look an address up there before they touch its header. The
// table and the byte counters sit in one global state behind one mutex, and the functions that use
// them take the lock themselves. Each allocation reserves table space first, so recording the
// block cannot fail afterwards.
xmlFreeFunc xmlFree = std::free;
xmlMallocFunc xmlMalloc = std::malloc;
xmlMallocFunc xmlMallocAtomic = std::malloc;
xmlReallocFunc xmlRealloc = std::realloc;
xmlStrdupFunc xmlMemStrdup = ::strdup;
}

namespace tessel::core {
namespace {

// Sits in front of every debug block. 16 bytes keeps the payload at malloc's
// alignment.
struct alignas(16) BlockHeader {
    std::size_t size;
    std::uint64_t magic;
};
static_assert(sizeof(BlockHeader) == 16);

// Membership in the live set decides whether a pointer is accepted; the magic only shows whether
// the header in front of it was overwritten.
constexpr std::uint64_t kLiveMagic = 0x5e55e1a110c8b10cULL;
constexpr std::uint64_t kFreedMagic = 0x5e55e1a1f4eeb10cULL;

// The addresses of live debug blocks. Checking membership here (instead of
// trusting the bytes in front of a pointer) lets xmlMemFree reject a foreign
// pointer without reading memory it does not own. The table itself uses the
// system allocator: it is bookkeeping of the allocator, not library memory.
class LiveSet {
  public:
    // Makes sure one insert cannot need to grow the table.
    bool reserveOne() {
        if ((filled_ + 1) * 4 < cap_ * 3) return true;
        // Starts at 1024 slots and doubles only when live entries would fill half the table. With
        // 767 used slots of 1024 but only 100 live, it rehashes at the same size, which just drops
        // the tombstones.
        std::size_t newCap = cap_ == 0 ? 1024 : cap_;
        if ((live_ + 1) * 2 >= newCap) newCap *= 2;
        return rehash(newCap);
    }
    // Needs a prior reserveOne and an address not yet in the set, since duplicates are not looked
    // for. Reusing a tombstone leaves filled_ alone because that slot was already counted.
    void insert(std::uintptr_t p) {
        std::size_t i = slot(p);
        while (slots_[i] != kEmpty && slots_[i] != kTomb) i = (i + 1) & (cap_ - 1);
        if (slots_[i] == kEmpty) ++filled_;
        slots_[i] = p;
        ++live_;
    }
    bool contains(std::uintptr_t p) const { return find(p) != kNone; }
    bool erase(std::uintptr_t p) {
        std::size_t i = find(p);
        if (i == kNone) return false;
        // A tombstone rather than an empty slot, because find stops at the first empty one and
        // would miss entries that had probed past this address.
        slots_[i] = kTomb;
        --live_;
        return true;
    }
    template <class F>
    void forEach(F &&f) const {
        for (std::size_t i = 0; i < cap_; ++i)
            if (slots_[i] != kEmpty && slots_[i] != kTomb) f(slots_[i]);
    }
    std::size_t live() const { return live_; }
    void releaseIfEmpty() {
        if (live_ != 0) return;
        std::free(slots_);
        slots_ = nullptr;
        cap_ = filled_ = 0;
    }

  private:
    static constexpr std::uintptr_t kEmpty = 0;
    // No payload can have the address 0 or 1, as each lies a whole header past the start of its
    // block.
    static constexpr std::uintptr_t kTomb = 1;
    static constexpr std::size_t kNone = SIZE_MAX;

    std::size_t slot(std::uintptr_t p) const {
        // The low four bits of a 16-byte aligned address are zero and would carry no information.
        // The index comes from higher bits of the product, which depend on more of the address
        // bits.
        std::uint64_t h = (static_cast<std::uint64_t>(p) >> 4) * kGoldenRatio;
        return static_cast<std::size_t>(h >> 20) & (cap_ - 1);
    }
    std::size_t find(std::uintptr_t p) const {
        if (cap_ == 0 || p == kEmpty || p == kTomb) return kNone;
        std::size_t i = slot(p);
        // Ends because reserveOne keeps used slots, tombstones included, below three quarters of
        // the table.
        while (slots_[i] != kEmpty) {
            if (slots_[i] == p) return i;
            i = (i + 1) & (cap_ - 1);
        }
        return kNone;
    }
    // newCap must be a power of two, since probing wraps with cap_ - 1. If calloc fails the old
    // table stays in use; otherwise its zeroed memory already reads as empty slots.
    bool rehash(std::size_t newCap) {
        auto *fresh = static_cast<std::uintptr_t *>(std::calloc(newCap, sizeof(std::uintptr_t)));
        if (fresh == nullptr) return false;
        std::uintptr_t *old = slots_;
        std::size_t oldCap = cap_;
        slots_ = fresh;
        cap_ = newCap;
        // Both counters restart at zero because the inserts below count the surviving entries
        // again.
        filled_ = live_ = 0;
        for (std::size_t i = 0; i < oldCap; ++i)
            if (old[i] != kEmpty && old[i] != kTomb) insert(old[i]);
        std::free(old);
        return true;
    }

    std::uintptr_t *slots_ = nullptr;
    std::size_t cap_ = 0;
    std::size_t filled_ = 0;  // live entries plus tombstones
    std::size_t live_ = 0;
};

struct DebugState {
    std::mutex mu;
    LiveSet blocks;
    std::size_t used = 0;
    std::size_t maxUsed = 0;
    bool everUsed = false;
};

// Constant initialisation makes this usable from the constructors of other static objects,
// whatever their order.
constinit DebugState g_debug;

// The public counters return int, so a total above INT_MAX is reported as INT_MAX instead of
// turning negative.
int clampInt(std::size_t v) {
    return v > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

BlockHeader *headerOf(void *payload) {
    return reinterpret_cast<BlockHeader *>(static_cast<char *>(payload) - sizeof(BlockHeader));
}

// Problems found by the debug allocator go to standard error directly: the
// generic channel may itself allocate, and this is a bug report, not a
// document diagnostic.
void reportBadPointer(const char *who, const void *p) {
    std::fprintf(stderr, "%s: %p is not a live block of the debug allocator\n", who, p);
}

}  // namespace
}  // namespace tessel::core

using namespace tessel::core;

extern "C" {

int xmlMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc, xmlReallocFunc reallocFunc,
                xmlStrdupFunc strdupFunc) {
    // Checked before the first assignment, so a refused call leaves the whole previous set
    // installed.
    if (freeFunc == nullptr || mallocFunc == nullptr || reallocFunc == nullptr ||
        strdupFunc == nullptr)
        return -1;
    // Install a set before the library allocates: a block must go back to the family it came from,
    // and xmlMemFree rejects one that came from plain malloc.
    xmlFree = freeFunc;
    xmlMalloc = mallocFunc;
    xmlMallocAtomic = mallocFunc;
    xmlRealloc = reallocFunc;
    xmlMemStrdup = strdupFunc;
    return 0;
}

int xmlMemGet(xmlFreeFunc *freeFunc, xmlMallocFunc *mallocFunc, xmlReallocFunc *reallocFunc,
              xmlStrdupFunc *strdupFunc) {
    if (freeFunc != nullptr) *freeFunc = xmlFree;
    if (mallocFunc != nullptr) *mallocFunc = xmlMalloc;
    if (reallocFunc != nullptr) *reallocFunc = xmlRealloc;
    if (strdupFunc != nullptr) *strdupFunc = xmlMemStrdup;
    return 0;
}

// A size of 0 still yields a distinct non-null block, as the header is always allocated. The
// counters track requested bytes without headers.
void *xmlMemMalloc(size_t size) {
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    std::lock_guard lock(g_debug.mu);
    if (!g_debug.blocks.reserveOne()) return nullptr;
    auto *h = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (h == nullptr) return nullptr;
    h->size = size;
    h->magic = kLiveMagic;
    void *payload = h + 1;
    g_debug.blocks.insert(reinterpret_cast<std::uintptr_t>(payload));
    g_debug.used += size;
    if (g_debug.used > g_debug.maxUsed) g_debug.maxUsed = g_debug.used;
    g_debug.everUsed = true;
    return payload;
}

void *xmlMemRealloc(void *ptr, size_t size) {
    // Delegates before taking the lock, because xmlMemMalloc locks the same non-recursive mutex.
    if (ptr == nullptr) return xmlMemMalloc(size);
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    std::lock_guard lock(g_debug.mu);
    auto key = reinterpret_cast<std::uintptr_t>(ptr);
    if (!g_debug.blocks.contains(key)) {
        reportBadPointer("xmlMemRealloc", ptr);
        return nullptr;
    }
    // Room for the new address first: once realloc has moved the block, the
    // bookkeeping must not be able to fail.
    if (!g_debug.blocks.reserveOne()) return nullptr;
    BlockHeader *old = headerOf(ptr);
    // Read before realloc, which may release the old header. A size of 0 keeps a live block with
    // an empty payload.
    std::size_t oldSize = old->size;
    auto *h = static_cast<BlockHeader *>(std::realloc(old, sizeof(BlockHeader) + size));
    // A failed realloc leaves the old block valid, and it is still listed and counted here.
    if (h == nullptr) return nullptr;
    h->size = size;
    void *payload = h + 1;
    if (payload != ptr) {
        g_debug.blocks.erase(key);
        g_debug.blocks.insert(reinterpret_cast<std::uintptr_t>(payload));
    }
    // realloc carried the magic over, so only size and totals change. With 100 bytes in use,
    // resizing a block from 40 to 10 gives 70.
    g_debug.used = g_debug.used - oldSize + size;
    if (g_debug.used > g_debug.maxUsed) g_debug.maxUsed = g_debug.used;
    return payload;
}

void xmlMemFree(void *ptr) {
    if (ptr == nullptr) return;
    std::lock_guard lock(g_debug.mu);
    // Erasing doubles as the validity test: a second free of the same pointer finds no entry and
    // is reported without its header being read.
    if (!g_debug.blocks.erase(reinterpret_cast<std::uintptr_t>(ptr))) {
        reportBadPointer("xmlMemFree", ptr);
        return;
    }
    BlockHeader *h = headerOf(ptr);
    if (h->magic != kLiveMagic)
        std::fprintf(stderr, "xmlMemFree: header of block %p was overwritten\n", ptr);
    g_debug.used -= h->size;
    h->magic = kFreedMagic;
    std::free(h);
}

char *xmlMemoryStrdup(const char *str) {
    if (str == nullptr) return nullptr;
    std::size_t len = std::strlen(str);
    auto *p = static_cast<char *>(xmlMemMalloc(len + 1));
    if (p == nullptr) return nullptr;
    std::memcpy(p, str, len + 1);
    return p;
}

size_t xmlMemSize(void *ptr) {
    if (ptr == nullptr) return 0;
    std::lock_guard lock(g_debug.mu);
    // A foreign pointer gives 0, the same answer as null or a live block of size 0.
    if (!g_debug.blocks.contains(reinterpret_cast<std::uintptr_t>(ptr))) return 0;
    return headerOf(ptr)->size;
}

int xmlMemUsed(void) {
    std::lock_guard lock(g_debug.mu);
    return clampInt(g_debug.used);
}

int xmlMemBlocks(void) {
    std::lock_guard lock(g_debug.mu);
    return clampInt(g_debug.blocks.live());
}

int xmlMemMaxUsed(void) {
    std::lock_guard lock(g_debug.mu);
    return clampInt(g_debug.maxUsed);
}

void xmlMemoryDump(void) {
    std::lock_guard lock(g_debug.mu);
    if (!g_debug.everUsed || g_debug.blocks.live() == 0) return;
    std::fprintf(stderr, "Memory still held: %zu bytes in %zu blocks\n", g_debug.used,
                 g_debug.blocks.live());
    // A handful of blocks with their first bytes is enough to recognise a
    // leaked string or structure; the full list would drown the report.
    constexpr std::size_t kShown = 16;
    std::size_t shown = 0;
    g_debug.blocks.forEach([&](std::uintptr_t p) {
        // Keeps counting past the limit without printing, so 20 live blocks end with shown at 20
        // and the last line says 4 more.
        if (shown++ >= kShown) return;
        BlockHeader *h = headerOf(reinterpret_cast<void *>(p));
        const auto *bytes = reinterpret_cast<const unsigned char *>(p);
        char preview[33];
        // At most 32 bytes, which leaves room for the terminator in preview.
        std::size_t n = h->size < 32 ? h->size : 32;
        for (std::size_t i = 0; i < n; ++i)
            preview[i] = (bytes[i] >= 0x20 && bytes[i] < 0x7f) ? static_cast<char>(bytes[i]) : '.';
        preview[n] = '\0';
        std::fprintf(stderr, "  %p %zu bytes \"%s\"\n", reinterpret_cast<void *>(p), h->size,
                     preview);
    });
    if (shown > kShown) std::fprintf(stderr, "  ... and %zu more\n", shown - kShown);
}

int xmlInitMemory(void) {
    // Nothing to prepare: the table is created by the first debug allocation.
    return 0;
}

void xmlCleanupMemory(void) {
    std::lock_guard lock(g_debug.mu);
    // While blocks are live the table stays, so that they can still be recognised and freed later.
    g_debug.blocks.releaseIfEmpty();
}

}  // extern "C"
