// tessel: the simple types of XML Schema (the built-in datatypes, and types
// derived from them by restriction, list and union), validation of lexical
// values into values, and comparison of values; shared by RELAX NG and XML
// Schema.
#ifndef TESSEL_XMLSCHEMASTYPES_H
#define TESSEL_XMLSCHEMASTYPES_H

#include <tessel/error.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// Datatype module codes (range 1350-1399), in the XML_FROM_DATATYPE domain.
enum {
    XML_DATATYPE_INVALID_VALUE = 1350,  // not in the lexical space of the type
    XML_DATATYPE_FACET_VALUE = 1351,    // in the lexical space but refused by a facet
    XML_DATATYPE_BAD_FACET = 1352,      // a facet that does not apply, or a bad facet value
    XML_DATATYPE_FACET_CONFLICT = 1353  // facets that contradict each other or the base type
};

// The namespace of the built-in types.
#define XML_DATATYPE_NS ((const xmlChar *)"http://www.w3.org/2001/XMLSchema")

// A simple type. Built-in types are static; derived types are counted
// references (a derived type keeps its base, item and member types alive).
typedef struct _xmlDatatype xmlDatatype;
typedef xmlDatatype *xmlDatatypePtr;
// A value of a simple type (a number, a date, a string, a list of values...).
typedef struct _xmlDatatypeValue xmlDatatypeValue;
typedef xmlDatatypeValue *xmlDatatypeValuePtr;

// The built-in types, and the nearest built-in ancestor of a derived type.
typedef enum {
    XML_DT_NONE = 0,  // a list or union type made by the user
    XML_DT_ANY_SIMPLE_TYPE,
    XML_DT_ANY_ATOMIC_TYPE,
    XML_DT_UNTYPED_ATOMIC,
    XML_DT_STRING,
    XML_DT_BOOLEAN,
    XML_DT_DECIMAL,
    XML_DT_FLOAT,
    XML_DT_DOUBLE,
    XML_DT_DURATION,
    XML_DT_DATETIME,
    XML_DT_TIME,
    XML_DT_DATE,
    XML_DT_GYEARMONTH,
    XML_DT_GYEAR,
    XML_DT_GMONTHDAY,
    XML_DT_GDAY,
    XML_DT_GMONTH,
    XML_DT_HEXBINARY,
    XML_DT_BASE64BINARY,
    XML_DT_ANYURI,
    XML_DT_QNAME,
    XML_DT_NOTATION,
    XML_DT_NORMALIZEDSTRING,
    XML_DT_TOKEN,
    XML_DT_LANGUAGE,
    XML_DT_NMTOKEN,
    XML_DT_NMTOKENS,
    XML_DT_NAME,
    XML_DT_NCNAME,
    XML_DT_ID,
    XML_DT_IDREF,
    XML_DT_IDREFS,
    XML_DT_ENTITY,
    XML_DT_ENTITIES,
    XML_DT_INTEGER,
    XML_DT_NONPOSITIVEINTEGER,
    XML_DT_NEGATIVEINTEGER,
    XML_DT_LONG,
    XML_DT_INT,
    XML_DT_SHORT,
    XML_DT_BYTE,
    XML_DT_NONNEGATIVEINTEGER,
    XML_DT_UNSIGNEDLONG,
    XML_DT_UNSIGNEDINT,
    XML_DT_UNSIGNEDSHORT,
    XML_DT_UNSIGNEDBYTE,
    XML_DT_POSITIVEINTEGER
} xmlDatatypeBuiltin;

// The variety of a type.
typedef enum {
    XML_DATATYPE_ATOMIC = 1,
    XML_DATATYPE_LIST = 2,
    XML_DATATYPE_UNION = 3,
    XML_DATATYPE_ANY = 4  // anySimpleType, the root
} xmlDatatypeVariety;

// White-space handling applied to a lexical value before it is checked.
typedef enum {
    XML_DATATYPE_WS_PRESERVE = 0,
    XML_DATATYPE_WS_REPLACE = 1,
    XML_DATATYPE_WS_COLLAPSE = 2
} xmlDatatypeWhitespace;

// The outcome of comparing two values.
enum {
    XML_DATATYPE_LESS = -1,
    XML_DATATYPE_EQUAL = 0,
    XML_DATATYPE_GREATER = 1,
    XML_DATATYPE_INDETERMINATE = 2,  // ordered types whose order leaves this pair open
    XML_DATATYPE_INCOMPARABLE = 3,   // different value spaces, or an unordered type
    XML_DATATYPE_COMPARE_ERROR = -2  // a null argument
};

