// tessel datatypes: the lexical mappings of the primitive types and of the
// built-in types derived from them (integers, names, language).
#include <tessel/tree.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "datatypes/types_internal.h"

namespace tessel::datatypes {
namespace {

// Turns the text of a simple-type value into a typed value and back, and measures, orders and
// compares such values. parsePrimitive picks a parser by the value's Space and stores the result
// in the member of _xmlDatatypeValue that belongs to it. compareValues, valuesEqual, valueLength
// and canonicalOf later read the member that the same Space selects, so a value must have parsed
// successfully before it reaches them. v.lexical has to be filled before parsing, since the name
// checks read it instead of the text argument.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the character with isHex, since others give meaningless numbers.
// Setting bit 0x20 folds upper case to lower: 'B' is 0x42, becomes 0x62 ('b') and yields 1 + 10 =
// 11.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// (+|-)?([0-9]+(.[0-9]*)?|.[0-9]+)([Ee](+|-)?[0-9]+)?|INF|-INF|NaN
bool parseFloating(std::string_view s, bool single, double &out) {
    // The special names are matched exactly and before the number scan, so "inf", "nan" and "+INF"
    // are refused. from_chars would accept some such spellings, which is one reason the grammar is
    // checked by hand first.
    if (s == "INF") {
        out = HUGE_VAL;
        return true;
    }
    if (s == "-INF") {
        out = -HUGE_VAL;
        return true;
    }
    if (s == "NaN") {
        out = std::nan("");
        return true;
    }
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    std::size_t start = i;
    // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." and
    // the empty text fail the zero test.
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    bool expNeg = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNeg = s[i++] == '-';
        std::size_t e = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        // An exponent mark needs at least one digit: "1E" and "1E+" leave i at e.
        if (i == e) return false;
    }
    if (i != s.size()) return false;
    // Conversion starts after the sign because from_chars does not accept a leading '+'. For
    // "-1.5E2" it reads "1.5E2" as 150, and the negation at the end makes that -150.
    const char *first = s.data() + start;
    const char *last = s.data() + s.size();
    std::from_chars_result r;
    if (single) {
        // Converting straight to float rounds once, to the nearest float; going through double
        // first could round twice.
        float f = 0;
        r = std::from_chars(first, last, f);
        out = f;
    } else {
        r = std::from_chars(first, last, out);
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the type's range: rounded to infinity or to zero.
        out = expNeg ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc() || r.ptr != last) {
        return false;
    }
    // Negating last also turns "-0" into -0.0, which canonicalFloating prints differently from
    // 0.0.
    if (neg) out = -out;
    return true;
}

// Reads two digits per byte, high half first: "0fB7" gives 0x0F and 0xB7. Empty text is valid and
// gives no bytes. On failure out may hold the bytes read so far, so callers must go by the return
// value.
bool parseHex(std::string_view s, core::Vector<unsigned char> &out) {
    if (s.size() % 2 != 0) return false;
    out.clear();
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        if (!isHex(s[i]) || !isHex(s[i + 1])) return false;
        out.push_back(static_cast<unsigned char>(hexValue(s[i]) * 16 + hexValue(s[i + 1])));
    }
    return true;
}

// -1 marks characters outside the alphabet, '=' among them, so a '=' before the counted padding
// makes parseBase64 fail.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (isDigit(c)) return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Base64 with single spaces allowed between characters (what collapsing
// leaves); padding only at the end, and the bits it leaves unused zero.
bool parseBase64(std::string_view s, core::Vector<unsigned char> &out) {
    out.clear();
    core::String chars;
    chars.reserve(s.size());
    for (char c : s) {
        if (c != ' ') chars.push_back(c);
    }
    if (chars.size() % 4 != 0) return false;
    // At most two '=' count as padding. A third stays in the range decoded below and is refused
    // there.
    std::size_t pad = 0;
    while (pad < 2 && pad < chars.size() && chars[chars.size() - 1 - pad] == '=') ++pad;
    out.reserve(chars.size() / 4 * 3);
    // acc takes in six bits per character and gives up a byte once eight are waiting, so bits runs
    // 6, 4, 2, 0 over a group of four. Old bits that shift out of the top of acc don't matter,
    // because just the low ones are read.
    unsigned acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i + pad < chars.size(); ++i) {
        int v = base64Value(chars[i]);
        if (v < 0) return false;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero: "BB==" or "BBB=" encode bits no byte holds.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return false;
    return true;
}

