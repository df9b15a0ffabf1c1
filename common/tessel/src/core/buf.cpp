// tessel core: xmlBuf, the growable byte buffer with a sticky error.
#include <tessel/buf.h>
#include <tessel/xmlmemory.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kMinSize = 64;
// Sizes stay below INT_MAX so lengths handed to int-based interfaces fit.
constexpr std::size_t kMaxSize = 0x7fffffff - 1;

xmlChar *base(xmlBuf *buf) {
    return buf->content - buf->skipped;
}

// Moves the live bytes back to the start of the allocation, so the space
// shrunk off the front can be reused instead of growing.
void reclaimFront(xmlBuf *buf) {
    if (buf->skipped == 0) return;
    xmlChar *start = base(buf);
    std::memmove(start, buf->content, buf->use + 1);
    buf->size += buf->skipped;
    buf->skipped = 0;
    buf->content = start;
}

int ensure(xmlBuf *buf, std::size_t extra) {
    if (buf->error != 0) return -1;
    if (extra > kMaxSize || buf->use > kMaxSize - extra) {
        buf->error = 1;
        return -1;
    }
    std::size_t need = buf->use + extra;
    if (buf->content != nullptr && need <= buf->size) return 0;
    if (buf->content != nullptr && need <= buf->size + buf->skipped && buf->skipped >= buf->use) {
        reclaimFront(buf);
        return 0;
    }
    reclaimFront(buf);
    std::size_t size = buf->size < kMinSize ? kMinSize : buf->size;
    while (size < need) size = size > kMaxSize / 2 ? kMaxSize : size * 2;
    auto *mem = static_cast<xmlChar *>(xmlRealloc(buf->content, size + 1));
    if (mem == nullptr) {
        buf->error = 1;
        return -1;
    }
    if (buf->content == nullptr) mem[0] = 0;
    buf->content = mem;
    buf->size = size;
    return 0;
}

}  // namespace

extern "C" {

xmlBufPtr xmlBufCreate(void) {
    auto *buf = static_cast<xmlBufPtr>(xmlMalloc(sizeof(xmlBuf)));
    if (buf == nullptr) return nullptr;
    buf->content = nullptr;
    buf->use = 0;
    buf->size = 0;
    buf->error = 0;
    buf->skipped = 0;
    return buf;
}

void xmlBufFree(xmlBufPtr buf) {
    if (buf == nullptr) return;
    if (buf->content != nullptr) xmlFree(base(buf));
    xmlFree(buf);
}

int xmlBufAdd(xmlBufPtr buf, const xmlChar *str, int len) {
    if (buf == nullptr || buf->error != 0) return -1;
    if (str == nullptr) return -1;
    std::size_t n =
        len < 0 ? std::strlen(reinterpret_cast<const char *>(str)) : static_cast<std::size_t>(len);
    if (n == 0) return 0;
    if (ensure(buf, n) != 0) return -1;
    std::memcpy(buf->content + buf->use, str, n);
    buf->use += n;
    buf->content[buf->use] = 0;
    return 0;
}

int xmlBufCat(xmlBufPtr buf, const xmlChar *str) {
    return xmlBufAdd(buf, str, -1);
}

int xmlBufCCat(xmlBufPtr buf, const char *str) {
    return xmlBufAdd(buf, reinterpret_cast<const xmlChar *>(str), -1);
}

int xmlBufGrow(xmlBufPtr buf, size_t len) {
    if (buf == nullptr) return -1;
    return ensure(buf, len);
}

size_t xmlBufShrink(xmlBufPtr buf, size_t len) {
    if (buf == nullptr || buf->content == nullptr || len == 0) return 0;
    if (len > buf->use) len = buf->use;
    // Dropping bytes from the front only moves the start: a reader that
    // consumes its input piece by piece does not pay a copy per piece.
    buf->content += len;
    buf->skipped += len;
    buf->size -= len;
    buf->use -= len;
    return len;
}

void xmlBufEmpty(xmlBufPtr buf) {
    if (buf == nullptr || buf->content == nullptr) return;
    buf->content = base(buf);
    buf->size += buf->skipped;
    buf->skipped = 0;
    buf->use = 0;
    buf->content[0] = 0;
}

const xmlChar *xmlBufContent(const xmlBuf *buf) {
    if (buf == nullptr) return nullptr;
    if (buf->content == nullptr) return reinterpret_cast<const xmlChar *>("");
    return buf->content;
}

size_t xmlBufUse(const xmlBuf *buf) {
    return buf == nullptr ? 0 : buf->use;
}

xmlChar *xmlBufDetach(xmlBufPtr buf) {
    if (buf == nullptr) return nullptr;
    if (buf->error != 0) {
        // Half a result would pass for a whole one; a failed buffer gives none.
        if (buf->content != nullptr) xmlFree(base(buf));
        buf->content = nullptr;
        buf->use = buf->size = buf->skipped = 0;
        return nullptr;
    }
    if (buf->content == nullptr) {
        auto *empty = static_cast<xmlChar *>(xmlMalloc(1));
        if (empty != nullptr) empty[0] = 0;
        return empty;
    }
    reclaimFront(buf);
    xmlChar *ret = buf->content;
    buf->content = nullptr;
    buf->use = buf->size = 0;
    return ret;
}

}  // extern "C"
