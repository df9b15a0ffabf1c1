// tessel core: the XML name characters beyond ASCII, shared by the tree's name checks and the parser.
#ifndef TESSEL_CORE_XMLCHARS_H
#define TESSEL_CORE_XMLCHARS_H

namespace tessel::core {

// NameStartChar of XML 1.0 fifth edition (and XML 1.1), section 2.3, for a
// code point at or above 0x80; ASCII is each caller's own (fast) business.
inline bool isNameStartBeyondAscii(int c) noexcept {
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

// NameChar beyond ASCII: NameStartChar, #xB7, [#x0300-#x036F], [#x203F-#x2040].
inline bool isNameCharBeyondAscii(int c) noexcept {
    return isNameStartBeyondAscii(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

}  // namespace tessel::core

#endif