// A URI reference once characters outside the URI repertoire are escaped
// (they are allowed and stand for their %-escaped UTF-8): %-escapes must be
// complete, a scheme well formed, and a relative reference's first segment
// free of ':'.
bool isUriReference(std::string_view s) {
    std::size_t colon = std::string_view::npos;
    bool fragment = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both hex digits must lie inside the text, so a final "%4" fails before s[i + 2] is
            // read.
            if (i + 2 >= s.size() + 0 || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (c == '#') {
            if (fragment) return false;
            fragment = true;
        } else if (c == ':' && colon == std::string_view::npos) {
            colon = i;
        }
    }
    // npos is the largest size_t, so without a delimiter a ':' anywhere ends a scheme. In "a/b:c"
    // the colon at 3 comes after the '/' at 1 and no scheme is checked; "1a:b" fails because a
    // scheme must start with a letter.
    std::size_t firstDelim = s.find_first_of("/?#");
    if (colon != std::string_view::npos && colon < firstDelim) {
        if (colon == 0 || !isAlpha(s[0])) return false;
        for (std::size_t i = 1; i < colon; ++i) {
            char c = s[i];
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
        }
    }
    return true;
}

// language: [a-zA-Z]{1,8}(-[a-zA-Z0-9]{1,8})*
bool isLanguage(std::string_view s) {
    std::size_t i = 0;
    // Bars digits from the opening subtag. "en-US" goes round the loop twice and returns at the
    // end of the text; "en-" and the empty text fail because a run has length 0.
    bool first = true;
    for (;;) {
        std::size_t n = 0;
        while (i < s.size() && (isAlpha(s[i]) || (!first && isDigit(s[i])))) ++i, ++n;
        if (n < 1 || n > 8) return false;
        first = false;
        if (i == s.size()) return true;
        if (s[i] != '-') return false;
        ++i;
    }
}

// Checks the syntax first, which leaves at most one ':' to split at, then asks the context for the
// namespace. Without a resolver an unprefixed name passes with v.ns untouched, but a prefixed one
// is refused.
bool splitQName(const xmlChar *text, const xmlDatatypeContext *ctx, _xmlDatatypeValue &v) {
    if (xmlValidateQName(text, 0) != 0) return false;
    const char *t = core::cc(text);
    const char *colon = std::strchr(t, ':');
    core::XString prefix;
    if (colon != nullptr) {
        prefix.assign(text, static_cast<std::size_t>(colon - t));
        v.local = reinterpret_cast<const xmlChar *>(colon + 1);
    } else {
        v.local = text;
    }
    const xmlChar *ns = nullptr;
    if (ctx != nullptr && ctx->resolveNamespace != nullptr) {
        // A null prefix asks for the default namespace, so a resolver must be ready to receive
        // null.
        ns = ctx->resolveNamespace(ctx->data, colon != nullptr ? prefix.c_str() : nullptr);
    }
    // A prefix must be bound; no prefix means the default namespace, if any.
    if (colon != nullptr && ns == nullptr) return false;
    if (ns != nullptr && ns[0] != 0) v.ns = ns;
    return true;
}

}  // namespace