// What validation may ask of its caller. Any member may be null.
typedef struct _xmlDatatypeContext {
    // The namespace URI bound to prefix (null or "" for the default
    // namespace), or null when the prefix is not bound. For QName and NOTATION.
    const xmlChar *(*resolveNamespace)(void *data, const xmlChar *prefix);
    // 1 when an unparsed entity of this name is declared, else 0. For ENTITY
    // and ENTITIES; when null, those are checked only as names.
    int (*isUnparsedEntity)(void *data, const xmlChar *name);
    // 1 when a notation (namespace, local name) is declared, else 0. For
    // NOTATION; when null, only the name and its prefix are checked.
    int (*isNotation)(void *data, const xmlChar *ns, const xmlChar *local);
    void *data;  // passed to every callback
} xmlDatatypeContext;

// One constraining facet for xmlDatatypeRestrict: its name ("length",
// "minLength", "maxLength", "pattern", "enumeration", "whiteSpace",
// "maxInclusive", "maxExclusive", "minInclusive", "minExclusive",
// "totalDigits", "fractionDigits") and lexical value. fixed != 0 forbids
// types derived further from changing it.
typedef struct _xmlDatatypeFacet {
    const xmlChar *name;
    const xmlChar *value;
    int fixed;
} xmlDatatypeFacet;

// ---- types -------------------------------------------------------------

// The built-in type with this local name in the XML Schema namespace
// ("decimal", "NMTOKENS", "anySimpleType", ...), or null when there is none.
// The result is static: never freed (xmlDatatypeFree ignores it).
xmlDatatypePtr xmlDatatypeGetBuiltin(const xmlChar *localName);

// As xmlDatatypeGetBuiltin, and null unless ns is XML_DATATYPE_NS.
xmlDatatypePtr xmlDatatypeGetBuiltinNs(const xmlChar *localName, const xmlChar *ns);

// The built-in type for an id, or null for XML_DT_NONE or an unknown id.
xmlDatatypePtr xmlDatatypeBuiltinType(xmlDatatypeBuiltin id);

// A new type derived from base by restriction with nFacets facets (nFacets
// may be 0; facets may then be null). Several pattern facets in one call
// are alternatives (a value must match one); several enumeration facets
// make one set. Facet values that are values of the type (enumeration,
// bounds) are read with nsCtx (may be null) for QName and NOTATION. The
// facets are checked against each other and the base's facets. `name` (may be
// null) is copied and used in messages. Returns the new type (free with
// xmlDatatypeFree), or null; then *message (when not null) receives a new
// string freed with xmlFree saying why, and *code (when not null) the code
// (XML_DATATYPE_BAD_FACET, XML_DATATYPE_FACET_CONFLICT, XML_ERR_NO_MEMORY,
// XML_ERR_ARGUMENT).
xmlDatatypePtr xmlDatatypeRestrict(xmlDatatypePtr base, const xmlChar *name,
                                   const xmlDatatypeFacet *facets, int nFacets,
                                   const xmlDatatypeContext *nsCtx, char **message, int *code);

// A new list type of itemType (an atomic or union type that is not a list).
// Returns null on a bad argument or out of memory, with *message as above.
xmlDatatypePtr xmlDatatypeNewList(xmlDatatypePtr itemType, const xmlChar *name, char **message);

// A new union of nMembers member types (at least one). A lexical value
// belongs to the first member that accepts it. Null on a bad argument or out
// of memory, with *message as above.
xmlDatatypePtr xmlDatatypeNewUnion(xmlDatatypePtr const *members, int nMembers, const xmlChar *name,
                                   char **message);

// Adds a reference to a derived type (returns it); built-in types are
// returned unchanged. Null is allowed.
xmlDatatypePtr xmlDatatypeRef(xmlDatatypePtr type);

// Drops a reference to a derived type, freeing it with the last one. Null and
// built-in types are ignored.
void xmlDatatypeFree(xmlDatatypePtr type);

// The type's name (the built-in local name, or the name given when it was
// derived, which may be null). Owned by the type.
const xmlChar *xmlDatatypeName(xmlDatatypePtr type);

// The type's variety, or 0 on a null argument.
xmlDatatypeVariety xmlDatatypeGetVariety(xmlDatatypePtr type);

// The nearest built-in type the type is or derives from by restriction
// (XML_DT_NONE for user list and union types and on a null argument).
xmlDatatypeBuiltin xmlDatatypeGetBuiltinId(xmlDatatypePtr type);

