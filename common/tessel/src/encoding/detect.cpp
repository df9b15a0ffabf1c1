// Encoding detection from the first bytes of an entity (XML 1.0, Appendix F).
#include <tessel/encoding.h>

#include <cstdint>

namespace {

// The first four bytes as one big-endian number, so each pattern is one case.
uint32_t head(const unsigned char *in) noexcept {
    return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
           (static_cast<uint32_t>(in[2]) << 8) | in[3];
}

}  // namespace

xmlCharEncoding xmlDetectCharEncoding(const unsigned char *in, int len) {
    if (in == nullptr || len < 2) return XML_CHAR_ENCODING_NONE;
    if (len >= 4) {
        switch (head(in)) {
            // Byte order marks of UCS-4 in the four orders.
            case 0x0000FEFF:
                return XML_CHAR_ENCODING_UCS4BE;
            case 0xFFFE0000:
                return XML_CHAR_ENCODING_UCS4LE;
            case 0x0000FFFE:
                return XML_CHAR_ENCODING_UCS4_2143;
            case 0xFEFF0000:
                return XML_CHAR_ENCODING_UCS4_3412;
            // '<' in the four orders of UCS-4.
            case 0x0000003C:
                return XML_CHAR_ENCODING_UCS4BE;
            case 0x3C000000:
                return XML_CHAR_ENCODING_UCS4LE;
            case 0x00003C00:
                return XML_CHAR_ENCODING_UCS4_2143;
            case 0x003C0000:
                return XML_CHAR_ENCODING_UCS4_3412;
            // "<?xm" in EBCDIC and in ASCII-compatible encodings.
            case 0x4C6FA794:
                return XML_CHAR_ENCODING_EBCDIC;
            case 0x3C3F786D:
                return XML_CHAR_ENCODING_UTF8;
            default:
                break;
        }
        // '<' followed by another character in UTF-16 without a mark; "<?"
        // is the declared case, any other ASCII character the same shape.
        if (in[0] == 0x3C && in[1] == 0x00 && in[2] != 0x00 && in[3] == 0x00) {
            return XML_CHAR_ENCODING_UTF16LE;
        }
        if (in[0] == 0x00 && in[1] == 0x3C && in[2] == 0x00 && in[3] != 0x00) {
            return XML_CHAR_ENCODING_UTF16BE;
        }
    }
    if (len >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) return XML_CHAR_ENCODING_UTF8;
    if (in[0] == 0xFE && in[1] == 0xFF) return XML_CHAR_ENCODING_UTF16BE;
    if (in[0] == 0xFF && in[1] == 0xFE) return XML_CHAR_ENCODING_UTF16LE;
    return XML_CHAR_ENCODING_NONE;
}

int xmlEncodingBOMLength(const unsigned char *in, int len) {
    if (in == nullptr || len < 2) return 0;
    if (len >= 4) {
        switch (head(in)) {
            case 0x0000FEFF:
            case 0xFFFE0000:
            case 0x0000FFFE:
            case 0xFEFF0000:
                return 4;
            default:
                break;
        }
    }
    if (len >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) return 3;
    if ((in[0] == 0xFE && in[1] == 0xFF) || (in[0] == 0xFF && in[1] == 0xFE)) return 2;
    return 0;
}