bool parsePrimitive(xmlDatatypeBuiltin id, Space space, std::string_view text,
                    const xmlDatatypeContext *ctx, _xmlDatatypeValue &v) {
    // v.lexical must already hold the same characters as text: the name and QName checks need a
    // terminated string and read it from there. When false is returned, v may be partly filled.
    v.space = space;
    const xmlChar *x = v.lexical.c_str();
    switch (space) {
        // Nothing is parsed for these, and a list gets no items from this call.
        case Space::None:
        case Space::List:
            return true;
        case Space::String:
            switch (id) {
                case XML_DT_LANGUAGE:
                    return isLanguage(text);
                case XML_DT_NMTOKEN:
                    return xmlValidateNMToken(x, 0) == 0 && !text.empty();
                case XML_DT_NAME:
                    return xmlValidateName(x, 0) == 0;
                case XML_DT_NCNAME:
                case XML_DT_ID:
                case XML_DT_IDREF:
                    return xmlValidateNCName(x, 0) == 0;
                case XML_DT_ENTITY:
                    if (xmlValidateNCName(x, 0) != 0) return false;
                    // The entity lookup runs if the context offers one; otherwise the name's
                    // syntax alone decides. Just an answer of 1 counts as yes.
                    if (ctx != nullptr && ctx->isUnparsedEntity != nullptr)
                        return ctx->isUnparsedEntity(ctx->data, x) == 1;
                    return true;
                default:
                    return true;
            }
        case Space::Boolean:
            if (text == "true" || text == "1") {
                v.boolean = true;
                return true;
            }
            v.boolean = false;
            return text == "false" || text == "0";
        case Space::Decimal: {
            bool integer = id != XML_DT_DECIMAL;
            if (!parseDecimal(text, integer, v.decimal)) return false;
            const BuiltinInfo *info = builtinInfo(id);
            if (info != nullptr &&
                (info->minInclusive != nullptr || info->maxInclusive != nullptr)) {
                // The range is kept as text and compared as Decimal, with both ends included. With
                // a maxInclusive of 127, "127" compares equal and passes while "128" compares
                // greater and is refused. A null bound leaves its side open.
                Decimal bound;
                if (info->minInclusive != nullptr &&
                    parseDecimal(info->minInclusive, true, bound) &&
                    compareDecimal(v.decimal, bound) < 0)
                    return false;
                if (info->maxInclusive != nullptr &&
                    parseDecimal(info->maxInclusive, true, bound) &&
                    compareDecimal(v.decimal, bound) > 0)
                    return false;
            }
            return true;
        }
        case Space::Float:
        case Space::Double:
            return parseFloating(text, space == Space::Float, v.number);
        case Space::Duration:
            return parseDuration(text, v.duration);
        case Space::Date: {
            // An id without a case below is read as a full date and time.
            DateKind kind = DateKind::DateTime;
            switch (id) {
                case XML_DT_TIME:
                    kind = DateKind::Time;
                    break;
                case XML_DT_DATE:
                    kind = DateKind::Date;
                    break;
                case XML_DT_GYEARMONTH:
                    kind = DateKind::GYearMonth;
                    break;
                case XML_DT_GYEAR:
                    kind = DateKind::GYear;
                    break;
                case XML_DT_GMONTHDAY:
                    kind = DateKind::GMonthDay;
                    break;
                case XML_DT_GDAY:
                    kind = DateKind::GDay;
                    break;
                case XML_DT_GMONTH:
                    kind = DateKind::GMonth;
                    break;
                default:
                    break;
            }
            return parseDateTime(kind, text, v.date);
        }
        case Space::HexBinary:
            return parseHex(text, v.bytes);
        case Space::Base64Binary:
            return parseBase64(text, v.bytes);
        case Space::AnyURI:
            return isUriReference(text);
        case Space::QName:
            return splitQName(x, ctx, v);
        case Space::Notation:
            // The name is resolved first because the lookup needs its namespace and local part. An
            // absent namespace is passed as null, not as an empty string.
            if (!splitQName(x, ctx, v)) return false;
            if (ctx != nullptr && ctx->isNotation != nullptr)
                return ctx->isNotation(ctx->data, v.ns.empty() ? nullptr : v.ns.c_str(),
                                       v.local.c_str()) == 1;
            return true;
    }
    return false;
}

// Binary values are measured in decoded bytes and lists in items, so "0FB7" as hexBinary has
// length 2.
std::int64_t valueLength(const _xmlDatatypeValue &v) {
    switch (v.space) {
        case Space::HexBinary:
        case Space::Base64Binary:
            return static_cast<std::int64_t>(v.bytes.size());
        case Space::List:
            return static_cast<std::int64_t>(v.items.size());
        default: {
            std::int64_t n = 0;
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the bytes C3 A9
            // count as one character.
            for (xmlChar c : v.lexical) n += (c & 0xC0) != 0x80;
            return n;
        }
    }
}

