// UTF-8 to UTF-8 with checking: every byte handed on is part of a well-formed sequence.
#include "encoding/codecs.h"
#include "encoding/utf8.h"

#include <algorithm>
#include <cstring>

namespace tessel::encoding {

namespace {

// Both directions are the same copy; they differ only in whether the input
// can still grow (an output caller has no "final" notion, so a cut-short
// sequence there is always left for the next call).
int copyChecked(uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
                bool final) noexcept {
    const size_t n = *inlen;
    const size_t room = *outlen;
    const size_t cap = std::min(n, room);
    size_t i = 0;
    int rc = XML_ENC_ERR_SUCCESS;
    while (i < n) {
        i += asciiRun(in + i, cap - i);
        if (i >= n) break;
        if (i >= room) {
            rc = XML_ENC_ERR_SPACE;
            break;
        }
        char32_t cp = 0;
        const size_t len = readUtf8ForEncoder(in + i, n - i, cp, rc);
        if (len == 0) {
            if (rc == XML_ENC_ERR_PARTIAL && final) rc = XML_ENC_ERR_INPUT;
            break;
        }
        if (i + len > room) {
            rc = XML_ENC_ERR_SPACE;
            break;
        }
        i += len;
    }
    // One copy of the checked prefix; validating first keeps the loop free of stores.
    if (i > 0) std::memcpy(out, in, i);
    return finish(inlen, i, outlen, i, rc);
}

}  // namespace

int decodeUtf8Stream(uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
                     bool final) noexcept {
    return copyChecked(out, outlen, in, inlen, final);
}

int encodeUtf8Stream(uint8_t *out, size_t *outlen, const uint8_t *in, size_t *inlen,
                     int *) noexcept {
    return copyChecked(out, outlen, in, inlen, false);
}

}  // namespace tessel::encoding
