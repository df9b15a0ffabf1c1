// Node memory: per-document chunks carved into node-sized pieces, so that building a tree costs
// one allocation per many nodes instead of one or two per node.
#include "tree/pool.h"
#include "tree/internal.h"

#include <tessel/dict.h>
#include <tessel/globals.h>
#include <tessel/xmlmemory.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessel::tree {
namespace {

using pool::Arena;
using pool::arenaOf;
using pool::BlankCache;
using pool::Chunk;
using pool::chunkOf;
using pool::DocBlock;
using pool::kTagAt;
using pool::kTextFollows;
using pool::setTag;
using pool::tagOf;

static_assert(offsetof(DocBlock, doc) == 0, "the document opens its block");
static_assert(sizeof(xmlElementType) == 4, "the type field is four bytes");
static_assert(offsetof(xmlNode, name) >= kTagAt + sizeof(std::uint32_t), "padding for the tag");
static_assert(offsetof(xmlAttr, type) == offsetof(xmlNode, type), "the same tag place");
static_assert(offsetof(xmlAttr, name) >= kTagAt + sizeof(std::uint32_t), "padding for the tag");

constexpr std::size_t kPayload = sizeof(xmlNode) > sizeof(xmlAttr) ? sizeof(xmlNode)
                                                                   : sizeof(xmlAttr);
static_assert(sizeof(xmlNode) % 8 == 0 && sizeof(xmlAttr) % 8 == 0, "pieces stay aligned");

// Small documents start with small chunks; big ones double up to 8 MiB,
// whose pages are supplied a slice at a time (extendChunk). The unused
// tail of the last chunk is never touched, so it costs address space, not
// resident memory.
constexpr std::size_t kFirstBytes = 1024;
constexpr std::size_t kMaxBytes = std::size_t{8} << 20;
// A piece this large, or too large for the chunk it would start, gets a
// block of its own instead of wasting a chunk's tail.
constexpr std::size_t kOwnBlock = 64 * 1024;
static_assert((kMaxBytes >> 3) < (std::size_t{1} << 31), "offsets fit the tag");
static_assert(kOwnBlockText + 2 * kPayload + 8 < kOwnBlock, "inlined pieces come from chunks");

constexpr std::size_t roundUp(std::size_t n) noexcept {
    return (n + 7) & ~std::size_t{7};
}

// Full-size chunks of freed documents are kept for the next document, up
// to kCachedBytes: the memory a big parse needs is then not handed back to
// the system and faulted in (and cleared) again by the next one. Only with
// the default memory functions, so that a counting or custom allocator sees
// every block go back when its document does; xmlCleanupParser empties it.
struct ChunkCache {
    std::mutex lock;
    Chunk *first = nullptr;  // linked through their cur fields
    std::size_t count = 0;
    bool hooked = false;
};
constinit ChunkCache chunkCache;
constexpr std::size_t kCachedBytes = std::size_t{64} << 20;

bool defaultMemory() noexcept {
    return xmlMalloc == std::malloc && xmlFree == std::free;
}

void emptyChunkCache() {
    std::lock_guard<std::mutex> g(chunkCache.lock);
    while (chunkCache.first != nullptr) {
        Chunk *c = chunkCache.first;
        chunkCache.first = reinterpret_cast<Chunk *>(c->cur);
        std::free(c);
    }
    chunkCache.count = 0;
    chunkCache.hooked = false;  // the cleanup list forgets its hooks once run
}

std::size_t bytesOf(const Chunk *c) noexcept {
    return static_cast<std::size_t>(c->limit - reinterpret_cast<const unsigned char *>(c + 1));
}

// A large tree's time is mostly the kernel supplying fresh pages, one fault
// per 4 KiB page as the chunks are first written. Asking for a slice of
// pages at once (MADV_POPULATE_WRITE, Linux 5.14) spares the fault per page:
// about a fifth of a 100 MB build's cycles. Slices rather than whole chunks,
// so that the pages of the last chunk's unused tail are still never touched.
constexpr std::size_t kSlice = std::size_t{1} << 20;
constexpr std::uintptr_t kPage = 4096;
std::atomic<bool> populateRefused{false};

void populate(unsigned char *from, unsigned char *to) noexcept {
#if defined(__linux__)
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, absent from older headers
    auto lo = (reinterpret_cast<std::uintptr_t>(from) + kPage - 1) & ~(kPage - 1);
    auto hi = reinterpret_cast<std::uintptr_t>(to) & ~(kPage - 1);
    if (lo >= hi || populateRefused.load(std::memory_order_relaxed)) return;
    // A kernel without it refuses; the pages then fault in one by one as before.
    if (madvise(reinterpret_cast<void *>(lo), hi - lo, kPopulateWrite) != 0)
        populateRefused.store(true, std::memory_order_relaxed);
#else
    (void)from;
    (void)to;
#endif
}

// Makes at least need bytes past c->cur usable, supplying the next slice of
// pages of a large fresh chunk; false when the block has no such room.
bool extendChunk(Chunk *c, std::size_t need) noexcept {
    if (static_cast<std::size_t>(c->limit - c->cur) < need) return false;
    if (static_cast<std::size_t>(c->end - c->cur) >= need) return true;
    unsigned char *end =
        static_cast<std::size_t>(c->limit - c->end) > kSlice ? c->end + kSlice : c->limit;
    if (static_cast<std::size_t>(end - c->cur) < need) end = c->cur + need;
    populate(c->end, end);
    c->end = end;
    return true;
}

void releaseChunk(Chunk *c) noexcept {
    if (bytesOf(c) == kMaxBytes && c->fromMalloc && defaultMemory()) {
        std::lock_guard<std::mutex> g(chunkCache.lock);
        if (!chunkCache.hooked) chunkCache.hooked = xmlRegisterCleanupHook(emptyChunkCache) == 0;
        if (chunkCache.hooked && (chunkCache.count + 1) * kMaxBytes <= kCachedBytes) {
            c->cur = reinterpret_cast<unsigned char *>(chunkCache.first);
            chunkCache.first = c;
            chunkCache.count++;
            return;
        }
    }
    xmlFree(c);
}

Chunk *cachedChunk() noexcept {
    if (!defaultMemory()) return nullptr;
    std::lock_guard<std::mutex> g(chunkCache.lock);
    Chunk *c = chunkCache.first;
    if (c == nullptr) return nullptr;
    chunkCache.first = reinterpret_cast<Chunk *>(c->cur);
    chunkCache.count--;
    return c;
}

void drop(Chunk *c) noexcept {
    if (--c->live == 0) releaseChunk(c);
}

bool refill(Arena &a) noexcept {
    std::size_t cap = a.maxBytes != 0 ? a.maxBytes : kMaxBytes;
    std::size_t bytes = a.nextBytes == 0 ? kFirstBytes : a.nextBytes;
    if (bytes > cap) bytes = cap;
    Chunk *c = bytes == kMaxBytes ? cachedChunk() : nullptr;
    bool fresh = c == nullptr;
    if (fresh) {
        c = static_cast<Chunk *>(xmlMalloc(sizeof(Chunk) + bytes));
        // No huge-page advice: on the machines measured, a fresh huge page
        // is zeroed so slowly (and may need compaction first) that a 100 MB
        // tree took 2 to 4 s of system time with it and 1.5 s without.
        if (c == nullptr) return false;
    }
    c->live = 1;
    c->cur = reinterpret_cast<unsigned char *>(c + 1);
    c->limit = c->cur + bytes;
    c->fromMalloc = defaultMemory();
    // Pages are supplied by the slice only for large fresh blocks of the
    // default allocator (a cached chunk's pages are already there).
    c->end = fresh && c->fromMalloc && bytes >= 2 * kSlice ? c->cur : c->limit;
    extendChunk(c, 1);
    if (a.current != nullptr) drop(a.current);
    a.current = c;
    a.nextBytes = bytes * 2 > cap ? cap : bytes * 2;
    return true;
}

// A piece of bytes (a multiple of 8) holding `count` structures, from doc's
// current chunk or a block of its own; *tag is set to the tag of the
// piece's start. Null when out of memory.
unsigned char *carve(xmlDocPtr doc, std::size_t bytes, std::size_t count,
                     std::uint32_t *tag) noexcept {
    if (doc != nullptr && bytes <= kOwnBlock) {
        Arena &a = arenaOf(doc);
        Chunk *c = a.current;
        if (c == nullptr || !extendChunk(c, bytes)) {
            std::size_t next = a.nextBytes == 0 ? kFirstBytes : a.nextBytes;
            if (bytes <= next / 4) {
                if (!refill(a)) return nullptr;
                c = a.current;
            } else {
                c = nullptr;  // would waste most of a young chunk
            }
        }
        if (c != nullptr) {
            unsigned char *piece = c->cur;
            c->cur += bytes;
            c->live += count;
            auto offset = static_cast<std::size_t>(piece - reinterpret_cast<unsigned char *>(c));
            *tag = static_cast<std::uint32_t>(offset / 8) << 1;
            return piece;
        }
    }
    if (count != 1) return nullptr;  // shared pieces only come from chunks
    *tag = 0;
    return static_cast<unsigned char *>(xmlMalloc(bytes));
}

}  // namespace