// The primitive type of an atomic type (e.g. decimal for byte), or null for
// lists, unions and anySimpleType. Not a new reference.
xmlDatatypePtr xmlDatatypePrimitive(xmlDatatypePtr type);

// The base type (null for anySimpleType), the item type of a list (null
// otherwise), the i-th member of a union (null when out of range). Not new
// references.
xmlDatatypePtr xmlDatatypeBase(xmlDatatypePtr type);
// The item type of a list type, or null.
xmlDatatypePtr xmlDatatypeItemType(xmlDatatypePtr type);
// Member index (from 0) of a union type, or null when out of range or not a union.
xmlDatatypePtr xmlDatatypeMember(xmlDatatypePtr type, int index);
// The number of members of a union type (0 for other types).
int xmlDatatypeMemberCount(xmlDatatypePtr type);

// 1 when type is base or derives from it by restriction (a list or union
// does not derive from its item or member types), 0 when not, -1 on a null
// argument.
int xmlDatatypeDerivesFrom(xmlDatatypePtr type, xmlDatatypePtr base);

// The white-space handling values of this type get.
xmlDatatypeWhitespace xmlDatatypeGetWhitespace(xmlDatatypePtr type);

// 1 when the facet `name` may restrict this type (RELAX NG's check that the
// datatype library allows a param), 0 when not or on a null argument.
int xmlDatatypeFacetApplies(xmlDatatypePtr type, const xmlChar *name);

// The lexical value of the facet `name` in force on this type (set on it or
// inherited), or null. For enumeration and pattern, index picks the value
// (0, 1, ... of the nearest type that sets them); otherwise index must be 0.
// *fixed (when not null) receives 1 when the facet is fixed. Owned by the type.
const xmlChar *xmlDatatypeGetFacet(xmlDatatypePtr type, const xmlChar *name, int index, int *fixed);

// ---- values --------------------------------------------------------------

// Validates a lexical value: white space is handled as the type says, then
// the lexical form, then every facet. Returns 0 when valid, 1 when not, -1 on
// a bad argument or out of memory. When value is not null and the lexical
// value is valid, *value receives the value (free with xmlDatatypeFreeValue);
// else *value is set to null. When message is not null and the value is not
// valid, *message receives a new string freed with xmlFree ("'12,50' is not
// a valid value of the atomic type 'decimal'"; facet failures name the facet
// and its value), and *code (when not null) the code.
int xmlDatatypeValidate(xmlDatatypePtr type, const xmlChar *lexical, const xmlDatatypeContext *ctx,
                        xmlDatatypeValuePtr *value, char **message, int *code);

// Frees a value; null is allowed.
void xmlDatatypeFreeValue(xmlDatatypeValuePtr value);

// A copy of a value, or null on a null argument or out of memory.
xmlDatatypeValuePtr xmlDatatypeCopyValue(const xmlDatatypeValue *value);

// The type a value was validated against (for a union, the member that took
// it). Not a new reference; valid while the value lives.
xmlDatatypePtr xmlDatatypeValueType(const xmlDatatypeValue *value);

// Compares two values in the order of their primitive's value space:
// XML_DATATYPE_LESS, EQUAL, GREATER, INDETERMINATE (e.g. a dateTime with and
// one without a time zone, or P1M and P30D), or INCOMPARABLE (different
// primitives, or a type without order where the values differ).
int xmlDatatypeCompareValues(const xmlDatatypeValue *a, const xmlDatatypeValue *b);

// 1 when the two values are equal in the value space (values of types
// derived from one primitive compare across types; lists item by item; NaN
// equals nothing; 0 and -0 are equal), 0 otherwise or on a null argument.
// For enumeration, fixed and default values and identity-constraint keys.
int xmlDatatypeValuesEqual(const xmlDatatypeValue *a, const xmlDatatypeValue *b);

// The canonical lexical form of a value as a new string freed with xmlFree,
// or null on a null argument or out of memory.
xmlChar *xmlDatatypeCanonical(const xmlDatatypeValue *value);

// The value after white-space handling, as validated (owned by the value).
const xmlChar *xmlDatatypeValueLexical(const xmlDatatypeValue *value);

// The number of items of a list value, or -1 for other values.
int xmlDatatypeValueListLength(const xmlDatatypeValue *value);

// The i-th item of a list value, or null. Owned by the list value.
const xmlDatatypeValue *xmlDatatypeValueListItem(const xmlDatatypeValue *value, int index);

#ifdef __cplusplus
}
#endif
#endif
