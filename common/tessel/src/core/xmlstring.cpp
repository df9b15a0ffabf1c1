// tessel core: xmlChar string functions (copying, concatenation, comparison, search, printf).
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Copies, joins, compares, searches and formats NUL-terminated xmlChar strings, with lengths
// counted in bytes, not characters. The duplicating and substring calls all end in copyBytes,
// which sets the size limit and adds the terminator. Appending takes over its first argument,
// while xmlStrncatNew leaves both inputs alone. Comparisons accept null and reduce their result to
// -1, 0 or 1, and the case-blind ones share one constant folding table.
const char *cs(const xmlChar *s) {
    return reinterpret_cast<const char *>(s);
}

// A len of INT_MAX or more is refused, so the block with its terminator never exceeds INT_MAX
// bytes.
xmlChar *copyBytes(const xmlChar *src, std::size_t len) {
    if (len >= static_cast<std::size_t>(INT_MAX)) return nullptr;
    auto *ret = static_cast<xmlChar *>(xmlMalloc(len + 1));
    if (ret == nullptr) return nullptr;
    if (len != 0) std::memcpy(ret, src, len);
    ret[len] = 0;
    return ret;
}

// Length of s, but never more than max bytes (s may not be terminated within max).
std::size_t boundedLen(const xmlChar *s, std::size_t max) {
    // memchr stops at the first match, so bytes after the terminator are not examined even when
    // max reaches beyond them.
    const void *nul = std::memchr(s, 0, max);
    return nul == nullptr ? max : static_cast<std::size_t>(static_cast<const xmlChar *>(nul) - s);
}

// Only A to Z change, for example 65 to 97. Bytes from 0x80 up map to themselves, so multi-byte
// UTF-8 characters must match exactly, whatever the locale.
const unsigned char kLower[256] = {
#define R(b) (unsigned char)((b) >= 'A' && (b) <= 'Z' ? (b) + 32 : (b))
#define R4(b) R(b), R(b + 1), R(b + 2), R(b + 3)
#define R16(b) R4(b), R4(b + 4), R4(b + 8), R4(b + 12)
#define R64(b) R16(b), R16(b + 16), R16(b + 32), R16(b + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
#undef R
};

}  // namespace

