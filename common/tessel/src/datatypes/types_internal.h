// tessel datatypes: the objects behind the public type and value handles,
// and the helpers the module's files share.
#ifndef TESSEL_DATATYPES_TYPES_INTERNAL_H
#define TESSEL_DATATYPES_TYPES_INTERNAL_H

#include <tessel/xmlregexp.h>
#include <tessel/xmlschemastypes.h>

#include <cstdint>

#include "core/alloc.h"
#include "datatypes/datetime.h"
#include "datatypes/decimal.h"

namespace tessel::datatypes {

// What a value holds, by primitive.
enum class Space : std::uint8_t {
    None,  // anySimpleType, anyAtomicType, untypedAtomic: the text itself
    String,
    Boolean,
    Decimal,
    Float,
    Double,
    Duration,
    Date,
    HexBinary,
    Base64Binary,
    AnyURI,
    QName,
    Notation,
    List
};

enum FacetBit : unsigned {
    kLength = 1u << 0,
    kMinLength = 1u << 1,
    kMaxLength = 1u << 2,
    kPattern = 1u << 3,
    kEnumeration = 1u << 4,
    kWhiteSpace = 1u << 5,
    kMaxInclusive = 1u << 6,
    kMaxExclusive = 1u << 7,
    kMinInclusive = 1u << 8,
    kMinExclusive = 1u << 9,
    kTotalDigits = 1u << 10,
    kFractionDigits = 1u << 11
};

// Built-in types' constant description.
struct BuiltinInfo {
    xmlDatatypeBuiltin id;
    const char *name;
    xmlDatatypeBuiltin base;
    xmlDatatypeBuiltin primitive;  // XML_DT_NONE for the roots and lists
    xmlDatatypeVariety variety;
    xmlDatatypeWhitespace ws;
    Space space;
    const char *minInclusive;  // integer types' range, else null
    const char *maxInclusive;
    xmlDatatypeBuiltin item;  // built-in lists
};

struct Derived;

}  // namespace tessel::datatypes

struct _xmlDatatype {
    const tessel::datatypes::BuiltinInfo *info;  // built-in types only
    tessel::datatypes::Derived *derived;         // derived types only
    int refs;                                    // -1 for built-in types
};

struct _xmlDatatypeValue {
    xmlDatatypePtr type = nullptr;  // holds a reference
    tessel::datatypes::Space space = tessel::datatypes::Space::None;
    tessel::core::XString lexical;  // after white-space handling
    bool boolean = false;
    double number = 0;  // float and double
    tessel::datatypes::Decimal decimal;
    tessel::datatypes::DateTime date;
    tessel::datatypes::Duration duration;
    tessel::core::Vector<unsigned char> bytes;
    tessel::core::XString ns, local;  // QName, NOTATION
    tessel::core::Vector<_xmlDatatypeValue *> items;

    _xmlDatatypeValue() = default;
    _xmlDatatypeValue(const _xmlDatatypeValue &) = delete;
    _xmlDatatypeValue &operator=(const _xmlDatatypeValue &) = delete;
    ~_xmlDatatypeValue();
};

namespace tessel::datatypes {

using ValueHolder = std::unique_ptr<_xmlDatatypeValue, core::ObjectDeleter>;

struct RegexpDeleter {
    void operator()(xmlRegexpPtr r) const noexcept { xmlRegFreeRegexp(r); }
};
using RegexpHolder = std::unique_ptr<xmlRegexp, RegexpDeleter>;

// One restriction step's own facets (those of the base are on the base).
struct Derived {
    core::XString name;
    xmlDatatypePtr base = nullptr;         // restriction: the base (a reference)
    xmlDatatypePtr item = nullptr;         // list: the item type (a reference)
    core::Vector<xmlDatatypePtr> members;  // union (references)
    xmlDatatypeVariety variety = XML_DATATYPE_ATOMIC;
    xmlDatatypeWhitespace ws = XML_DATATYPE_WS_COLLAPSE;
    unsigned set = 0;    // FacetBits given on this step
    unsigned fixed = 0;  // FacetBits fixed on this step
    std::int64_t length = 0, minLength = 0, maxLength = 0;
    std::int64_t totalDigits = 0, fractionDigits = 0;
    ValueHolder minInclusive, minExclusive, maxInclusive, maxExclusive;
    core::Vector<RegexpHolder> patterns;  // alternatives
    core::Vector<core::XString> patternText;
    core::Vector<ValueHolder> enumeration;
    core::Vector<core::XString> enumerationText;
    // The lexical text of the other facets, for xmlDatatypeGetFacet.
    core::XString text[12];
};

const BuiltinInfo *builtinInfo(xmlDatatypeBuiltin id);
xmlDatatypePtr builtinType(xmlDatatypeBuiltin id);

// Accessors valid for every type.
xmlDatatypeVariety varietyOf(xmlDatatypePtr t);
xmlDatatypeBuiltin builtinIdOf(xmlDatatypePtr t);  // nearest built-in by restriction
xmlDatatypePtr baseOf(xmlDatatypePtr t);
Space spaceOf(xmlDatatypePtr t);  // of the primitive; List for lists, None for unions
xmlDatatypeWhitespace whitespaceOf(xmlDatatypePtr t);
xmlDatatypePtr listItemOf(xmlDatatypePtr t);  // lists, through restrictions
const core::Vector<xmlDatatypePtr> *unionMembersOf(xmlDatatypePtr t);
const char *typeName(xmlDatatypePtr t);  // for messages; "(anonymous)" when none

// Applies white-space handling.
core::XString applyWhitespace(std::string_view s, xmlDatatypeWhitespace ws);
// Whether applying ws would leave s as it is.
bool whitespaceUnchanged(std::string_view s, xmlDatatypeWhitespace ws);

// Why a value was refused, for messages.
struct Failure {
    int code = 0;
    core::String message;
};

// Validates an already white-space-handled text; 0 valid, 1 not (fail
// filled), throws std::bad_alloc. `out` receives the value when not null.
int validateText(xmlDatatypePtr t, std::string_view text, const xmlDatatypeContext *ctx,
                 ValueHolder *out, Failure &fail);

// The primitive lexical mapping: parses text into v for the space of the
// built-in id (v->space set). False when the text is not in the lexical space.
bool parsePrimitive(xmlDatatypeBuiltin id, Space space, std::string_view text,
                    const xmlDatatypeContext *ctx, _xmlDatatypeValue &v);

// Order and equality of two values of atomic or list types.
int compareValues(const _xmlDatatypeValue &a, const _xmlDatatypeValue &b);
bool valuesEqual(const _xmlDatatypeValue &a, const _xmlDatatypeValue &b);
core::String canonicalOf(const _xmlDatatypeValue &v);

// The length a length facet measures for the value.
std::int64_t valueLength(const _xmlDatatypeValue &v);

char *dupMessage(const core::String &s);

xmlDatatypePtr lookupBuiltin(std::string_view name);
// Derivations; null with fail filled when refused. Throw std::bad_alloc.
xmlDatatypePtr restrictType(xmlDatatypePtr base, const xmlChar *name,
                            const xmlDatatypeFacet *facets, int n, const xmlDatatypeContext *ns,
                            Failure &fail);
xmlDatatypePtr listType(xmlDatatypePtr item, const xmlChar *name, Failure &fail);
xmlDatatypePtr unionType(xmlDatatypePtr const *members, int n, const xmlChar *name, Failure &fail);
const xmlChar *facetText(xmlDatatypePtr t, std::string_view name, int index, int *fixed);
bool facetApplies(xmlDatatypePtr t, std::string_view name);

}  // namespace tessel::datatypes

#endif
