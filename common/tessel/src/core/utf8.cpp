// tessel core: the UTF-8 helpers of the string interface (character counts, positions, decoding).
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include <climits>
#include <cstring>

#include "utf8.h"

using tessel::core::decodeUtf8;

namespace {

// Byte length of the well-formed character at p in a NUL-terminated string,
// 0 at the terminator or on a malformed sequence. A terminator inside a
// sequence fails the continuation check, so this never reads past it.
int charLen(const xmlChar *p) {
    if (*p == 0) return 0;
    if (*p < 0x80) return 1;
    std::uint32_t cp;
    // At most 4 bytes are examined and each must be a continuation byte
    // before the next is read, so the terminator stops the decoder.
    std::size_t avail = 1;
    while (avail < 4 && p[avail] != 0 && (p[avail] & 0xc0) == 0x80) ++avail;
    return decodeUtf8(p, avail, cp);
}

}  // namespace

extern "C" {

int xmlUTF8Strlen(const xmlChar *utf) {
    if (utf == nullptr) return -1;
    int count = 0;
    while (*utf != 0) {
        int n = charLen(utf);
        if (n == 0) return -1;
        utf += n;
        if (count == INT_MAX) return -1;
        ++count;
    }
    return count;
}

int xmlUTF8Strsize(const xmlChar *utf, int len) {
    if (utf == nullptr || len <= 0) return 0;
    const xmlChar *p = utf;
    while (len-- > 0 && *p != 0) {
        int n = charLen(p);
        if (n == 0) return -1;
        p += n;
    }
    std::size_t size = static_cast<std::size_t>(p - utf);
    return size > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(size);
}

int xmlUTF8Size(const xmlChar *utf) {
    if (utf == nullptr) return -1;
    unsigned c = *utf;
    if (c < 0x80) return 1;
    if (c < 0xc2) return -1;
    if (c < 0xe0) return 2;
    if (c < 0xf0) return 3;
    if (c < 0xf5) return 4;
    return -1;
}

xmlChar *xmlUTF8Strndup(const xmlChar *utf, int len) {
    if (utf == nullptr || len < 0) return nullptr;
    int size = xmlUTF8Strsize(utf, len);
    if (size < 0) return nullptr;
    return xmlStrndup(utf, size);
}

const xmlChar *xmlUTF8Strpos(const xmlChar *utf, int pos) {
    if (utf == nullptr || pos < 0) return nullptr;
    while (pos-- > 0) {
        int n = charLen(utf);
        if (n == 0) return nullptr;
        utf += n;
    }
    // The position just past the last character is not a character.
    if (*utf == 0) return nullptr;
    return charLen(utf) == 0 ? nullptr : utf;
}

int xmlUTF8Strloc(const xmlChar *utf, const xmlChar *utfchar) {
    if (utf == nullptr || utfchar == nullptr) return -1;
    int size = charLen(utfchar);
    if (size == 0) return -1;
    for (int i = 0; *utf != 0; ++i) {
        int n = charLen(utf);
        if (n == 0) return -1;
        if (n == size && std::memcmp(utf, utfchar, static_cast<std::size_t>(n)) == 0) return i;
        utf += n;
        if (i == INT_MAX) return -1;
    }
    return -1;
}

xmlChar *xmlUTF8Strsub(const xmlChar *utf, int start, int len) {
    if (utf == nullptr || start < 0 || len < 0) return nullptr;
    const xmlChar *p = utf;
    for (int i = 0; i < start; ++i) {
        int n = charLen(p);
        if (n == 0) return nullptr;
        p += n;
    }
    return xmlUTF8Strndup(p, len);
}

int xmlGetUTF8Char(const unsigned char *utf, int *len) {
    if (utf == nullptr || len == nullptr) {
        if (len != nullptr) *len = 0;
        return -1;
    }
    if (*len <= 0) {
        *len = 0;
        return -1;
    }
    std::uint32_t cp;
    int n = decodeUtf8(utf, static_cast<std::size_t>(*len), cp);
    if (n == 0) {
        *len = 0;
        return -1;
    }
    *len = n;
    return static_cast<int>(cp);
}

int xmlCheckUTF8(const unsigned char *utf) {
    if (utf == nullptr) return 0;
    std::size_t n = std::strlen(reinterpret_cast<const char *>(utf));
    return tessel::core::isValidUtf8(utf, n) ? 1 : 0;
}

int xmlCopyCharMultiByte(xmlChar *out, int val) {
    if (out == nullptr || val < 0) return 0;
    return tessel::core::encodeUtf8(static_cast<std::uint32_t>(val), out);
}

}  // extern "C"