extern "C" {

xmlChar *xmlStrdup(const xmlChar *cur) {
    if (cur == nullptr) return nullptr;
    return copyBytes(cur, std::strlen(cs(cur)));
}

// Copies exactly len bytes without looking for a terminator, so cur must have that many readable
// bytes. xmlUTF8Strndup measures the size first for this reason.
xmlChar *xmlStrndup(const xmlChar *cur, int len) {
    if (cur == nullptr || len < 0) return nullptr;
    return copyBytes(cur, static_cast<std::size_t>(len));
}

xmlChar *xmlCharStrdup(const char *cur) {
    return xmlStrdup(reinterpret_cast<const xmlChar *>(cur));
}

xmlChar *xmlCharStrndup(const char *cur, int len) {
    return xmlStrndup(reinterpret_cast<const xmlChar *>(cur), len);
}

xmlChar *xmlStrsub(const xmlChar *str, int start, int len) {
    if (str == nullptr || start < 0 || len < 0) return nullptr;
    // The sum is taken in size_t because two large ints could overflow. For "hello", start 1 and
    // len 3 need 4 bytes, are found, and give "ell".
    std::size_t have =
        boundedLen(str, static_cast<std::size_t>(start) + static_cast<std::size_t>(len));
    // A range running past the end is refused, not shortened: "hello" with start 3 and len 3 needs
    // 6 bytes but has 5.
    if (have < static_cast<std::size_t>(start) + static_cast<std::size_t>(len)) return nullptr;
    return copyBytes(str + start, static_cast<std::size_t>(len));
}

// Takes ownership of cur: on success use only the returned pointer, and on failure cur has already
// been freed. add must hold len readable bytes and must not point into cur, since the block may
// move before the copy.
xmlChar *xmlStrncat(xmlChar *cur, const xmlChar *add, int len) {
    if (len < 0) {
        xmlFree(cur);
        return nullptr;
    }
    if (add == nullptr || len == 0) return cur;
    if (cur == nullptr) return xmlStrndup(add, len);
    std::size_t size = std::strlen(cs(cur));
    if (size + static_cast<std::size_t>(len) >= static_cast<std::size_t>(INT_MAX)) {
        xmlFree(cur);
        return nullptr;
    }
    auto *ret = static_cast<xmlChar *>(xmlRealloc(cur, size + static_cast<std::size_t>(len) + 1));
    // A failed reallocation leaves the old block allocated, so it is released here to keep the
    // rule that failure consumes cur.
    if (ret == nullptr) {
        xmlFree(cur);
        return nullptr;
    }
    std::memcpy(ret + size, add, static_cast<std::size_t>(len));
    ret[size + static_cast<std::size_t>(len)] = 0;
    return ret;
}

xmlChar *xmlStrcat(xmlChar *cur, const xmlChar *add) {
    if (add == nullptr) return cur;
    if (cur == nullptr) return xmlStrdup(add);
    std::size_t len = std::strlen(cs(add));
    // Checked before the cast below, since a larger length would not fit the int that xmlStrncat
    // takes.
    if (len >= static_cast<std::size_t>(INT_MAX)) {
        xmlFree(cur);
        return nullptr;
    }
    return xmlStrncat(cur, add, static_cast<int>(len));
}

xmlChar *xmlStrncatNew(const xmlChar *str1, const xmlChar *str2, int len) {
    if (len < 0) return nullptr;
    std::size_t n1 = str1 == nullptr ? 0 : std::strlen(cs(str1));
    // len counts only when str2 is given; two null inputs yield a new empty string.
    std::size_t n2 = str2 == nullptr ? 0 : static_cast<std::size_t>(len);
    if (n1 + n2 >= static_cast<std::size_t>(INT_MAX)) return nullptr;
    auto *ret = static_cast<xmlChar *>(xmlMalloc(n1 + n2 + 1));
    if (ret == nullptr) return nullptr;
    if (n1 != 0) std::memcpy(ret, str1, n1);
    if (n2 != 0) std::memcpy(ret + n1, str2, n2);
    ret[n1 + n2] = 0;
    return ret;
}

int xmlStrlen(const xmlChar *str) {
    if (str == nullptr) return 0;
    std::size_t n = std::strlen(cs(str));
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

int xmlStrcmp(const xmlChar *str1, const xmlChar *str2) {
    // Comparing the pointers first makes two nulls equal; a single null then sorts before any
    // string.
    if (str1 == str2) return 0;
    if (str1 == nullptr) return -1;
    if (str2 == nullptr) return 1;
    int r = std::strcmp(cs(str1), cs(str2));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int xmlStrncmp(const xmlChar *str1, const xmlChar *str2, int len) {
    // A len of zero or less compares equal, even for null against a string.
    if (len <= 0 || str1 == str2) return 0;
    if (str1 == nullptr) return -1;
    if (str2 == nullptr) return 1;
    int r = std::strncmp(cs(str1), cs(str2), static_cast<std::size_t>(len));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int xmlStrcasecmp(const xmlChar *str1, const xmlChar *str2) {
    if (str1 == str2) return 0;
    if (str1 == nullptr) return -1;
    if (str2 == nullptr) return 1;
    for (;; ++str1, ++str2) {
        int d = kLower[*str1] - kLower[*str2];
        if (d != 0) return d < 0 ? -1 : 1;
        // Testing one side is enough: the folded bytes are equal here, and only 0 folds to 0.
        if (*str1 == 0) return 0;
    }
}

int xmlStrncasecmp(const xmlChar *str1, const xmlChar *str2, int len) {
    if (len <= 0 || str1 == str2) return 0;
    if (str1 == nullptr) return -1;
    if (str2 == nullptr) return 1;
    for (; len > 0; --len, ++str1, ++str2) {
        int d = kLower[*str1] - kLower[*str2];
        if (d != 0) return d < 0 ? -1 : 1;
        if (*str1 == 0) return 0;
    }
    return 0;
}

int xmlStrEqual(const xmlChar *str1, const xmlChar *str2) {
    if (str1 == str2) return 1;
    if (str1 == nullptr || str2 == nullptr) return 0;
    return std::strcmp(cs(str1), cs(str2)) == 0;
}

// Compares str with "pref:name" without building that string. For "xs", "int" and "xs:int" the
// loop consumes "xs", the colon is checked, and strcmp compares "int" with the rest.
int xmlStrQEqual(const xmlChar *pref, const xmlChar *name, const xmlChar *str) {
    if (pref == nullptr) return xmlStrEqual(name, str);
    if (name == nullptr || str == nullptr) return 0;
    while (*pref != 0) {
        // If str is shorter than pref, its terminator differs from the nonzero prefix byte, which
        // ends the walk before it leaves str.
        if (*pref++ != *str++) return 0;
    }
    if (*str++ != ':') return 0;
    return std::strcmp(cs(name), cs(str)) == 0;
}

const xmlChar *xmlStrchr(const xmlChar *str, xmlChar val) {
    if (str == nullptr) return nullptr;
    // strchr would find the terminator for val 0; an absent character is not found.
    if (val == 0) return nullptr;
    return reinterpret_cast<const xmlChar *>(std::strchr(cs(str), val));
}

const xmlChar *xmlStrstr(const xmlChar *str, const xmlChar *val) {
    if (str == nullptr || val == nullptr) return nullptr;
    // strstr would report an empty val at the start of str; here it counts as not found.
    if (*val == 0) return nullptr;
    return reinterpret_cast<const xmlChar *>(std::strstr(cs(str), cs(val)));
}

const xmlChar *xmlStrcasestr(const xmlChar *str, const xmlChar *val) {
    if (str == nullptr || val == nullptr) return nullptr;
    if (*val == 0) return nullptr;
    std::size_t n = std::strlen(cs(val));
    unsigned char first = kLower[*val];
    for (; *str != 0; ++str) {
        // The first-byte test spares a call at positions that cannot match. Near the end of str
        // the comparison stops at the terminator, so a longer val simply fails.
        if (kLower[*str] == first && xmlStrncasecmp(str, val, static_cast<int>(n)) == 0) return str;
    }
    return nullptr;
}

int xmlStrVPrintf(xmlChar *buf, int len, const char *msg, va_list ap) {
    if (buf == nullptr || msg == nullptr || len <= 0) return -1;
    int r = std::vsnprintf(reinterpret_cast<char *>(buf), static_cast<std::size_t>(len), msg, ap);
    if (r < 0) {
        buf[0] = 0;
        return -1;
    }
    // vsnprintf returns the length the full text would have had. With len 8 and 12 characters of
    // output, 7 are stored and 7 is returned, the same as for an exact fit.
    return r >= len ? len - 1 : r;
}

int xmlStrPrintf(xmlChar *buf, int len, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    int r = xmlStrVPrintf(buf, len, msg, ap);
    va_end(ap);
    return r;
}

}  // extern "C"
