// Name lookup: built-in forms and their aliases, encoding numbers, iconv fallbacks.
#include "encoding/names.h"

#include <tessel/encoding.h>

#include <cstring>

namespace tessel::encoding {

namespace {

// Maps encoding names to table entries, encoding numbers and alternative iconv names, and turns
// numbers back into names. Comparison goes through sameName, which folds only ASCII letters and so
// does not depend on the locale. A parsed name passes through user alias resolution, the built-in
// forms, the ISO-8859 part parser and finally the table of numbered names; the first match wins.
// The tables are constant, so the lookups in them share no mutable state.
constexpr char upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Both alias tables use this pair. In kIconvAlternatives the second member is a name to try with
// iconv and need not appear in kBuiltinForms.
struct Alias {
    const char *alias;
    const char *name;  // canonical name in kBuiltinForms
};

// The usual other names of the built-in forms (IANA registry and common use).
constexpr Alias kBuiltinAliases[] = {
    {"UTF8", "UTF-8"},
    {"UTF16", "UTF-16"},
    {"ISO-10646-UTF-16", "UTF-16"},
    {"UTF16LE", "UTF-16LE"},
    {"UTF16BE", "UTF-16BE"},
    {"UCS2", "UCS-2"},
    {"ISO-10646-UCS-2", "UCS-2"},
    {"CSUNICODE", "UCS-2"},
    {"UCS2LE", "UCS-2LE"},
    {"UNICODELITTLE", "UCS-2LE"},
    {"UCS2BE", "UCS-2BE"},
    {"UNICODEBIG", "UCS-2BE"},
    {"UCS4", "UCS-4"},
    {"ISO-10646-UCS-4", "UCS-4"},
    {"CSUCS4", "UCS-4"},
    {"UCS4LE", "UCS-4LE"},
    {"UCS4BE", "UCS-4BE"},
    {"UTF32", "UTF-32"},
    {"UTF32LE", "UTF-32LE"},
    {"UTF32BE", "UTF-32BE"},
    {"ISO_8859-1", "ISO-8859-1"},
    {"ISO8859-1", "ISO-8859-1"},
    {"ISO88591", "ISO-8859-1"},
    {"ISO_8859-1:1987", "ISO-8859-1"},
    {"ISO-IR-100", "ISO-8859-1"},
    {"ISO-LATIN-1", "ISO-8859-1"},
    {"ISO LATIN 1", "ISO-8859-1"},
    {"LATIN1", "ISO-8859-1"},
    {"LATIN-1", "ISO-8859-1"},
    {"L1", "ISO-8859-1"},
    {"IBM819", "ISO-8859-1"},
    {"CP819", "ISO-8859-1"},
    {"CSISOLATIN1", "ISO-8859-1"},
    {"ASCII", "US-ASCII"},
    {"US", "US-ASCII"},
    {"ISO646-US", "US-ASCII"},
    {"ISO_646.IRV:1991", "US-ASCII"},
    {"ANSI_X3.4-1968", "US-ASCII"},
    {"ANSI_X3.4-1986", "US-ASCII"},
    {"ISO-IR-6", "US-ASCII"},
    {"CP367", "US-ASCII"},
    {"IBM367", "US-ASCII"},
    {"CSASCII", "US-ASCII"},
};

// Encodings with an encoding number but no built-in converter, under their
// usual names.
struct Numbered {
    const char *name;
    xmlCharEncoding number;
};
// The spellings built from "8859" and a part number are absent because latinPart parses them; only
// nicknames such as "LATIN2" need a row.
constexpr Numbered kNumberedNames[] = {
    {"ISO-2022-JP", XML_CHAR_ENCODING_2022_JP},  {"CSISO2022JP", XML_CHAR_ENCODING_2022_JP},
    {"SHIFT_JIS", XML_CHAR_ENCODING_SHIFT_JIS},  {"SHIFT-JIS", XML_CHAR_ENCODING_SHIFT_JIS},
    {"SJIS", XML_CHAR_ENCODING_SHIFT_JIS},       {"MS_KANJI", XML_CHAR_ENCODING_SHIFT_JIS},
    {"CSSHIFTJIS", XML_CHAR_ENCODING_SHIFT_JIS}, {"X-SJIS", XML_CHAR_ENCODING_SHIFT_JIS},
    {"EUC-JP", XML_CHAR_ENCODING_EUC_JP},        {"EUCJP", XML_CHAR_ENCODING_EUC_JP},
    {"X-EUC-JP", XML_CHAR_ENCODING_EUC_JP},      {"CSEUCPKDFMTJAPANESE", XML_CHAR_ENCODING_EUC_JP},
    {"EBCDIC", XML_CHAR_ENCODING_EBCDIC},        {"LATIN2", XML_CHAR_ENCODING_8859_2},
    {"LATIN3", XML_CHAR_ENCODING_8859_3},        {"LATIN4", XML_CHAR_ENCODING_8859_4},
    {"CYRILLIC", XML_CHAR_ENCODING_8859_5},      {"ARABIC", XML_CHAR_ENCODING_8859_6},
    {"GREEK", XML_CHAR_ENCODING_8859_7},         {"HEBREW", XML_CHAR_ENCODING_8859_8},
    {"LATIN5", XML_CHAR_ENCODING_8859_9},
};

// Names iconv does not know under which it knows the same encoding.
constexpr Alias kIconvAlternatives[] = {
    {"EBCDIC", "IBM037"},
    {"X-SJIS", "SHIFT_JIS"},
    {"X-EUC-JP", "EUC-JP"},
    {"ISO-8859-6-I", "ISO-8859-6"},
    {"ISO-8859-6-E", "ISO-8859-6"},
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"ISO-8859-8-E", "ISO-8859-8"},
    {"KS_C_5601-1987", "CP949"},
    {"X-GBK", "GBK"},
    {"X-MAC-ROMAN", "MACINTOSH"},
    {"X-MAC-CYRILLIC", "MAC-CYRILLIC"},
    {"X-MAC-UKRAINIAN", "MAC-UK"},
};

// "ISO-8859-n", "ISO_8859-n", "ISO8859-n", "ISO8859n" for n in 1..9: the
// part numbers that have an encoding number. 0 for anything else.
int latinPart(std::string_view name) noexcept {
    // Captures name by reference, so each call tests what is left after the prefixes removed so
    // far. Checking the size first means a short name simply fails to match.
    auto starts = [&](std::string_view prefix) {
        return name.size() >= prefix.size() && sameName(name.substr(0, prefix.size()), prefix);
    };
    if (!starts("ISO")) return 0;
    name.remove_prefix(3);
    if (!name.empty() && (name[0] == '-' || name[0] == '_')) name.remove_prefix(1);
    if (!starts("8859")) return 0;
    name.remove_prefix(4);
    if (!name.empty() && (name[0] == '-' || name[0] == '_')) name.remove_prefix(1);
    // Exactly one character may remain. "iso_8859-5" is cut to "_8859-5", "8859-5", "-5" and then
    // "5", giving 5; "ISO-8859-15" still has "15" here and gives 0.
    if (name.size() != 1 || name[0] < '1' || name[0] > '9') return 0;
    return name[0] - '0';
}

}  // namespace

