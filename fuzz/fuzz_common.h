// Helpers shared by the fuzz targets: option choice from the input and a loader that reads nothing.
#ifndef TESSEL_FUZZ_COMMON_H
#define TESSEL_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <tessel/globals.h>
#include <tessel/parser.h>

namespace fuzzxml {

// Option bits a fuzz run may turn on. Huge mode is left out: without the
// limits a small input may legitimately take very long.
constexpr int kFuzzOptions = XML_PARSE_RECOVER | XML_PARSE_NOENT | XML_PARSE_DTDLOAD |
                             XML_PARSE_DTDATTR | XML_PARSE_DTDVALID | XML_PARSE_PEDANTIC |
                             XML_PARSE_NOBLANKS | XML_PARSE_SAX1 | XML_PARSE_NODICT |
                             XML_PARSE_NSCLEAN | XML_PARSE_NOCDATA | XML_PARSE_COMPACT |
                             XML_PARSE_OLD10 | XML_PARSE_IGNORE_ENC | XML_PARSE_BIG_LINES;

// Options from the first bytes of the input; the bytes stay part of the
// document, so seeds need no header.
inline int optionsFrom(const uint8_t *data, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < size; i++) v = v * 131 + data[i];
    v ^= static_cast<uint32_t>(size) * 2654435761u;
    return (static_cast<int>(v) & kFuzzOptions) | XML_PARSE_NONET | XML_PARSE_NOERROR |
           XML_PARSE_NOWARNING;
}

// External resources are refused: a run depends on its input alone.
inline xmlParserInputPtr refuseLoad(const char *, const char *, xmlParserCtxtPtr) {
    return nullptr;
}

inline void silence(void *, const char *, ...) {}

// A stream that swallows what targets write (dumps, shell answers); null
// when /dev/null cannot be opened.
inline std::FILE *devNull() {
    static std::FILE *f = std::fopen("/dev/null", "w");
    return f;
}

// The part of rest before its first NUL byte (all of it if there is none);
// rest keeps what follows the NUL.
inline std::string_view cutAtNul(std::string_view &rest) {
    size_t nul = rest.find('\0');
    std::string_view head = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return head;
}

inline void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseLoad);
    xmlSetGenericErrorFunc(nullptr, silence);
}

}  // namespace fuzzxml

#endif
