// Built-in converter loops: UTF-8 checking, 16/32-bit Unicode forms, Latin-1 and ASCII.
#ifndef TESSEL_ENCODING_CODECS_H
#define TESSEL_ENCODING_CODECS_H

#include "encoding/handler.h"
#include "encoding/utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessel::encoding {

// Stores the progress of a conversion loop and passes its result on.
inline int finish(size_t *inlen, size_t consumed, size_t *outlen, size_t produced,
                  int result) noexcept {
    *inlen = consumed;
    *outlen = produced;
    return result;
}

// Reads one UTF-8 character for an encoder: its length, or 0 with rc set to
// XML_ENC_ERR_PARTIAL (cut short) or XML_ENC_ERR_INPUT (malformed) when the
// loop must stop.
inline size_t readUtf8ForEncoder(const uint8_t *in, size_t avail, char32_t &cp,
                                 int &rc) noexcept {
    const Utf8Char c = decodeUtf8(in, avail);
    if (c.step == Utf8Step::Ok) {
        cp = c.value;
        return c.length;
    }
    rc = c.step == Utf8Step::Partial ? XML_ENC_ERR_PARTIAL : XML_ENC_ERR_INPUT;
    return 0;
}

// Copies the run of ASCII bytes at in[i] to out[o] (as much as fits) and
// advances both; the byte that stopped it is left to the caller.
inline void copyAsciiRun(const uint8_t *in, size_t n, size_t &i, uint8_t *out, size_t room,
                         size_t &o) noexcept {
    const size_t run = asciiRun(in + i, std::min(n - i, room - o));
    if (run > 0) std::memcpy(out + o, in + i, run);
    i += run;
    o += run;
}

// UTF-8 in, checked UTF-8 out (both directions are a validating copy).
int decodeUtf8Stream(uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
                     bool final) noexcept;
int encodeUtf8Stream(uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
                     int *codepoint) noexcept;

// 16-bit (UTF-16, UCS-2) and 32-bit (UCS-4) forms in a fixed byte order.
int decodeWide(Codec codec, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
               bool final) noexcept;
int encodeWide(Codec codec, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
               int *codepoint) noexcept;

// Bytes as code points up to limit (0xFF for Latin-1, 0x7F for ASCII).
int decodeSingleByte(char32_t limit, uint8_t *out, size_t *outlen, const uint8_t *in,
                     size_t *inlen) noexcept;
int encodeSingleByte(char32_t limit, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
                     int *codepoint) noexcept;

}  // namespace tessel::encoding

#endif
