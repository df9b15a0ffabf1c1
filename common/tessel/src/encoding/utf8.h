// Inline UTF-8 primitives shared by the converters: strict decoding, encoding, ASCII runs.
#ifndef TESSEL_ENCODING_UTF8_H
#define TESSEL_ENCODING_UTF8_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/utf8.h"

namespace tessel::encoding {

// Outcome of decoding one UTF-8 sequence.
enum class Utf8Step : int8_t {
    Ok,       // a whole, valid sequence
    Partial,  // a valid prefix cut short by the end of the input
    Invalid,  // not a shortest-form sequence of a scalar value
};

struct Utf8Char {
    Utf8Step step;
    uint8_t length;  // bytes taken when Ok
    char32_t value;  // the scalar value when Ok
};

// Decodes the sequence at p (avail > 0 bytes). Accepts exactly the well-formed
// sequences of Unicode's table 3-7: no overlongs, no surrogates, nothing above
// U+10FFFF. A cut-short sequence is Partial only if every byte present could
// still begin a valid one, so an error is never deferred to the next chunk.
inline Utf8Char decodeUtf8(const uint8_t *p, size_t avail) noexcept {
    const uint8_t b0 = p[0];
    if (b0 < 0x80) return {Utf8Step::Ok, 1, b0};
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp;
    if (b0 < 0xC2) {
        return {Utf8Step::Invalid, 0, 0};
    } else if (b0 < 0xE0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 < 0xF5) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {Utf8Step::Invalid, 0, 0};
    }
    const size_t have = avail < len ? avail : len;
    for (size_t i = 1; i < have; ++i) {
        const uint8_t b = p[i];
        const uint8_t min = i == 1 ? lo : 0x80;
        const uint8_t max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) return {Utf8Step::Invalid, 0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (have < len) return {Utf8Step::Partial, 0, 0};
    return {Utf8Step::Ok, static_cast<uint8_t>(len), cp};
}

// Bytes needed to write cp (a scalar value) in UTF-8.
constexpr size_t utf8Length(char32_t cp) noexcept {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes cp (a scalar value) at out (room for utf8Length(cp) bytes);
// returns the bytes written. The one encoder is core's.
inline size_t encodeUtf8(char32_t cp, uint8_t *out) noexcept {
    return static_cast<size_t>(core::encodeUtf8(static_cast<std::uint32_t>(cp), out));
}

// Length of the run of ASCII bytes at p (at most n), eight bytes at a time.
inline size_t asciiRun(const uint8_t *p, size_t n) noexcept {
    size_t i = 0;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w & kHigh) != 0) break;
        i += 8;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

}  // namespace tessel::encoding

#endif
