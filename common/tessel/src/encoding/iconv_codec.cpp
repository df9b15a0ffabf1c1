// Every encoding without a built-in converter, through the system's iconv.
#include "encoding/codecs.h"
#include "encoding/utf8.h"

#include <cerrno>

namespace tessel::encoding {

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Room an encoder keeps back so that a stateful encoding (ISO-2022-JP,
// EBCDIC code pages with shift bytes, UTF-7) can always return to its initial
// state at the end of a call. The longest such sequence glibc writes is the
// three-byte "ESC ( B".
constexpr size_t kResetReserve = 8;

char *bytes(const uint8_t *p) noexcept {
    return reinterpret_cast<char *>(const_cast<uint8_t *>(p));
}

}  // namespace

bool openIconv(xmlCharEncodingHandler *handler, const char *name) noexcept {
    iconv_t dec = iconv_open("UTF-8", name);
    iconv_t enc = iconv_open(name, "UTF-8");
    handler->decoder = dec == kNoDescriptor ? nullptr : dec;
    handler->encoder = enc == kNoDescriptor ? nullptr : enc;
    return handler->decoder != nullptr || handler->encoder != nullptr;
}

void closeIconv(xmlCharEncodingHandler *handler) noexcept {
    if (handler->decoder != nullptr) iconv_close(handler->decoder);
    if (handler->encoder != nullptr) iconv_close(handler->encoder);
    handler->decoder = nullptr;
    handler->encoder = nullptr;
}

int decodeIconv(xmlCharEncodingHandler *handler, uint8_t *out, size_t *outlen, const uint8_t *in,
                size_t *inlen, bool final) noexcept {
    if (handler->decoder == nullptr) return finish(inlen, 0, outlen, 0, XML_ENC_ERR_INTERNAL);
    const size_t n = *inlen;
    const size_t room = *outlen;
    // A null input pointer would ask iconv for a reset instead.
    if (n == 0) return finish(inlen, 0, outlen, 0, XML_ENC_ERR_SUCCESS);
    char *ip = bytes(in);
    size_t il = n;
    char *op = reinterpret_cast<char *>(out);
    size_t ol = room;
    const size_t r = iconv(handler->decoder, &ip, &il, &op, &ol);
    const int err = errno;
    int rc = XML_ENC_ERR_SUCCESS;
    if (r == static_cast<size_t>(-1)) {
        switch (err) {
            case E2BIG:
                rc = XML_ENC_ERR_SPACE;
                break;
            case EILSEQ:
                rc = XML_ENC_ERR_INPUT;
                break;
            case EINVAL:
                rc = final ? XML_ENC_ERR_INPUT : XML_ENC_ERR_PARTIAL;
                break;
            default:
                rc = XML_ENC_ERR_INTERNAL;
                break;
        }
    }
    return finish(inlen, n - il, outlen, room - ol, rc);
}

int encodeIconv(xmlCharEncodingHandler *handler, uint8_t *out, size_t *outlen, const uint8_t *in,
                size_t *inlen, int *codepoint) noexcept {
    if (handler->encoder == nullptr) return finish(inlen, 0, outlen, 0, XML_ENC_ERR_INTERNAL);
    const size_t n = *inlen;
    const size_t room = *outlen;
    if (n == 0) return finish(inlen, 0, outlen, 0, XML_ENC_ERR_SUCCESS);
    if (room <= kResetReserve) return finish(inlen, 0, outlen, 0, XML_ENC_ERR_SPACE);
    char *ip = bytes(in);
    size_t il = n;
    char *op = reinterpret_cast<char *>(out);
    size_t ol = room - kResetReserve;
    const size_t r = iconv(handler->encoder, &ip, &il, &op, &ol);
    const int err = errno;
    const size_t consumed = n - il;
    int rc = XML_ENC_ERR_SUCCESS;
    if (r == static_cast<size_t>(-1)) {
        switch (err) {
            case E2BIG:
                // The caller comes back with more room; the shift state carries over.
                return finish(inlen, consumed, outlen, room - kResetReserve - ol,
                              XML_ENC_ERR_SPACE);
            case EILSEQ: {
                const Utf8Char c = decodeUtf8(in + consumed, n - consumed);
                if (c.step == Utf8Step::Ok) {
                    if (codepoint != nullptr) *codepoint = static_cast<int>(c.value);
                    rc = XML_ENC_ERR_UNENCODABLE;
                } else {
                    rc = XML_ENC_ERR_INPUT;
                }
                break;
            }
            case EINVAL:
                rc = XML_ENC_ERR_PARTIAL;
                break;
            default:
                rc = XML_ENC_ERR_INTERNAL;
                break;
        }
    }
    // Back to the initial shift state, so whatever the caller writes next (a
    // character reference, the next document) reads as ASCII.
    ol += kResetReserve;
    iconv(handler->encoder, nullptr, nullptr, &op, &ol);
    return finish(inlen, consumed, outlen, room - ol, rc);
}

}  // namespace tessel::encoding
