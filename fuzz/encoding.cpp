// Fuzz target: decoding from an encoding picked by the first byte, then encoding the text back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <tessel/encoding.h>

#include "fuzz_common.h"

namespace {

// Built-in converters first, then names that go through iconv.
const char *const kNames[] = {
    "UTF-8",      "UTF-16",     "UTF-16LE",     "UTF-16BE",    "UCS-2",           "UCS-4",
    "UCS-4LE",    "UCS-4BE",    "UTF-32",       "ISO-8859-1",  "US-ASCII",        "ISO-8859-2",
    "ISO-8859-5", "ISO-8859-7", "ISO-8859-15",  "ISO-2022-JP", "Shift_JIS",       "EUC-JP",
    "EBCDIC",     "IBM037",     "windows-1252", "KOI8-R",      "GB18030",         "Big5",
    "UTF-7",      "latin1",     "ascii",        "HTML",        "no-such-encoding"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

// Length of the UTF-8 sequence starting with lead (1 for a stray byte).
size_t seqLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// True when s is well-formed UTF-8 without surrogates or values past U+10FFFF.
bool wellFormedUtf8(const std::string &s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            i++;
            continue;
        }
        size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || c > 0xF4 || i + n > s.size()) return false;
        uint32_t cp = c & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

// Built-in encodings in which each character has exactly one byte sequence.
bool isBijective(const char *name) {
    const char *const kExact[] = {"UTF-8",  "UTF-16LE",   "UTF-16BE", "UCS-4LE", "UCS-4BE",
                                  "latin1", "ISO-8859-1", "US-ASCII", "ascii"};
    for (const char *e : kExact)
        if (std::string_view(e) == name) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size < 2 || size > 1 << 16) return 0;
    const char *name = kNames[data[0] % kNameCount];
    // Small output room and input slices drive the resume paths.
    size_t room = 1 + data[1] % 64;
    size_t slice = 1 + (data[1] >> 2) % 33;
    const unsigned char *in = data + 2;
    size_t inSize = size - 2;

    xmlDetectCharEncoding(in, static_cast<int>(inSize));
    xmlEncodingBOMLength(in, static_cast<int>(inSize));

    xmlCharEncodingHandlerPtr dec = xmlFindCharEncodingHandler(name);
    if (dec == nullptr) return 0;
    std::string text;
    bool exact = true;  // every byte decoded, so encoding back must restore them
    std::vector<unsigned char> out(room);
    size_t pos = 0;
    int guard = 0;
    while (pos < inSize && guard++ < 1 << 20) {
        size_t avail = inSize - pos < slice ? inSize - pos : slice;
        int final = pos + avail == inSize;
        size_t inlen = avail;
        size_t outlen = room;
        int rc = xmlCharEncInput(dec, out.data(), &outlen, in + pos, &inlen, final);
        if (inlen > avail || outlen > room) std::abort();
        if (rc == XML_ENC_ERR_SUCCESS && inlen != avail) std::abort();
        text.append(reinterpret_cast<char *>(out.data()), outlen);
        pos += inlen;
        if (rc == XML_ENC_ERR_INPUT) {
            exact = false;
            pos++;  // skip the bad byte and go on, as a recovering reader would
        } else if (rc == XML_ENC_ERR_PARTIAL) {
            if (final) {
                exact = false;
                break;
            }
            // Give it the next slice together with the unconsumed tail.
            slice++;
        } else if (rc != XML_ENC_ERR_SUCCESS && rc != XML_ENC_ERR_SPACE) {
            exact = false;
            break;
        } else if (rc == XML_ENC_ERR_SPACE && inlen == 0 && outlen == 0) {
            room++;
            out.resize(room);
        }
    }
    if (pos < inSize) exact = false;
    xmlCharEncCloseFunc(dec);
    if (!wellFormedUtf8(text)) std::abort();

    xmlCharEncodingHandlerPtr enc = xmlFindCharEncodingHandler(name);
    if (enc == nullptr) return 0;
    // iconv converters need more than a few bytes of room to move.
    size_t outRoom = room < 16 ? 16 : room;
    out.resize(outRoom);
    std::string back;
    pos = 0;
    guard = 0;
    const auto *u = reinterpret_cast<const unsigned char *>(text.data());
    while (pos < text.size() && guard++ < 1 << 20) {
        size_t inlen = text.size() - pos;
        size_t outlen = outRoom;
        int cp = 0;
        int rc = xmlCharEncOutput(enc, out.data(), &outlen, u + pos, &inlen, &cp);
        if (inlen > text.size() - pos || outlen > outRoom) std::abort();
        back.append(reinterpret_cast<char *>(out.data()), outlen);
        pos += inlen;
        if (rc == XML_ENC_ERR_UNENCODABLE) {
            exact = false;
            pos += seqLength(u[pos]);
        } else if (rc == XML_ENC_ERR_SPACE) {
            if (inlen == 0 && outlen == 0) {
                outRoom *= 2;
                out.resize(outRoom);
            }
        } else if (rc != XML_ENC_ERR_SUCCESS) {
            exact = false;
            break;
        }
    }
    xmlCharEncCloseFunc(enc);
    // The encodings whose every text has one spelling give the input back.
    // Byte order marks are left out: a decoder may drop one.
    bool startsWithMark =
        inSize >= 2 && ((in[0] == 0xFF && in[1] == 0xFE) || (in[0] == 0xFE && in[1] == 0xFF) ||
                        (in[0] == 0xEF && in[1] == 0xBB) || in[0] == 0 || in[1] == 0);
    if (exact && !startsWithMark && pos >= text.size() && isBijective(name) &&
        back != std::string(reinterpret_cast<const char *>(in), inSize))
        std::abort();

    // The whole-buffer Latin-1 helpers on the raw bytes and on the text.
    std::vector<unsigned char> wide(inSize * 2 + 1);
    int outlen = static_cast<int>(wide.size());
    int inlen = static_cast<int>(inSize);
    int n = isolat1ToUTF8(wide.data(), &outlen, in, &inlen);
    if (n >= 0 && (outlen > static_cast<int>(wide.size()) || inlen > static_cast<int>(inSize)))
        std::abort();
    std::vector<unsigned char> narrow(text.size() + 1);
    outlen = static_cast<int>(narrow.size());
    inlen = static_cast<int>(text.size());
    n = UTF8Toisolat1(narrow.data(), &outlen, u, &inlen);
    if (n >= 0 &&
        (outlen > static_cast<int>(narrow.size()) || inlen > static_cast<int>(text.size())))
        std::abort();
    return 0;
}
