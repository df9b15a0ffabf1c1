// Whole-buffer Latin-1 <-> UTF-8 helpers with int sizes.
#include "encoding/codecs.h"

#include <tessel/encoding.h>

using namespace tessel::encoding;

namespace {

// Adapts the streaming single-byte converters to callers that hold a whole buffer and pass int
// sizes. Sizes are checked first, widened to size_t for the converter, then narrowed again by
// report, which also folds the result into a byte count or one of two error codes. Even when
// conversion stops early, both sizes describe the prefix that was converted.
bool badSizes(const unsigned char *out, int *outlen, const unsigned char *in, int *inlen) noexcept {
    if (outlen == nullptr || inlen == nullptr) return true;
    if (out == nullptr || *outlen < 0 || *inlen < 0 || (in == nullptr && *inlen != 0)) {
        *outlen = 0;
        *inlen = 0;
        return true;
    }
    return false;
}

// Bytes written on success; XML_ENC_ERR_SPACE when out filled first; every
// other stop is bad input (-2), there being no later call to finish it.
int report(int rc, size_t consumed, int *inlen, size_t produced, int *outlen) noexcept {
    *inlen = static_cast<int>(consumed);
    *outlen = static_cast<int>(produced);
    if (rc == XML_ENC_ERR_SUCCESS) return static_cast<int>(produced);
    return rc == XML_ENC_ERR_SPACE ? XML_ENC_ERR_SPACE : XML_ENC_ERR_INPUT;
}

// Replaces a null input pointer, which badSizes allows when the length is zero; with that length
// the converter never reads this byte.
constexpr unsigned char kNoInput[1] = {0};

}  // namespace

int isolat1ToUTF8(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    if (badSizes(out, outlen, in, inlen)) return XML_ENC_ERR_INTERNAL;
    size_t il = static_cast<size_t>(*inlen);
    size_t ol = static_cast<size_t>(*outlen);
    const int rc = decodeSingleByte(0xFF, out, &ol, in == nullptr ? kNoInput : in, &il);
    return report(rc, il, inlen, ol, outlen);
}

int UTF8Toisolat1(unsigned char *out, int *outlen, const unsigned char *in, int *inlen) {
    if (badSizes(out, outlen, in, inlen)) return XML_ENC_ERR_INTERNAL;
    size_t il = static_cast<size_t>(*inlen);
    size_t ol = static_cast<size_t>(*outlen);
    int cp = 0;
    // The converter needs no help from cp here: a character above 0xFF comes back from report as
    // XML_ENC_ERR_INPUT, and its value is dropped.
    const int rc = encodeSingleByte(0xFF, out, &ol, in == nullptr ? kNoInput : in, &il, &cp);
    return report(rc, il, inlen, ol, outlen);
}
