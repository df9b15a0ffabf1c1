// tessel datatypes: the table of built-in types and the accessors that read
// a type whether it is built in or derived.
#include <cstring>

#include "datatypes/types_internal.h"

namespace tessel::datatypes {
namespace {

// Keeps one constant row per built-in type and one type object per row, both indexed by the id's
// distance from XML_DT_ANY_SIMPLE_TYPE. The accessors take either kind of type: a built-in answers
// from its info row, while a derived type has a null info and answers from its derived record.
// Where a derived record does not hold the answer itself, the accessor climbs the base chain until
// a record or a built-in row supplies it. The whitespace functions at the end work on plain text
// and need only the mode that whitespaceOf gives.
constexpr xmlDatatypeVariety A = XML_DATATYPE_ATOMIC;
constexpr xmlDatatypeWhitespace P = XML_DATATYPE_WS_PRESERVE;
// The first four rows, anySimpleType to string, preserve whitespace and normalizedString is the
// one row that replaces it. All the other rows collapse it, the list types included.
constexpr xmlDatatypeWhitespace C = XML_DATATYPE_WS_COLLAPSE;

// In the order of xmlDatatypeBuiltin, starting at XML_DT_ANY_SIMPLE_TYPE.
constexpr BuiltinInfo kInfo[] = {
    {XML_DT_ANY_SIMPLE_TYPE, "anySimpleType", XML_DT_NONE, XML_DT_NONE, XML_DATATYPE_ANY, P,
     Space::None, nullptr, nullptr, XML_DT_NONE},
    {XML_DT_ANY_ATOMIC_TYPE, "anyAtomicType", XML_DT_ANY_SIMPLE_TYPE, XML_DT_NONE, A, P,
     Space::None, nullptr, nullptr, XML_DT_NONE},
    {XML_DT_UNTYPED_ATOMIC, "untypedAtomic", XML_DT_ANY_ATOMIC_TYPE, XML_DT_UNTYPED_ATOMIC, A, P,
     Space::String, nullptr, nullptr, XML_DT_NONE},
    {XML_DT_STRING, "string", XML_DT_ANY_SIMPLE_TYPE, XML_DT_STRING, A, P, Space::String, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_BOOLEAN, "boolean", XML_DT_ANY_SIMPLE_TYPE, XML_DT_BOOLEAN, A, C, Space::Boolean,
     nullptr, nullptr, XML_DT_NONE},
    {XML_DT_DECIMAL, "decimal", XML_DT_ANY_SIMPLE_TYPE, XML_DT_DECIMAL, A, C, Space::Decimal,
     nullptr, nullptr, XML_DT_NONE},
    {XML_DT_FLOAT, "float", XML_DT_ANY_SIMPLE_TYPE, XML_DT_FLOAT, A, C, Space::Float, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_DOUBLE, "double", XML_DT_ANY_SIMPLE_TYPE, XML_DT_DOUBLE, A, C, Space::Double, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_DURATION, "duration", XML_DT_ANY_SIMPLE_TYPE, XML_DT_DURATION, A, C, Space::Duration,
     nullptr, nullptr, XML_DT_NONE},
    {XML_DT_DATETIME, "dateTime", XML_DT_ANY_SIMPLE_TYPE, XML_DT_DATETIME, A, C, Space::Date,
     nullptr, nullptr, XML_DT_NONE},
    {XML_DT_TIME, "time", XML_DT_ANY_SIMPLE_TYPE, XML_DT_TIME, A, C, Space::Date, nullptr, nullptr,
     XML_DT_NONE},
    {XML_DT_DATE, "date", XML_DT_ANY_SIMPLE_TYPE, XML_DT_DATE, A, C, Space::Date, nullptr, nullptr,
     XML_DT_NONE},
    {XML_DT_GYEARMONTH, "gYearMonth", XML_DT_ANY_SIMPLE_TYPE, XML_DT_GYEARMONTH, A, C, Space::Date,
     nullptr, nullptr, XML_DT_NONE},
    {XML_DT_GYEAR, "gYear", XML_DT_ANY_SIMPLE_TYPE, XML_DT_GYEAR, A, C, Space::Date, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_GMONTHDAY, "gMonthDay", XML_DT_ANY_SIMPLE_TYPE, XML_DT_GMONTHDAY, A, C, Space::Date,
     nullptr, nullptr, XML_DT_NONE},
    {XML_DT_GDAY, "gDay", XML_DT_ANY_SIMPLE_TYPE, XML_DT_GDAY, A, C, Space::Date, nullptr, nullptr,
     XML_DT_NONE},
    {XML_DT_GMONTH, "gMonth", XML_DT_ANY_SIMPLE_TYPE, XML_DT_GMONTH, A, C, Space::Date, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_HEXBINARY, "hexBinary", XML_DT_ANY_SIMPLE_TYPE, XML_DT_HEXBINARY, A, C,
     Space::HexBinary, nullptr, nullptr, XML_DT_NONE},
    {XML_DT_BASE64BINARY, "base64Binary", XML_DT_ANY_SIMPLE_TYPE, XML_DT_BASE64BINARY, A, C,
     Space::Base64Binary, nullptr, nullptr, XML_DT_NONE},
    {XML_DT_ANYURI, "anyURI", XML_DT_ANY_SIMPLE_TYPE, XML_DT_ANYURI, A, C, Space::AnyURI, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_QNAME, "QName", XML_DT_ANY_SIMPLE_TYPE, XML_DT_QNAME, A, C, Space::QName, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_NOTATION, "NOTATION", XML_DT_ANY_SIMPLE_TYPE, XML_DT_NOTATION, A, C, Space::Notation,
     nullptr, nullptr, XML_DT_NONE},
    {XML_DT_NORMALIZEDSTRING, "normalizedString", XML_DT_STRING, XML_DT_STRING, A,
     XML_DATATYPE_WS_REPLACE, Space::String, nullptr, nullptr, XML_DT_NONE},
    {XML_DT_TOKEN, "token", XML_DT_NORMALIZEDSTRING, XML_DT_STRING, A, C, Space::String, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_LANGUAGE, "language", XML_DT_TOKEN, XML_DT_STRING, A, C, Space::String, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_NMTOKEN, "NMTOKEN", XML_DT_TOKEN, XML_DT_STRING, A, C, Space::String, nullptr, nullptr,
     XML_DT_NONE},
    {XML_DT_NMTOKENS, "NMTOKENS", XML_DT_ANY_SIMPLE_TYPE, XML_DT_NONE, XML_DATATYPE_LIST, C,
     Space::List, nullptr, nullptr, XML_DT_NMTOKEN},
    {XML_DT_NAME, "Name", XML_DT_TOKEN, XML_DT_STRING, A, C, Space::String, nullptr, nullptr,
     XML_DT_NONE},
    {XML_DT_NCNAME, "NCName", XML_DT_NAME, XML_DT_STRING, A, C, Space::String, nullptr, nullptr,
     XML_DT_NONE},
    {XML_DT_ID, "ID", XML_DT_NCNAME, XML_DT_STRING, A, C, Space::String, nullptr, nullptr,
     XML_DT_NONE},
    {XML_DT_IDREF, "IDREF", XML_DT_NCNAME, XML_DT_STRING, A, C, Space::String, nullptr, nullptr,
     XML_DT_NONE},
    {XML_DT_IDREFS, "IDREFS", XML_DT_ANY_SIMPLE_TYPE, XML_DT_NONE, XML_DATATYPE_LIST, C,
     Space::List, nullptr, nullptr, XML_DT_IDREF},
    {XML_DT_ENTITY, "ENTITY", XML_DT_NCNAME, XML_DT_STRING, A, C, Space::String, nullptr, nullptr,
     XML_DT_NONE},
    {XML_DT_ENTITIES, "ENTITIES", XML_DT_ANY_SIMPLE_TYPE, XML_DT_NONE, XML_DATATYPE_LIST, C,
     Space::List, nullptr, nullptr, XML_DT_ENTITY},
    {XML_DT_INTEGER, "integer", XML_DT_DECIMAL, XML_DT_DECIMAL, A, C, Space::Decimal, nullptr,
     nullptr, XML_DT_NONE},
    {XML_DT_NONPOSITIVEINTEGER, "nonPositiveInteger", XML_DT_INTEGER, XML_DT_DECIMAL, A, C,
     Space::Decimal, nullptr, "0", XML_DT_NONE},
    {XML_DT_NEGATIVEINTEGER, "negativeInteger", XML_DT_NONPOSITIVEINTEGER, XML_DT_DECIMAL, A, C,
     Space::Decimal, nullptr, "-1", XML_DT_NONE},
    {XML_DT_LONG, "long", XML_DT_INTEGER, XML_DT_DECIMAL, A, C, Space::Decimal,
     "-9223372036854775808", "9223372036854775807", XML_DT_NONE},
    {XML_DT_INT, "int", XML_DT_LONG, XML_DT_DECIMAL, A, C, Space::Decimal, "-2147483648",
     "2147483647", XML_DT_NONE},
    {XML_DT_SHORT, "short", XML_DT_INT, XML_DT_DECIMAL, A, C, Space::Decimal, "-32768", "32767",
     XML_DT_NONE},
    {XML_DT_BYTE, "byte", XML_DT_SHORT, XML_DT_DECIMAL, A, C, Space::Decimal, "-128", "127",
     XML_DT_NONE},
    {XML_DT_NONNEGATIVEINTEGER, "nonNegativeInteger", XML_DT_INTEGER, XML_DT_DECIMAL, A, C,
     Space::Decimal, "0", nullptr, XML_DT_NONE},
    {XML_DT_UNSIGNEDLONG, "unsignedLong", XML_DT_NONNEGATIVEINTEGER, XML_DT_DECIMAL, A, C,
     Space::Decimal, "0", "18446744073709551615", XML_DT_NONE},
    {XML_DT_UNSIGNEDINT, "unsignedInt", XML_DT_UNSIGNEDLONG, XML_DT_DECIMAL, A, C, Space::Decimal,
     "0", "4294967295", XML_DT_NONE},
    {XML_DT_UNSIGNEDSHORT, "unsignedShort", XML_DT_UNSIGNEDINT, XML_DT_DECIMAL, A, C,
     Space::Decimal, "0", "65535", XML_DT_NONE},
    {XML_DT_UNSIGNEDBYTE, "unsignedByte", XML_DT_UNSIGNEDSHORT, XML_DT_DECIMAL, A, C,
     Space::Decimal, "0", "255", XML_DT_NONE},
    {XML_DT_POSITIVEINTEGER, "positiveInteger", XML_DT_NONNEGATIVEINTEGER, XML_DT_DECIMAL, A, C,
     Space::Decimal, "1", nullptr, XML_DT_NONE},
};
// Both lookups by id check against this count. A new row in kInfo needs a matching T entry in
// kTypes, because the two arrays share their index.
constexpr std::size_t kCount = sizeof(kInfo) / sizeof(kInfo[0]);

// Built-in types never change and are never freed: constant-initialised,
// so no constructor runs at start-up.
_xmlDatatype kTypes[kCount] = {
#define T(i) \
    { &kInfo[i], nullptr, -1 }
    T(0),  T(1),  T(2),  T(3),  T(4),  T(5),  T(6),  T(7),  T(8),  T(9),  T(10), T(11),
    T(12), T(13), T(14), T(15), T(16), T(17), T(18), T(19), T(20), T(21), T(22), T(23),
    T(24), T(25), T(26), T(27), T(28), T(29), T(30), T(31), T(32), T(33), T(34), T(35),
    T(36), T(37), T(38), T(39), T(40), T(41), T(42), T(43), T(44), T(45), T(46),
#undef T
};
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == kCount);

}  // namespace