void *allocNodeMem(xmlDocPtr doc, std::size_t size) noexcept {
    if (size > kPayload) return nullptr;
    std::uint32_t tag = 0;
    unsigned char *mem = carve(doc, roundUp(size), 1, &tag);
    if (mem == nullptr) return nullptr;
    // Fixed sizes let the compiler clear the structure with a few stores.
    if (size == sizeof(xmlNode))
        std::memset(mem, 0, sizeof(xmlNode));
    else if (size == sizeof(xmlAttr))
        std::memset(mem, 0, sizeof(xmlAttr));
    else
        std::memset(mem, 0, size);
    setTag(mem, tag);
    return mem;
}

void *allocNodeMemWithText(xmlDocPtr doc, std::size_t textLen, xmlChar **text) noexcept {
    if (textLen > SIZE_MAX / 4) return nullptr;
    std::uint32_t tag = 0;
    unsigned char *mem = carve(doc, roundUp(sizeof(xmlNode) + textLen + 1), 1, &tag);
    if (mem == nullptr) return nullptr;
    std::memset(mem, 0, sizeof(xmlNode));
    setTag(mem, tag | kTextFollows);
    *text = mem + sizeof(xmlNode);
    return mem;
}

xmlAttrPtr allocAttrMemWithText(xmlDocPtr doc, std::size_t textLen, xmlNodePtr *node,
                                xmlChar **text) noexcept {
    if (textLen > SIZE_MAX / 4) return nullptr;
    std::size_t bytes = roundUp(sizeof(xmlAttr) + sizeof(xmlNode) + textLen + 1);
    std::uint32_t tag = 0;
    unsigned char *mem = doc != nullptr ? carve(doc, bytes, 2, &tag) : nullptr;
    if (mem == nullptr) {
        // No chunk can take both: two pieces of their own.
        auto *attr = static_cast<xmlAttrPtr>(allocNodeMem(doc, sizeof(xmlAttr)));
        if (attr == nullptr) return nullptr;
        *node = static_cast<xmlNodePtr>(allocNodeMemWithText(doc, textLen, text));
        if (*node == nullptr) {
            freeNodeMem(attr);
            return nullptr;
        }
        return attr;
    }
    std::memset(mem, 0, sizeof(xmlAttr) + sizeof(xmlNode));
    setTag(mem, tag);
    unsigned char *n = mem + sizeof(xmlAttr);
    setTag(n, (tag + static_cast<std::uint32_t>(sizeof(xmlAttr) / 8 << 1)) | kTextFollows);
    *node = reinterpret_cast<xmlNodePtr>(n);
    *text = n + sizeof(xmlNode);
    return reinterpret_cast<xmlAttrPtr>(mem);
}

