// ISO-8859-1 and US-ASCII: one byte per character, code points below a limit.
#include "encoding/codecs.h"

namespace tessel::encoding {

// Converts between UTF-8 and encodings whose byte values equal their code points, with limit as
// the highest code point allowed. Both directions move ASCII in runs and handle the remaining
// characters one at a time. Input is counted as consumed only once its output is written, so after
// any stop the reported sizes mark a character boundary from which the caller can continue.
int decodeSingleByte(char32_t limit, uint8_t *out, size_t *outlen, const uint8_t *in,
                     size_t *inlen) noexcept {
    const size_t n = *inlen;
    const size_t room = *outlen;
    size_t i = 0;
    size_t o = 0;
    int rc = XML_ENC_ERR_SUCCESS;
    while (i < n) {
        copyAsciiRun(in, n, i, out, room, o);
        if (i >= n) break;
        const uint8_t b = in[i];
        if (b < 0x80) {  // the run stopped for want of room
            rc = XML_ENC_ERR_SPACE;
            break;
        }
        // With a limit of 0xFF this never triggers; with 0x7F it would refuse each byte that gets
        // this far.
        if (b > limit) {
            rc = XML_ENC_ERR_INPUT;
            break;
        }
        if (room - o < 2) {
            rc = XML_ENC_ERR_SPACE;
            break;
        }
        // Two bytes are enough for values up to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
        // 0xA9.
        out[o++] = static_cast<uint8_t>(0xC0 | (b >> 6));
        out[o++] = static_cast<uint8_t>(0x80 | (b & 0x3F));
        ++i;
    }
    return finish(inlen, i, outlen, o, rc);
}

int encodeSingleByte(char32_t limit, uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
                     int *codepoint) noexcept {
    const size_t n = *inlen;
    const size_t room = *outlen;
    size_t i = 0;
    size_t o = 0;
    int rc = XML_ENC_ERR_SUCCESS;
    while (i < n) {
        copyAsciiRun(in, n, i, out, room, o);
        if (i >= n) break;
        if (in[i] < 0x80) {
            rc = XML_ENC_ERR_SPACE;
            break;
        }
        char32_t cp = 0;
        // A length of 0 means no character could be read, and rc then holds the reason.
        const size_t len = readUtf8ForEncoder(in + i, n - i, cp, rc);
        if (len == 0) break;
        // Tested before the room check, so an unencodable character is reported even when the
        // output is full.
        if (cp > limit) {
            if (codepoint != nullptr) *codepoint = static_cast<int>(cp);
            rc = XML_ENC_ERR_UNENCODABLE;
            break;
        }
        if (o >= room) {
            rc = XML_ENC_ERR_SPACE;
            break;
        }
        out[o++] = static_cast<uint8_t>(cp);
        i += len;
    }
    return finish(inlen, i, outlen, o, rc);
}

}  // namespace tessel::encoding