// The id is turned into an index by subtraction, so the rows must stay in enum order with no gaps.
// An id with no row, such as XML_DT_NONE, gives null rather than a neighbouring row.
const BuiltinInfo *builtinInfo(xmlDatatypeBuiltin id) {
    int i = static_cast<int>(id) - XML_DT_ANY_SIMPLE_TYPE;
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (i < 0 || static_cast<std::size_t>(i) >= kCount) return nullptr;
    return &kInfo[i];
}

// Returns a shared static object, so two calls with the same id give the same pointer. Callers
// rely on the null for XML_DT_NONE: baseOf uses it to say that a type has no base, and listItemOf
// to say that it has no item type.
xmlDatatypePtr builtinType(xmlDatatypeBuiltin id) {
    int i = static_cast<int>(id) - XML_DT_ANY_SIMPLE_TYPE;
    if (i < 0 || static_cast<std::size_t>(i) >= kCount) return nullptr;
    return &kTypes[i];
}

// A linear scan for an exact, case-sensitive match on the bare name: "int" is found, while "Int"
// and "xs:int" give null.
xmlDatatypePtr lookupBuiltin(std::string_view name) {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (name == kInfo[i].name) return &kTypes[i];
    }
    return nullptr;
}

// The type must not be null, and one with a null info must have a derived record, as that is read
// without a test. The other accessors here need the same.
xmlDatatypeVariety varietyOf(xmlDatatypePtr t) {
    return t->info != nullptr ? t->info->variety : t->derived->variety;
}