namespace {

// Returns 3 for "no order", which can't be mistaken for -1, 0 or 1. NaN equals itself here, unlike
// with the C++ operator, and 0.0 equals -0.0.
int order(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return (std::isnan(a) && std::isnan(b)) ? 0 : 3;
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

// The Space decides, not the exact type: integer types share Space::Decimal with decimal and can
// equal it, while a float and a double are never equal. Dates must also agree in kind.
bool sameSpace(const _xmlDatatypeValue &a, const _xmlDatatypeValue &b) {
    if (a.space != b.space) return false;
    if (a.space == Space::Date) return a.date.kind == b.date.kind;
    return true;
}

}  // namespace

// Ordered kinds use their own comparison, whose private code for "no answer" (3 or 2) is mapped to
// a public constant. The remaining kinds are either equal or incomparable, so two different
// strings give neither less nor greater.
int compareValues(const _xmlDatatypeValue &a, const _xmlDatatypeValue &b) {
    if (!sameSpace(a, b)) return XML_DATATYPE_INCOMPARABLE;
    switch (a.space) {
        case Space::Decimal:
            return compareDecimal(a.decimal, b.decimal);
        case Space::Float:
        case Space::Double: {
            int r = order(a.number, b.number);
            return r == 3 ? XML_DATATYPE_INCOMPARABLE : r;
        }
        case Space::Duration: {
            int r = compareDuration(a.duration, b.duration);
            return r == 2 ? XML_DATATYPE_INDETERMINATE : r;
        }
        case Space::Date: {
            int r = compareDateTime(a.date, b.date);
            return r == 2 ? XML_DATATYPE_INDETERMINATE : r;
        }
        default:
            return valuesEqual(a, b) ? XML_DATATYPE_EQUAL : XML_DATATYPE_INCOMPARABLE;
    }
}

bool valuesEqual(const _xmlDatatypeValue &a, const _xmlDatatypeValue &b) {
    if (!sameSpace(a, b)) return false;
    switch (a.space) {
        case Space::Decimal:
            return compareDecimal(a.decimal, b.decimal) == 0;
        case Space::Float:
        case Space::Double:
            return order(a.number, b.number) == 0;
        case Space::Duration:
            return durationEqual(a.duration, b.duration);
        case Space::Date:
            // A date with a timezone and one without are unequal here whatever compareDateTime
            // says; compareValues makes no such test.
            return a.date.hasTz == b.date.hasTz && compareDateTime(a.date, b.date) == 0;
        case Space::Boolean:
            return a.boolean == b.boolean;
        case Space::HexBinary:
        case Space::Base64Binary:
            return a.bytes == b.bytes;
        case Space::QName:
        case Space::Notation:
            // The prefix plays no part: p:a and q:a are equal when both prefixes resolve to the
            // same namespace.
            return a.ns == b.ns && a.local == b.local;
        case Space::List:
            // The sizes must match before the loop, which indexes both lists with the same i.
            if (a.items.size() != b.items.size()) return false;
            for (std::size_t i = 0; i < a.items.size(); ++i) {
                if (!valuesEqual(*a.items[i], *b.items[i])) return false;
            }
            return true;
        default:
            return a.lexical == b.lexical;
    }
}

namespace {

core::String canonicalFloating(double v, bool single) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    if (v == 0) return std::signbit(v) ? "-0.0E0" : "0.0E0";
    char buf[64];
    std::to_chars_result r =
        single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                               std::chars_format::scientific)
               : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = s.find('e');
    core::String out(s.substr(0, e));
    if (out.find('.') == core::String::npos) out += ".0";
    out.push_back('E');
    std::string_view exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.remove_prefix(1);
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    if (neg) out.push_back('-');
    out += exp;
    return out;
}

}  // namespace

core::String canonicalOf(const _xmlDatatypeValue &v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr char kB64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    core::String s;
    switch (v.space) {
        case Space::Boolean:
            return v.boolean ? "true" : "false";
        case Space::Decimal:
            // v.type must be set for this case: its nearest built-in chooses between the integer
            // and the decimal form.
            return canonicalDecimal(v.decimal, builtinIdOf(v.type) != XML_DT_DECIMAL);
        case Space::Float:
        case Space::Double:
            return canonicalFloating(v.number, v.space == Space::Float);
        case Space::Duration:
            return canonicalDuration(v.duration);
        case Space::Date:
            return canonicalDateTime(v.date);
        case Space::HexBinary:
            for (unsigned char b : v.bytes) {
                s.push_back(kHex[b >> 4]);
                s.push_back(kHex[b & 15]);
            }
            return s;
        case Space::Base64Binary:
            for (std::size_t i = 0; i < v.bytes.size(); i += 3) {
                // Packs up to three bytes into 24 bits and cuts them into groups of six. The
                // single byte 4 gives n = 0x40000, whose first two groups, 1 and 0, print "BA";
                // the two missing bytes become "==".
                unsigned n = static_cast<unsigned>(v.bytes[i]) << 16;
                if (i + 1 < v.bytes.size()) n |= static_cast<unsigned>(v.bytes[i + 1]) << 8;
                if (i + 2 < v.bytes.size()) n |= v.bytes[i + 2];
                s.push_back(kB64[(n >> 18) & 63]);
                s.push_back(kB64[(n >> 12) & 63]);
                s.push_back(i + 1 < v.bytes.size() ? kB64[(n >> 6) & 63] : '=');
                s.push_back(i + 2 < v.bytes.size() ? kB64[n & 63] : '=');
            }
            return s;
        case Space::List:
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i > 0) s.push_back(' ');
                s += canonicalOf(*v.items[i]);
            }
            return s;
        default:
            // The remaining kinds return their stored text, so a QName keeps the prefix it was
            // written with.
            return core::String(core::cc(v.lexical.c_str()), v.lexical.size());
    }
}

}  // namespace tessel::datatypes