bool growTextInPlace(xmlDocPtr doc, xmlNodePtr node, std::size_t len, std::size_t add) noexcept {
    if (doc == nullptr || node == nullptr || node->doc != doc || node->content == nullptr)
        return false;
    std::uint32_t tag = tagOf(node);
    if ((tag >> 1) == 0) return false;  // a block of its own
    Chunk *c = chunkOf(node, tag);
    if (c != arenaOf(doc).current) return false;
    bool kept = textInSlot(node);
    // Heap text is the caller's to grow; the dictionary's is only read.
    if (!kept && !contentShared(node)) return false;
    unsigned char *start = reinterpret_cast<unsigned char *>(node);
    unsigned char *pieceEnd = start + (kept ? roundUp(sizeof(xmlNode) + len + 1) : sizeof(xmlNode));
    if (pieceEnd != c->cur) return false;  // something was carved after it
    // Past this size a block of its own wastes less than a chunk's tail.
    if (len + add > kOwnBlock) return false;
    unsigned char *newEnd = start + roundUp(sizeof(xmlNode) + len + add + 1);
    if (!extendChunk(c, static_cast<std::size_t>(newEnd - c->cur))) return false;
    c->cur = newEnd;
    if (!kept) {
        std::memcpy(start + sizeof(xmlNode), node->content, len);
        node->content = start + sizeof(xmlNode);
        setTag(node, tag | kTextFollows);
    }
    return true;
}