// Climbs to the nearest built-in ancestor, so a restriction of a restriction of xs:short gives
// XML_DT_SHORT, not its primitive type decimal. A chain that ends in a derived type without a base
// gives XML_DT_NONE.
xmlDatatypeBuiltin builtinIdOf(xmlDatatypePtr t) {
    while (t->info == nullptr) {
        if (t->derived->base == nullptr) return XML_DT_NONE;
        t = t->derived->base;
    }
    return t->info->id;
}

// A derived type with no recorded base is reported as based on anySimpleType, so a caller that
// climbs with this function still reaches the root. The root itself has XML_DT_NONE as its base,
// which comes back as null and ends the climb.
xmlDatatypePtr baseOf(xmlDatatypePtr t) {
    if (t->info != nullptr) return builtinType(t->info->base);
    if (t->derived->base != nullptr) return t->derived->base;
    return builtinType(XML_DT_ANY_SIMPLE_TYPE);
}

// Variety is settled first because lists and unions do not take their value space from a built-in
// ancestor: a derived list may have no base at all, yet its space is still List.
Space spaceOf(xmlDatatypePtr t) {
    switch (varietyOf(t)) {
        case XML_DATATYPE_LIST:
            return Space::List;
        case XML_DATATYPE_UNION:
        case XML_DATATYPE_ANY:
            return Space::None;
        default:
            break;
    }
    // What remains is atomic, and restriction does not change the value space. A type derived from
    // xs:byte therefore finds the byte row and gets Space::Decimal.
    xmlDatatypeBuiltin id = builtinIdOf(t);
    const BuiltinInfo *info = builtinInfo(id);
    // A null row means that the base chain ended without a built-in type.
    return info == nullptr ? Space::None : info->space;
}

