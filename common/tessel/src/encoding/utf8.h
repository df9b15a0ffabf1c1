// Inline UTF-8 primitives shared by the converters: core's decoder, encoding, ASCII runs.
#ifndef TESSEL_ENCODING_UTF8_H
#define TESSEL_ENCODING_UTF8_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/utf8.h"

namespace tessel::encoding {

// The one decoder is core's, which tells a cut-short sequence from a bad one.
using core::decodeUtf8;
using core::Utf8Char;
using core::Utf8Step;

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
