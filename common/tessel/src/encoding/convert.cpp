// The streaming entry points: argument checks, then the handler's converter.
#include "encoding/codecs.h"

#include <tessel/encoding.h>

namespace tessel::encoding {

namespace {

// Stands in for a null input pointer with nothing to read, so the loops
// never form arithmetic on null.
constexpr uint8_t kNoInput[1] = {0};

// Returns true when the call must be refused. A null count pointer is caught first because the
// next test reads *inlen; past that point a refusal zeroes both counts, so the caller sees nothing
// consumed and nothing produced. Null input with a zero length is accepted.
bool badArguments(const xmlCharEncodingHandler *handler, const unsigned char *out, size_t *outlen,
                  const unsigned char *in, size_t *inlen) noexcept {
    if (outlen == nullptr || inlen == nullptr) return true;
    if (handler == nullptr || out == nullptr || (in == nullptr && *inlen != 0)) {
        *inlen = 0;
        *outlen = 0;
        return true;
    }
    return false;
}

}  // namespace

}  // namespace tessel::encoding

using namespace tessel::encoding;

// Both counts work two ways: available input and output room on entry, bytes consumed and produced
// on return.
int xmlCharEncInput(xmlCharEncodingHandler *handler, unsigned char *out, size_t *outlen,
                    const unsigned char *in, size_t *inlen, int final) {
    if (badArguments(handler, out, outlen, in, inlen)) return XML_ENC_ERR_INTERNAL;
    if (in == nullptr) in = kNoInput;
    const bool last = final != 0;
    switch (handler->codec) {
        case Codec::Utf8:
            return decodeUtf8Stream(out, outlen, in, inlen, last);
        // The single-byte decoders take no final flag, since one byte is a whole character and
        // input cannot end inside one.
        case Codec::Latin1:
            return decodeSingleByte(0xFF, out, outlen, in, inlen);
        case Codec::Ascii:
            return decodeSingleByte(0x7F, out, outlen, in, inlen);
        // The switch reads codec, which keeps its *Any value, so later calls still reach
        // decodeAny, which then follows the order stored in inputCodec.
        case Codec::Utf16Any:
        case Codec::Ucs2Any:
        case Codec::Ucs4Any:
            return decodeAny(handler, out, outlen, in, inlen, last);
        case Codec::Iconv:
            return decodeIconv(handler, out, outlen, in, inlen, last);
        // Fixed-order 16-bit and 32-bit forms; a new Codec value without its own case would also
        // land here.
        default:
            return decodeWide(handler->codec, out, outlen, in, inlen, last);
    }
}

int xmlCharEncOutput(xmlCharEncodingHandler *handler, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t *inlen, int *codepoint) {
    if (badArguments(handler, out, outlen, in, inlen)) return XML_ENC_ERR_INTERNAL;
    if (in == nullptr) in = kNoInput;
    switch (handler->codec) {
        case Codec::Utf8:
            return encodeUtf8Stream(out, outlen, in, inlen, codepoint);
        case Codec::Latin1:
            return encodeSingleByte(0xFF, out, outlen, in, inlen, codepoint);
        case Codec::Ascii:
            return encodeSingleByte(0x7F, out, outlen, in, inlen, codepoint);
        // encodeAny records in the handler that the mark is written, so one handler must serve a
        // whole output stream; a fresh one midway would insert a second mark.
        case Codec::Utf16Any:
        case Codec::Ucs2Any:
        case Codec::Ucs4Any:
            return encodeAny(handler, out, outlen, in, inlen, codepoint);
        case Codec::Iconv:
            return encodeIconv(handler, out, outlen, in, inlen, codepoint);
        default:
            return encodeWide(handler->codec, out, outlen, in, inlen, codepoint);
    }
}
