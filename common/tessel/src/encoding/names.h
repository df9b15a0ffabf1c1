// Encoding names: the built-in forms with their aliases, and names iconv may know otherwise.
#ifndef TESSEL_ENCODING_NAMES_H
#define TESSEL_ENCODING_NAMES_H

#include "encoding/handler.h"

#include <cstddef>
#include <string_view>

namespace tessel::encoding {

// One encoding with a built-in converter, under its canonical name.
struct BuiltinForm {
    const char *name;
    Codec codec;
    xmlCharEncoding number;  // what xmlParseCharEncoding answers for it
};

inline constexpr BuiltinForm kBuiltinForms[] = {
    {"UTF-8", Codec::Utf8, XML_CHAR_ENCODING_UTF8},
    {"UTF-16", Codec::Utf16Any, XML_CHAR_ENCODING_UTF16LE},
    {"UTF-16LE", Codec::Utf16LE, XML_CHAR_ENCODING_UTF16LE},
    {"UTF-16BE", Codec::Utf16BE, XML_CHAR_ENCODING_UTF16BE},
    {"UCS-2", Codec::Ucs2Any, XML_CHAR_ENCODING_UCS2},
    {"UCS-2LE", Codec::Ucs2LE, XML_CHAR_ENCODING_UCS2},
    {"UCS-2BE", Codec::Ucs2BE, XML_CHAR_ENCODING_UCS2},
    {"UCS-4", Codec::Ucs4Any, XML_CHAR_ENCODING_UCS4LE},
    {"UCS-4LE", Codec::Ucs4LE, XML_CHAR_ENCODING_UCS4LE},
    {"UCS-4BE", Codec::Ucs4BE, XML_CHAR_ENCODING_UCS4BE},
    {"UCS-4-2143", Codec::Ucs4_2143, XML_CHAR_ENCODING_UCS4_2143},
    {"UCS-4-3412", Codec::Ucs4_3412, XML_CHAR_ENCODING_UCS4_3412},
    {"UTF-32", Codec::Ucs4Any, XML_CHAR_ENCODING_UCS4LE},
    {"UTF-32LE", Codec::Ucs4LE, XML_CHAR_ENCODING_UCS4LE},
    {"UTF-32BE", Codec::Ucs4BE, XML_CHAR_ENCODING_UCS4BE},
    {"ISO-8859-1", Codec::Latin1, XML_CHAR_ENCODING_8859_1},
    {"US-ASCII", Codec::Ascii, XML_CHAR_ENCODING_ASCII},
};
inline constexpr size_t kBuiltinFormCount = sizeof(kBuiltinForms) / sizeof(kBuiltinForms[0]);

// Index into kBuiltinForms of the form called name (canonical name or one of
// its aliases, any case), or -1.
int findBuiltinForm(std::string_view name) noexcept;

// Another name under which iconv may know the encoding called name, or null.
const char *iconvAlternative(std::string_view name) noexcept;

// True when name is usable at all: not empty, not too long, and free of the
// "//" suffixes through which iconv would start dropping or approximating
// characters.
bool acceptableName(std::string_view name) noexcept;

}  // namespace tessel::encoding

#endif
