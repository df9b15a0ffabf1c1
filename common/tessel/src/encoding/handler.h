// The converter object behind xmlCharEncodingHandler and the module's internal entry points.
#ifndef TESSEL_ENCODING_HANDLER_H
#define TESSEL_ENCODING_HANDLER_H

#include <tessel/encoding.h>

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessel::encoding {

// Which converter a handler runs. The *Any forms leave the byte order to the
// data: a byte order mark or, failing that, the shape of the first unit.
enum class Codec : uint8_t {
    Utf8,
    Utf16LE,
    Utf16BE,
    Utf16Any,
    Ucs2LE,
    Ucs2BE,
    Ucs2Any,
    Ucs4LE,  // 4321
    Ucs4BE,  // 1234
    Ucs4_2143,
    Ucs4_3412,
    Ucs4Any,
    Latin1,
    Ascii,
    Iconv,
};

// Longest encoding name accepted anywhere; real names are far shorter, and a
// bound keeps lookups on the stack.
inline constexpr size_t kMaxNameLength = 100;

// ASCII case-insensitive equality, the comparison every encoding name gets.
bool sameName(std::string_view a, std::string_view b) noexcept;

}  // namespace tessel::encoding

// Static singletons for the stateless built-in codecs (never freed); objects
// from xmlMalloc for the byte-order-sniffing forms and for iconv, which carry
// state across calls.
struct _xmlCharEncodingHandler {
    const char *name;
    tessel::encoding::Codec codec;
    bool allocated;
    // *Any forms: the concrete input codec once the byte order is known
    // (equal to codec until then), and whether the output mark is written.
    tessel::encoding::Codec inputCodec;
    bool markWritten;
    // Iconv: each direction opened at creation; null when that direction is
    // not supported by the system.
    iconv_t decoder;
    iconv_t encoder;
};

namespace tessel::encoding {

// Decoding and encoding for the *Any forms, keeping their state in handler.
int decodeAny(xmlCharEncodingHandler *handler, uint8_t *out, size_t *outlen, const uint8_t *in,
              size_t *inlen, bool final) noexcept;
int encodeAny(xmlCharEncodingHandler *handler, uint8_t *out, size_t *outlen, const uint8_t *in,
              size_t *inlen, int *codepoint) noexcept;

// Opens the iconv descriptors of handler for the encoding called name; false
// when the system converts in neither direction.
bool openIconv(xmlCharEncodingHandler *handler, const char *name) noexcept;
void closeIconv(xmlCharEncodingHandler *handler) noexcept;
int decodeIconv(xmlCharEncodingHandler *handler, uint8_t *out, size_t *outlen, const uint8_t *in,
                size_t *inlen, bool final) noexcept;
int encodeIconv(xmlCharEncodingHandler *handler, uint8_t *out, size_t *outlen, const uint8_t *in,
                size_t *inlen, int *codepoint) noexcept;

// Copies into buf (kMaxNameLength + 1 bytes) the encoding the user alias
// table gives for name; false when name is no alias.
bool resolveAlias(std::string_view name, char *buf) noexcept;

}  // namespace tessel::encoding

#endif
