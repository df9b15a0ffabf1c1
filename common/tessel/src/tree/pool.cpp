// Node memory: per-document chunks carved into fixed slots, so that building a tree costs one
// allocation per few hundred nodes instead of one per node.
#include "tree/pool.h"

#include <tessel/xmlmemory.h>

#include <cstdint>
#include <cstring>

namespace tessel::tree {
namespace {

// A run of slots from one xmlMalloc block. live counts the slots in use plus
// one while it is its document's current chunk; the block goes back when the
// count reaches zero. Nodes may move to another document and outlive their
// first one, which is why each chunk counts rather than the document.
struct Chunk {
    std::size_t live;
    unsigned char *cur;
    unsigned char *end;
};

struct Arena {
    Chunk *current = nullptr;
    std::size_t nextSlots = 0;
};

struct DocBlock {
    xmlDoc doc;
    Arena arena;
};
static_assert(offsetof(DocBlock, doc) == 0, "the document opens its block");

// Each slot opens with the address of its chunk (null for a block of its
// own), so that freeing needs nothing but the node.
constexpr std::size_t kPrefix = sizeof(void *);
constexpr std::size_t kPayload = sizeof(xmlNode) > sizeof(xmlAttr) ? sizeof(xmlNode)
                                                                   : sizeof(xmlAttr);
constexpr std::size_t kSlot = (kPrefix + kPayload + 7) & ~std::size_t{7};
// Small documents start with small chunks; big ones reach about 60 KiB,
// where one more allocation per chunk no longer shows.
constexpr std::size_t kFirstSlots = 8;
constexpr std::size_t kMaxSlots = 512;

Arena &arenaOf(xmlDocPtr doc) noexcept {
    return reinterpret_cast<DocBlock *>(doc)->arena;
}

void drop(Chunk *c) noexcept {
    if (--c->live == 0) xmlFree(c);
}

bool refill(Arena &a) noexcept {
    std::size_t slots = a.nextSlots == 0 ? kFirstSlots : a.nextSlots;
    auto *c = static_cast<Chunk *>(xmlMalloc(sizeof(Chunk) + slots * kSlot));
    if (c == nullptr) return false;
    c->live = 1;
    c->cur = reinterpret_cast<unsigned char *>(c + 1);
    c->end = c->cur + slots * kSlot;
    if (a.current != nullptr) drop(a.current);
    a.current = c;
    a.nextSlots = slots * 2 > kMaxSlots ? kMaxSlots : slots * 2;
    return true;
}

}  // namespace

void *allocNodeMem(xmlDocPtr doc, std::size_t size) noexcept {
    if (size > kPayload) return nullptr;
    unsigned char *slot = nullptr;
    Chunk *owner = nullptr;
    if (doc != nullptr) {
        Arena &a = arenaOf(doc);
        if (a.current == nullptr || a.current->cur == a.current->end) {
            if (!refill(a)) return nullptr;
        }
        owner = a.current;
        slot = owner->cur;
        owner->cur += kSlot;
        ++owner->live;
    } else {
        slot = static_cast<unsigned char *>(xmlMalloc(kPrefix + size));
        if (slot == nullptr) return nullptr;
    }
    std::memcpy(slot, &owner, sizeof owner);
    void *mem = slot + kPrefix;
    std::memset(mem, 0, size);
    return mem;
}

void freeNodeMem(void *mem) noexcept {
    if (mem == nullptr) return;
    unsigned char *slot = static_cast<unsigned char *>(mem) - kPrefix;
    Chunk *owner;
    std::memcpy(&owner, slot, sizeof owner);
    if (owner == nullptr)
        xmlFree(slot);
    else
        drop(owner);
}

xmlDocPtr allocDocMem() noexcept {
    void *p = xmlMalloc(sizeof(DocBlock));
    if (p == nullptr) return nullptr;
    std::memset(p, 0, sizeof(DocBlock));
    return &static_cast<DocBlock *>(p)->doc;
}

void releaseDocChunks(xmlDocPtr doc) noexcept {
    if (doc == nullptr) return;
    Arena &a = arenaOf(doc);
    if (a.current != nullptr) drop(a.current);
    a.current = nullptr;
}

}  // namespace tessel::tree