void freeNodeMem(void *mem) noexcept {
    if (mem == nullptr) return;
    std::uint32_t tag = tagOf(mem);
    if ((tag >> 1) == 0)
        xmlFree(mem);
    else
        drop(chunkOf(mem, tag));
}

xmlDocPtr allocDocMem() noexcept {
    void *p = xmlMalloc(sizeof(DocBlock));
    if (p == nullptr) return nullptr;
    std::memset(p, 0, sizeof(DocBlock));
    return &static_cast<DocBlock *>(p)->doc;
}

void limitDocChunks(xmlDocPtr doc, std::size_t bytes) noexcept {
    if (doc == nullptr) return;
    Arena &a = arenaOf(doc);
    a.maxBytes = bytes < kFirstBytes ? kFirstBytes : (bytes > kMaxBytes ? kMaxBytes : bytes);
    if (a.nextBytes > a.maxBytes) a.nextBytes = a.maxBytes;
}

void releaseDocChunks(xmlDocPtr doc) noexcept {
    if (doc == nullptr) return;
    Arena &a = arenaOf(doc);
    if (a.current != nullptr) drop(a.current);
    a.current = nullptr;
    a.blanks = BlankCache{};
}

const xmlChar *internBlank(xmlDocPtr doc, const xmlChar *text, int len) noexcept {
    if (doc == nullptr || doc->dict == nullptr || text == nullptr || len < 0 ||
        len > kBlankCacheLen)
        return nullptr;
    BlankCache &b = arenaOf(doc).blanks;
    // The remembered strings belong to the dictionary they came from.
    if (b.dict != doc->dict) b = BlankCache{doc->dict, {}, {}};
    unsigned slot = static_cast<unsigned>(len) & 7;
    const xmlChar *hit = b.text[slot];
    if (hit != nullptr && b.len[slot] == len &&
        sameShortBytes(hit, text, static_cast<std::size_t>(len)))
        return hit;
    const xmlChar *s = xmlDictLookup(doc->dict, text, len);
    if (s == nullptr) return nullptr;
    b.text[slot] = s;
    b.len[slot] = len;
    return s;
}

}  // namespace tessel::tree