// Nothing is inherited here: a derived type's record must already hold its effective mode.
xmlDatatypeWhitespace whitespaceOf(xmlDatatypePtr t) {
    return t->info != nullptr ? t->info->ws : t->derived->ws;
}

// A restriction of a list need not repeat the item type, so the search climbs to the first record
// that names one. A built-in type ends it: NMTOKENS gives NMTOKEN, and an atomic type gives null
// because its item is XML_DT_NONE.
xmlDatatypePtr listItemOf(xmlDatatypePtr t) {
    for (;;) {
        if (t->info != nullptr) return builtinType(t->info->item);
        if (t->derived->item != nullptr) return t->derived->item;
        if (t->derived->base == nullptr) return nullptr;
        t = t->derived->base;
    }
}

// The nearest non-empty member list on the base chain wins, so a restricted union shows the
// members of the union it restricts. The result points into that type's own record and is usable
// only while that type lives. No built-in row is a union, so reaching one gives null.
const core::Vector<xmlDatatypePtr> *unionMembersOf(xmlDatatypePtr t) {
    while (t->info == nullptr) {
        if (!t->derived->members.empty()) return &t->derived->members;
        if (t->derived->base == nullptr) return nullptr;
        t = t->derived->base;
    }
    return nullptr;
}

// The text belongs to the type and must not be freed. It lasts as long as the type does, except
// for the fixed "(anonymous)" text, which is static.
const char *typeName(xmlDatatypePtr t) {
    if (t->info != nullptr) return t->info->name;
    if (!t->derived->name.empty()) return core::cc(t->derived->name.c_str());
    return "(anonymous)";
}

// Tells whether applyWhitespace would give back the same text, without building it. Preserve mode
// falls through to true.
bool whitespaceUnchanged(std::string_view s, xmlDatatypeWhitespace ws) {
    if (ws == XML_DATATYPE_WS_REPLACE) {
        for (char c : s)
            if (c == '\t' || c == '\n' || c == '\r') return false;
    } else if (ws == XML_DATATYPE_WS_COLLAPSE) {
        // This test also protects the loop below. Once the last character is known not to be a
        // space, a space at i always has a character after it, so reading s[i + 1] stays inside
        // the view.
        if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || (s[i] == ' ' && s[i + 1] == ' '))
                return false;
    }
    return true;
}

// The result is never longer than the input, so the one reserve is enough.
core::XString applyWhitespace(std::string_view s, xmlDatatypeWhitespace ws) {
    core::XString out;
    out.reserve(s.size());
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Most values need no change: one scan, then a plain copy.
    bool unchanged = whitespaceUnchanged(s, ws);
    if (ws == XML_DATATYPE_WS_PRESERVE || unchanged) {
        out.assign(reinterpret_cast<const xmlChar *>(s.data()), s.size());
    } else if (ws == XML_DATATYPE_WS_REPLACE) {
        // Each tab, line feed or carriage return becomes one space, so the length stays the same
        // and runs are kept.
        for (char c : s) out.push_back(static_cast<xmlChar>(space(c) ? ' ' : c));
    } else {
        // A run of whitespace is remembered here and written as one space only when another
        // character follows. For "  a \t b " the leading run is dropped because out is still
        // empty, the middle run becomes one space, and the last run is never written, which leaves
        // "a b".
        bool pending = false;
        for (char c : s) {
            if (space(c)) {
                pending = !out.empty();
                continue;
            }
            if (pending) out.push_back(' ');
            pending = false;
            out.push_back(static_cast<xmlChar>(c));
        }
    }
    return out;
}

// The copy comes from libxml2's allocator, so it is released with xmlFree. It is null when that
// allocation fails.
char *dupMessage(const core::String &s) {
    return reinterpret_cast<char *>(xmlCharStrdup(s.c_str()));
}

}  // namespace tessel::datatypes