// Punctuation has to match exactly, which is why "SHIFT_JIS" and "SHIFT-JIS" have separate rows.
// The size test also keeps b[i] within bounds in the loop.
bool sameName(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// The slash test refuses a single '/' anywhere, not just a "//" suffix. A name of exactly
// kMaxNameLength characters still passes.
bool acceptableName(std::string_view name) noexcept {
    return !name.empty() && name.size() <= kMaxNameLength &&
           name.find('/') == std::string_view::npos;
}

// Aliases are followed for one step only, so the second member of a kBuiltinAliases row must
// itself be a name in kBuiltinForms; pointing it at another alias would make the lookup return -1.
// For example, "latin1" becomes "ISO-8859-1", whose index is then returned.
int findBuiltinForm(std::string_view name) noexcept {
    std::string_view canonical = name;
    for (const Alias &a : kBuiltinAliases) {
        if (sameName(name, a.alias)) {
            canonical = a.name;
            break;
        }
    }
    for (size_t i = 0; i < kBuiltinFormCount; ++i) {
        if (sameName(canonical, kBuiltinForms[i].name)) return static_cast<int>(i);
    }
    return -1;
}

// Returns a string literal from the table, so the caller must not free it and may keep it.
const char *iconvAlternative(std::string_view name) noexcept {
    for (const Alias &a : kIconvAlternatives) {
        if (sameName(name, a.alias)) return a.name;
    }
    return nullptr;
}

}  // namespace tessel::encoding

