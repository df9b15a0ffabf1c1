// tessel core: UTF-8 decoding and validation over byte ranges, shared by the string helpers and the
// parser.
#ifndef TESSEL_CORE_UTF8_H
#define TESSEL_CORE_UTF8_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel::core {

// Decodes one well-formed sequence (no overlongs, no surrogates, at most
// U+10FFFF) from at most avail bytes. Returns its byte length and sets cp, or
// 0 when the bytes are not a complete well-formed sequence.
inline int decodeUtf8(const unsigned char *p, std::size_t avail, std::uint32_t &cp) noexcept {
    if (avail == 0) return 0;
    unsigned c = p[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c < 0xc2) return 0;  // continuation byte or overlong two-byte lead
    if (c < 0xe0) {
        if (avail < 2 || (p[1] & 0xc0) != 0x80) return 0;
        cp = ((c & 0x1fu) << 6) | (p[1] & 0x3fu);
        return 2;
    }
    if (c < 0xf0) {
        if (avail < 3 || (p[1] & 0xc0) != 0x80 || (p[2] & 0xc0) != 0x80) return 0;
        std::uint32_t v = ((c & 0x0fu) << 12) | ((p[1] & 0x3fu) << 6) | (p[2] & 0x3fu);
        if (v < 0x800 || (v >= 0xd800 && v <= 0xdfff)) return 0;
        cp = v;
        return 3;
    }
    if (c < 0xf5) {
        if (avail < 4 || (p[1] & 0xc0) != 0x80 || (p[2] & 0xc0) != 0x80 || (p[3] & 0xc0) != 0x80)
            return 0;
        std::uint32_t v =
            ((c & 0x07u) << 18) | ((p[1] & 0x3fu) << 12) | ((p[2] & 0x3fu) << 6) | (p[3] & 0x3fu);
        if (v < 0x10000 || v > 0x10ffff) return 0;
        cp = v;
        return 4;
    }
    return 0;
}

// Outcome of decoding one UTF-8 sequence, for readers of data that arrives
// in pieces.
enum class Utf8Step : std::int8_t {
    Ok,       // a whole, valid sequence
    Partial,  // a valid prefix cut short by the end of the input
    Invalid,  // not a shortest-form sequence of a scalar value
};

struct Utf8Char {
    Utf8Step step;
    std::uint8_t length;  // bytes taken when Ok
    char32_t value;       // the scalar value when Ok
};

// Whether the avail bytes at p, fewer than the sequence their lead byte
// starts, could each still belong to a well-formed one (Unicode's table 3-7:
// the second byte's range depends on the lead).
inline bool utf8CutShort(const unsigned char *p, std::size_t avail) noexcept {
    const unsigned c = p[0];
    std::size_t len;
    unsigned lo = 0x80, hi = 0xbf;
    if (c < 0xc2 || c >= 0xf5) return false;
    if (c < 0xe0) {
        len = 2;
    } else if (c < 0xf0) {
        len = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
    } else {
        len = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    }
    if (avail >= len) return false;
    for (std::size_t i = 1; i < avail; ++i) {
        const unsigned b = p[i];
        if (b < (i == 1 ? lo : 0x80u) || b > (i == 1 ? hi : 0xbfu)) return false;
    }
    return true;
}

// Decodes the sequence at p (avail > 0 bytes) as the decoder above does,
// and tells a sequence cut short by the end of the input (Partial, only if
// every byte present could still begin a valid one, so an error is never
// deferred to the next piece) from a bad one (Invalid).
inline Utf8Char decodeUtf8(const unsigned char *p, std::size_t avail) noexcept {
    std::uint32_t cp = 0;
    const int len = decodeUtf8(p, avail, cp);
    if (len != 0) return {Utf8Step::Ok, static_cast<std::uint8_t>(len), cp};
    if (avail == 0 || utf8CutShort(p, avail)) return {Utf8Step::Partial, 0, 0};
    return {Utf8Step::Invalid, 0, 0};
}

// Bytes of the longest well-formed prefix of [p, p+n). ASCII is skipped 32
// bytes at a time, the first non-ASCII byte found from the block's bit mask,
// and a run of multi-byte characters decoded without going back to the
// block test, which would fail on every byte of non-Latin text.
inline std::size_t utf8ValidPrefix(const unsigned char *p, std::size_t n) noexcept {
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        while (i + 32 <= n) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(a)) |
                            (static_cast<unsigned>(_mm_movemask_epi8(b)) << 16);
            if (mask != 0) {
                i += static_cast<std::size_t>(__builtin_ctz(mask));
                break;
            }
            i += 32;
        }
#else
        while (i + 16 <= n) {
            std::uint64_t a, b;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, p + i + 8, 8);
            if (((a | b) & 0x8080808080808080ULL) != 0) break;
            i += 16;
        }
#endif
        // The tail, shorter than a block.
        while (i < n && p[i] < 0x80 && n - i < 32) ++i;
        while (i < n && p[i] >= 0x80) {
            std::uint32_t cp;
            int len = decodeUtf8(p + i, n - i, cp);
            if (len == 0) return i;
            i += static_cast<std::size_t>(len);
        }
    }
    return n;
}

inline bool isValidUtf8(const unsigned char *p, std::size_t n) noexcept {
    return utf8ValidPrefix(p, n) == n;
}

// Writes cp as UTF-8 into out (room for 4 bytes); returns the bytes written,
// 0 for a surrogate or a value beyond U+10FFFF.
inline int encodeUtf8(std::uint32_t cp, unsigned char *out) noexcept {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xc0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
        return 2;
    }
    if (cp < 0x10000) {
        if (cp >= 0xd800 && cp <= 0xdfff) return 0;
        out[0] = static_cast<unsigned char>(0xe0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3f));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
        return 3;
    }
    if (cp <= 0x10ffff) {
        out[0] = static_cast<unsigned char>(0xf0 | (cp >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3f));
        out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3f));
        out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3f));
        return 4;
    }
    return 0;
}

// The code point a character reference names, from the text between "&#"
// and ";": decimal digits, or "x" and hexadecimal digits. -1 when the text is
// not of that form or the value passes U+10FFFF (whether the character is
// allowed in a document is the caller's question).
inline long charRefValue(std::string_view digits) noexcept {
    int base = 10;
    std::size_t i = 0;
    if (!digits.empty() && digits[0] == 'x') {
        base = 16;
        i = 1;
    }
    if (i >= digits.size()) return -1;
    long val = 0;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        val = val * base + d;
        if (val > 0x10FFFF) return -1;
    }
    return val;
}

}  // namespace tessel::core

#endif
