// Node memory: per-document chunks that nodes, attributes and short node text are carved from.
#ifndef TESSEL_SRC_TREE_POOL_H
#define TESSEL_SRC_TREE_POOL_H

#include <tessel/tree.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel::tree {

// A zeroed xmlNode or xmlAttr (size at most sizeof(xmlNode)). With a
// document it comes from that document's chunks, else from a block of its
// own. Null when out of memory (nothing is reported).
//
// Pool memory is found again from the node alone: the four bytes of padding
// that follow the type field (in both structures) hold where the piece sits
// in its chunk. Nothing else may write there, so pooled nodes are never
// copied by value over one another.
void *allocNodeMem(xmlDocPtr doc, std::size_t size) noexcept;
// A zeroed xmlNode followed by room for textLen bytes and a terminator,
// which *text points at. Such text lives and dies with the node: it is
// never passed to xmlFree or xmlRealloc (see textInSlot).
void *allocNodeMemWithText(xmlDocPtr doc, std::size_t textLen, xmlChar **text) noexcept;
// Lets node's text (len bytes) grow by add bytes where its piece ends:
// possible when that piece is the last one carved from doc's current chunk
// and the chunk has room, which is the case while character data arrives
// in pieces around references. Text kept with the node grows in place;
// read-only text held elsewhere (the dictionary's) is first copied behind
// the node. The caller writes the new bytes and the terminator. False when
// the text cannot grow there (the caller then copies it out).
bool growTextInPlace(xmlDocPtr doc, xmlNodePtr node, std::size_t len, std::size_t add) noexcept;
// Text at least this long is never inlined (a piece that large may need a
// block of its own).
constexpr std::size_t kOwnBlockText = 1024;
// A zeroed xmlAttr and a zeroed xmlNode (*node) carved together, the node
// followed by room for textLen bytes and a terminator (*text): an attribute
// and its value's text node for the price of one piece. Each of the two is
// freed on its own with freeNodeMem. Null when out of memory.
xmlAttrPtr allocAttrMemWithText(xmlDocPtr doc, std::size_t textLen, xmlNodePtr *node,
                                xmlChar **text) noexcept;
// Returns memory from the functions above, whichever document the node
// belongs to by now: a chunk goes back to the memory functions when its
// last piece and its document are gone.
void freeNodeMem(void *mem) noexcept;

// A zeroed document with room for its node chunks; freed with xmlFree after
// releaseDocChunks.
xmlDocPtr allocDocMem() noexcept;
// Caps the size of doc's chunks from now on. A document whose nodes are
// freed as it is built (the streaming reader's) stays small this way
// instead of holding a few of the large chunks a big tree wants.
void limitDocChunks(xmlDocPtr doc, std::size_t bytes) noexcept;
// Drops the document's hold on its chunks (nodes still alive elsewhere keep
// theirs).
void releaseDocChunks(xmlDocPtr doc) noexcept;

// Blank text of up to kBlankCacheLen bytes interned in doc's dictionary,
// the last few such strings remembered by the document so that indentation
// costs a comparison instead of a lookup. Null when doc has no dictionary
// or out of memory.
constexpr int kBlankCacheLen = 64;
const xmlChar *internBlank(xmlDocPtr doc, const xmlChar *text, int len) noexcept;

// ---- the inline fast path -------------------------------------------------
//
// The tree builder creates millions of nodes; the common case (room left in
// the document's current chunk) is a pointer bump that the callers inline.
// The layout below is private to the pool otherwise.
namespace pool {

// A run of pieces from one xmlMalloc block. live counts the pieces in use
// plus one while it is its document's current chunk; the block goes back
// when the count reaches zero. Nodes may move to another document and
// outlive their first one, which is why each chunk counts rather than the
// document.
struct Chunk {
    std::size_t live;
    unsigned char *cur;
    unsigned char *end;    // of the pages supplied so far (see refill in pool.cpp)
    unsigned char *limit;  // of the block
    bool fromMalloc;       // allocated while the default memory functions were installed
};
static_assert(sizeof(Chunk) % 8 == 0, "pieces stay aligned");

// The document remembers its last blank strings by length (indentation
// repeats a handful of them), so most blank text nodes skip the dictionary.
struct BlankCache {
    const xmlDict *dict = nullptr;
    const xmlChar *text[8] = {};
    int len[8] = {};
};

struct Arena {
    Chunk *current = nullptr;
    std::size_t nextBytes = 0;
    std::size_t maxBytes = 0;  // largest chunk; 0 for the default
    BlankCache blanks;
};

struct DocBlock {
    xmlDoc doc;
    Arena arena;
};

// Where a piece sits is kept in the node itself instead of a prefix before
// it: both structures leave four bytes of padding after their 4-byte type
// field, before the first pointer. The tag there is the piece's offset in
// its chunk in 8-byte units, shifted up by one; zero offset means a block
// of its own. The low bit says that text follows the node in its piece.
constexpr std::size_t kTagAt = offsetof(xmlNode, type) + sizeof(xmlElementType);
constexpr std::uint32_t kTextFollows = 1;

inline Arena &arenaOf(xmlDocPtr doc) noexcept {
    return reinterpret_cast<DocBlock *>(doc)->arena;
}

inline std::uint32_t tagOf(const void *mem) noexcept {
    std::uint32_t t;
    std::memcpy(&t, static_cast<const unsigned char *>(mem) + kTagAt, sizeof t);
    return t;
}

inline void setTag(void *mem, std::uint32_t t) noexcept {
    std::memcpy(static_cast<unsigned char *>(mem) + kTagAt, &t, sizeof t);
}

inline Chunk *chunkOf(const void *mem, std::uint32_t tag) noexcept {
    std::size_t offset = static_cast<std::size_t>(tag >> 1) * 8;
    return reinterpret_cast<Chunk *>(
        const_cast<unsigned char *>(static_cast<const unsigned char *>(mem) - offset));
}

// bytes (a multiple of 8) from doc's current chunk holding count pieces,
// or null when it has no room left (the caller takes the slow path).
inline unsigned char *bump(xmlDocPtr doc, std::size_t bytes, std::size_t count,
                           std::uint32_t *tag) noexcept {
    Chunk *c = arenaOf(doc).current;
    if (c == nullptr || static_cast<std::size_t>(c->end - c->cur) < bytes) return nullptr;
    unsigned char *piece = c->cur;
    c->cur += bytes;
    c->live += count;
    *tag = static_cast<std::uint32_t>(
               static_cast<std::size_t>(piece - reinterpret_cast<unsigned char *>(c)) / 8)
           << 1;
    return piece;
}

// Clears N bytes (a multiple of 8) with wide stores: memset of a fixed
// 120 or 224 bytes compiles to one 8-byte store per word.
template <std::size_t N>
inline void clearBytes(unsigned char *mem) noexcept {
    static_assert(N % 8 == 0, "whole words");
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    // Unrolled: the compiler keeps a loop here otherwise.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (_mm_storeu_si128(reinterpret_cast<__m128i *>(mem + 16 * I), z), ...);
    }
    (std::make_index_sequence<N / 16>{});
    if constexpr (N % 16 != 0) _mm_storel_epi64(reinterpret_cast<__m128i *>(mem + N - 8), z);
#else
    std::memset(mem, 0, N);
#endif
}