using namespace tessel::encoding;

// Several names can share one number: "UTF-16" and "UTF-16LE" both give XML_CHAR_ENCODING_UTF16LE.
// An unknown name and a null or unusable one all give XML_CHAR_ENCODING_ERROR, so the caller
// cannot tell them apart.
xmlCharEncoding xmlParseCharEncoding(const char *name) {
    if (name == nullptr) return XML_CHAR_ENCODING_ERROR;
    std::string_view n(name);
    // Once an alias is found, n is a view into this array, so the array has to live as long as n
    // is used. The extra byte is for the terminator that the conversion to string_view looks for.
    char resolved[kMaxNameLength + 1];
    if (resolveAlias(n, resolved)) n = resolved;
    // Checked after alias resolution so that the name actually looked up, and not just the one
    // passed in, meets the length and slash rules.
    if (!acceptableName(n)) return XML_CHAR_ENCODING_ERROR;
    const int form = findBuiltinForm(n);
    if (form >= 0) return kBuiltinForms[form].number;
    if (const int part = latinPart(n); part > 1) {
        // Relies on the enumerators for parts 2 to 9 being consecutive: part 5 gives
        // XML_CHAR_ENCODING_8859_2 + 3, the number for ISO-8859-5.
        return static_cast<xmlCharEncoding>(XML_CHAR_ENCODING_8859_2 + (part - 2));
    }
    for (const Numbered &e : kNumberedNames) {
        if (sameName(n, e.name)) return e.number;
    }
    return XML_CHAR_ENCODING_ERROR;
}

// Gives one name per number, so a round trip through xmlParseCharEncoding can change the name:
// "UCS-2BE" parses to XML_CHAR_ENCODING_UCS2, which comes back as "UCS-2". The results are string
// literals that the caller must not free; a number without a case gives null.
const char *xmlGetCharEncodingName(xmlCharEncoding enc) {
    switch (enc) {
        case XML_CHAR_ENCODING_UTF8:
            return "UTF-8";
        case XML_CHAR_ENCODING_UTF16LE:
            return "UTF-16LE";
        case XML_CHAR_ENCODING_UTF16BE:
            return "UTF-16BE";
        case XML_CHAR_ENCODING_UCS4LE:
            return "UCS-4LE";
        case XML_CHAR_ENCODING_UCS4BE:
            return "UCS-4BE";
        case XML_CHAR_ENCODING_UCS4_2143:
            return "UCS-4-2143";
        case XML_CHAR_ENCODING_UCS4_3412:
            return "UCS-4-3412";
        case XML_CHAR_ENCODING_EBCDIC:
            return "EBCDIC";
        case XML_CHAR_ENCODING_UCS2:
            return "UCS-2";
        case XML_CHAR_ENCODING_8859_1:
            return "ISO-8859-1";
        case XML_CHAR_ENCODING_8859_2:
            return "ISO-8859-2";
        case XML_CHAR_ENCODING_8859_3:
            return "ISO-8859-3";
        case XML_CHAR_ENCODING_8859_4:
            return "ISO-8859-4";
        case XML_CHAR_ENCODING_8859_5:
            return "ISO-8859-5";
        case XML_CHAR_ENCODING_8859_6:
            return "ISO-8859-6";
        case XML_CHAR_ENCODING_8859_7:
            return "ISO-8859-7";
        case XML_CHAR_ENCODING_8859_8:
            return "ISO-8859-8";
        case XML_CHAR_ENCODING_8859_9:
            return "ISO-8859-9";
        case XML_CHAR_ENCODING_2022_JP:
            return "ISO-2022-JP";
        case XML_CHAR_ENCODING_SHIFT_JIS:
            return "SHIFT_JIS";
        case XML_CHAR_ENCODING_EUC_JP:
            return "EUC-JP";
        case XML_CHAR_ENCODING_ASCII:
            return "US-ASCII";
        default:
            return nullptr;
    }
}
