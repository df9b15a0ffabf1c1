// Built-in converter loops: UTF-8 checking, 16/32-bit Unicode forms, Latin-1 and ASCII.
#ifndef TESSEL_ENCODING_CODECS_H
#define TESSEL_ENCODING_CODECS_H

#include "encoding/handler.h"

#include <cstddef>
#include <cstdint>

namespace tessel::encoding {

// Stores the progress of a conversion loop and passes its result on.
inline int finish(size_t *inlen, size_t consumed, size_t *outlen, size_t produced,
                  int result) noexcept {
    *inlen = consumed;
    *outlen = produced;
    return result;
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
