// "UTF-16", "UCS-2", "UCS-4" and "UTF-32" without a byte order in the name: the data decides.
//
// Reading: a byte order mark decides (and is consumed). Without one, the
// first unit decides when it looks like an ASCII character, which is what
// every XML document starts with; otherwise big-endian, the default of RFC
// 2781 and of ISO 10646.
// Writing: a byte order mark, then little-endian, the order of the machines
// this runs on; readers of either kind take the mark into account.
#include "encoding/codecs.h"

namespace tessel::encoding {

namespace {

struct Form {
    size_t unit;   // bytes per code unit
    Codec little;  // little-endian member of the family
    Codec big;     // big-endian member
};

Form formOf(Codec codec) noexcept {
    switch (codec) {
        case Codec::Utf16Any:
            return {2, Codec::Utf16LE, Codec::Utf16BE};
        case Codec::Ucs2Any:
            return {2, Codec::Ucs2LE, Codec::Ucs2BE};
        default:
            return {4, Codec::Ucs4LE, Codec::Ucs4BE};
    }
}

// The byte order of data starting at in (at least form.unit bytes), and the
// length of the mark to skip.
Codec sniff(const Form &form, const uint8_t *in, size_t &mark) noexcept {
    mark = 0;
    if (form.unit == 2) {
        if (in[0] == 0xFF && in[1] == 0xFE) {
            mark = 2;
            return form.little;
        }
        if (in[0] == 0xFE && in[1] == 0xFF) {
            mark = 2;
            return form.big;
        }
        return in[0] != 0 && in[1] == 0 ? form.little : form.big;
    }
    const uint32_t b = (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
                       (static_cast<uint32_t>(in[2]) << 8) | in[3];
    switch (b) {
        case 0x0000FEFF:
            mark = 4;
            return Codec::Ucs4BE;
        case 0xFFFE0000:
            mark = 4;
            return Codec::Ucs4LE;
        case 0x0000FFFE:
            mark = 4;
            return Codec::Ucs4_2143;
        case 0xFEFF0000:
            mark = 4;
            return Codec::Ucs4_3412;
        default:
            break;
    }
    // An ASCII character has its one non-zero byte where the order puts the
    // least significant byte.
    if (in[0] == 0 && in[1] == 0 && in[2] == 0 && in[3] != 0) return Codec::Ucs4BE;
    if (in[0] != 0 && in[1] == 0 && in[2] == 0 && in[3] == 0) return Codec::Ucs4LE;
    if (in[0] == 0 && in[1] == 0 && in[2] != 0 && in[3] == 0) return Codec::Ucs4_2143;
    if (in[0] == 0 && in[1] != 0 && in[2] == 0 && in[3] == 0) return Codec::Ucs4_3412;
    return Codec::Ucs4BE;
}

}  // namespace

int decodeAny(xmlCharEncodingHandler *handler, uint8_t *out, size_t *outlen, const uint8_t *in,
              size_t *inlen, bool final) noexcept {
    if (handler->inputCodec != handler->codec) {
        return decodeWide(handler->inputCodec, out, outlen, in, inlen, final);
    }
    const Form form = formOf(handler->codec);
    const size_t n = *inlen;
    if (n < form.unit) {
        // Too little to tell the order yet.
        int rc = XML_ENC_ERR_SUCCESS;
        if (n > 0) rc = final ? XML_ENC_ERR_INPUT : XML_ENC_ERR_PARTIAL;
        return finish(inlen, 0, outlen, 0, rc);
    }
    size_t mark = 0;
    handler->inputCodec = sniff(form, in, mark);
    size_t rest = n - mark;
    const int rc = decodeWide(handler->inputCodec, out, outlen, in + mark, &rest, final);
    *inlen = rest + mark;
    return rc;
}

int encodeAny(xmlCharEncodingHandler *handler, uint8_t *out, size_t *outlen, const uint8_t *in,
              size_t *inlen, int *codepoint) noexcept {
    const Form form = formOf(handler->codec);
    if (handler->markWritten) return encodeWide(form.little, out, outlen, in, inlen, codepoint);
    if (*outlen < form.unit) return finish(inlen, 0, outlen, 0, XML_ENC_ERR_SPACE);
    out[0] = 0xFF;
    out[1] = 0xFE;
    if (form.unit == 4) out[2] = out[3] = 0;
    handler->markWritten = true;
    size_t room = *outlen - form.unit;
    const int rc = encodeWide(form.little, out + form.unit, &room, in, inlen, codepoint);
    *outlen = room + form.unit;
    return rc;
}

}  // namespace tessel::encoding
