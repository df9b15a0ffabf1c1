// Node memory: per-document chunks carved into node-sized pieces, so that building a tree costs
// one allocation per few hundred nodes instead of one or two per node.
#include "tree/pool.h"

#include <tessel/xmlmemory.h>

#include <cstdint>
#include <cstring>

namespace tessel::tree {
namespace {

// A run of pieces from one xmlMalloc block. live counts the pieces in use
// plus one while it is its document's current chunk; the block goes back
// when the count reaches zero. Nodes may move to another document and
// outlive their first one, which is why each chunk counts rather than the
// document.
struct Chunk {
    std::size_t live;
    unsigned char *cur;
    unsigned char *end;
};
static_assert(sizeof(Chunk) % 8 == 0, "pieces stay aligned");

struct Arena {
    Chunk *current = nullptr;
    std::size_t nextBytes = 0;
};

struct DocBlock {
    xmlDoc doc;
    Arena arena;
};
static_assert(offsetof(DocBlock, doc) == 0, "the document opens its block");

// Each piece opens with the address of its chunk (zero for a block of its
// own), so that freeing needs nothing but the node. The low bit says that
// text follows the node in the same piece.
constexpr std::size_t kPrefix = sizeof(std::uintptr_t);
constexpr std::uintptr_t kTextFollows = 1;
constexpr std::size_t kPayload = sizeof(xmlNode) > sizeof(xmlAttr) ? sizeof(xmlNode)
                                                                   : sizeof(xmlAttr);
// Small documents start with small chunks; big ones reach 64 KiB, where one
// more allocation per chunk no longer shows and the block still comes from
// the heap rather than a mapping of its own (a fresh mapping per chunk
// costs a page fault per 4 KiB on every parse).
constexpr std::size_t kFirstBytes = 1024;
constexpr std::size_t kMaxBytes = 64 * 1024 - 64;
// A piece this large gets a block of its own instead of wasting a chunk's tail.
constexpr std::size_t kOwnBlock = kMaxBytes / 8;

constexpr std::size_t roundUp(std::size_t n) noexcept {
    return (n + 7) & ~std::size_t{7};
}

Arena &arenaOf(xmlDocPtr doc) noexcept {
    return reinterpret_cast<DocBlock *>(doc)->arena;
}

void drop(Chunk *c) noexcept {
    if (--c->live == 0) xmlFree(c);
}

bool refill(Arena &a, std::size_t need) noexcept {
    std::size_t bytes = a.nextBytes == 0 ? kFirstBytes : a.nextBytes;
    if (bytes < need) bytes = need;
    auto *c = static_cast<Chunk *>(xmlMalloc(sizeof(Chunk) + bytes));
    if (c == nullptr) return false;
    c->live = 1;
    c->cur = reinterpret_cast<unsigned char *>(c + 1);
    c->end = c->cur + bytes;
    if (a.current != nullptr) drop(a.current);
    a.current = c;
    a.nextBytes = bytes * 2 > kMaxBytes ? kMaxBytes : bytes * 2;
    return true;
}

// A piece of kPrefix + bytes with its prefix written; the returned address
// is just past the prefix.
unsigned char *carve(xmlDocPtr doc, std::size_t bytes, std::uintptr_t flags) noexcept {
    std::size_t need = roundUp(kPrefix + bytes);
    unsigned char *piece = nullptr;
    std::uintptr_t owner = 0;
    if (doc != nullptr && need <= kOwnBlock) {
        Arena &a = arenaOf(doc);
        Chunk *c = a.current;
        if (c == nullptr || static_cast<std::size_t>(c->end - c->cur) < need) {
            if (!refill(a, need)) return nullptr;
            c = a.current;
        }
        piece = c->cur;
        c->cur += need;
        ++c->live;
        owner = reinterpret_cast<std::uintptr_t>(c);
    } else {
        piece = static_cast<unsigned char *>(xmlMalloc(need));
        if (piece == nullptr) return nullptr;
    }
    owner |= flags;
    std::memcpy(piece, &owner, sizeof owner);
    return piece + kPrefix;
}

std::uintptr_t prefixOf(const void *mem) noexcept {
    std::uintptr_t v;
    std::memcpy(&v, static_cast<const unsigned char *>(mem) - kPrefix, sizeof v);
    return v;
}

}  // namespace

void *allocNodeMem(xmlDocPtr doc, std::size_t size) noexcept {
    if (size > kPayload) return nullptr;
    unsigned char *mem = carve(doc, size, 0);
    if (mem == nullptr) return nullptr;
    // Fixed sizes let the compiler clear the structure with a few stores.
    if (size == sizeof(xmlNode))
        std::memset(mem, 0, sizeof(xmlNode));
    else if (size == sizeof(xmlAttr))
        std::memset(mem, 0, sizeof(xmlAttr));
    else
        std::memset(mem, 0, size);
    return mem;
}

void *allocNodeMemWithText(xmlDocPtr doc, std::size_t textLen, xmlChar **text) noexcept {
    if (textLen > SIZE_MAX / 2) return nullptr;
    unsigned char *mem = carve(doc, sizeof(xmlNode) + textLen + 1, kTextFollows);
    if (mem == nullptr) return nullptr;
    std::memset(mem, 0, sizeof(xmlNode));
    *text = mem + sizeof(xmlNode);
    return mem;
}

bool textInSlot(const xmlNode *node) noexcept {
    if (node == nullptr || node->content == nullptr) return false;
    // The address test alone could be fooled by a string that happens to
    // start right after a node of its own block; the flag settles it.
    return node->content == reinterpret_cast<const unsigned char *>(node) + sizeof(xmlNode) &&
           (prefixOf(node) & kTextFollows) != 0;
}

void freeNodeMem(void *mem) noexcept {
    if (mem == nullptr) return;
    std::uintptr_t v = prefixOf(mem) & ~kTextFollows;
    if (v == 0)
        xmlFree(static_cast<unsigned char *>(mem) - kPrefix);
    else
        drop(reinterpret_cast<Chunk *>(v));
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