inline void clearNode(unsigned char *mem) noexcept {
    clearBytes<sizeof(xmlNode)>(mem);
}

// Copies the n bytes of a short string without a call: overlapping word
// loads and stores for up to 16 bytes, memcpy beyond.
inline void copyShort(unsigned char *dst, const unsigned char *src, std::size_t n) noexcept {
    if (n > 16) {
        std::memcpy(dst, src, n);
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else {
        for (std::size_t i = 0; i < n; i++) dst[i] = src[i];
    }
}

}  // namespace pool

// True when the len bytes at a and b are equal: word loads (the last one
// overlapping) instead of a call, for the few bytes of indentation.
inline bool sameShortBytes(const xmlChar *a, const xmlChar *b, std::size_t n) noexcept {
    if (n >= 8) {
        std::uint64_t x, y;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) return false;
        }
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    if (n >= 4) {
        std::uint32_t x, y, u, v;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&u, a + n - 4, 4);
        std::memcpy(&v, b + n - 4, 4);
        return x == y && u == v;
    }
    for (std::size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// The blank string of doc's dictionary that internBlank remembered for
// these len bytes, or null when the last one of that length differs (the
// bytes need not be blank: a match proves they are).
inline const xmlChar *blankSeen(xmlDocPtr doc, const xmlChar *text, int len) noexcept {
    const pool::BlankCache &b = pool::arenaOf(doc).blanks;
    unsigned slot = static_cast<unsigned>(len) & 7;
    const xmlChar *hit = b.text[slot];
    if (hit == nullptr || b.len[slot] != len || b.dict != doc->dict) return nullptr;
    return sameShortBytes(hit, text, static_cast<std::size_t>(len)) ? hit : nullptr;
}

// allocNodeMem(doc, sizeof(xmlNode)) for a document, inlined when the
// current chunk has room.
inline xmlNodePtr allocNodeInline(xmlDocPtr doc) noexcept {
    std::uint32_t tag = 0;
    unsigned char *mem = pool::bump(doc, sizeof(xmlNode), 1, &tag);
    if (mem == nullptr) return static_cast<xmlNodePtr>(allocNodeMem(doc, sizeof(xmlNode)));
    pool::clearNode(mem);
    pool::setTag(mem, tag);
    return reinterpret_cast<xmlNodePtr>(mem);
}

// allocNodeMemWithText for a document, inlined when the current chunk has room.
inline xmlNodePtr allocNodeWithTextInline(xmlDocPtr doc, std::size_t textLen,
                                          xmlChar **text) noexcept {
    std::uint32_t tag = 0;
    unsigned char *mem =
        textLen < kOwnBlockText
            ? pool::bump(doc, (sizeof(xmlNode) + textLen + 1 + 7) & ~std::size_t{7}, 1, &tag)
            : nullptr;
    if (mem == nullptr) return static_cast<xmlNodePtr>(allocNodeMemWithText(doc, textLen, text));
    pool::clearNode(mem);
    pool::setTag(mem, tag | pool::kTextFollows);
    *text = mem + sizeof(xmlNode);
    return reinterpret_cast<xmlNodePtr>(mem);
}

// True when node->content is the text that was allocated with the node.
inline bool textInSlot(const xmlNode *node) noexcept {
    if (node == nullptr || node->content == nullptr) return false;
    // The address test alone could be fooled by a string that happens to
    // start right after a node; the flag settles it.
    return node->content == reinterpret_cast<const unsigned char *>(node) + sizeof(xmlNode) &&
           (pool::tagOf(node) & pool::kTextFollows) != 0;
}

// freeNodeMem with the chunk case inlined.
inline void freeNodeMemInline(void *mem) noexcept {
    std::uint32_t tag = pool::tagOf(mem);
    if ((tag >> 1) != 0) {
        pool::Chunk *c = pool::chunkOf(mem, tag);
        if (c->live > 1) {
            c->live--;
            return;
        }
    }
    freeNodeMem(mem);
}

}  // namespace tessel::tree

#endif
