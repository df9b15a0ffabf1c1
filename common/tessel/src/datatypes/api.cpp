// tessel datatypes: the public interface: looking types up, deriving them,
// validating text into values, comparing and printing values.
#include <tessel/xmlschemastypes.h>

#include <cstring>
#include <new>

#include "core/utf8.h"
#include "datatypes/types_internal.h"

using namespace tessel;
using namespace tessel::datatypes;

// Offers the datatype engine as a C interface: calls check their arguments, hand the work to
// internal helpers, and report failure through return values, with optional messages and codes
// from the calls that derive or validate. Types are shared by reference count. A value owns its
// list items and holds one count on its type, both given up in this destructor, so freeing the
// last value can also free its type. The usual path is to look up a built-in type, perhaps derive
// from it, validate text into a value, then compare, print and free that value.
_xmlDatatypeValue::~_xmlDatatypeValue() {
    for (_xmlDatatypeValue *item : items) core::deleteObject(item);
    xmlDatatypeFree(type);
}

namespace {

// Either output may be null. The code is stored before the text is copied, so if that copy runs
// out of memory the caller still gets the code, with a null message.
void setMessage(char **message, int *code, const Failure &fail) {
    if (code != nullptr) *code = fail.code;
    if (message == nullptr) return;
    try {
        *message = dupMessage(fail.message);
    } catch (const std::bad_alloc &) {
        *message = nullptr;
    }
}

// Leaves the message null because building one would need the memory that just ran out.
void setOom(char **message, int *code) {
    if (code != nullptr) *code = XML_ERR_NO_MEMORY;
    if (message != nullptr) *message = nullptr;
}

// Makes a deep copy: list items are copied recursively, while the type is shared by taking another
// count, which the copy's destructor gives back.
_xmlDatatypeValue *copyOf(const _xmlDatatypeValue &v) {
    ValueHolder c(core::newObject<_xmlDatatypeValue>());
    c->type = xmlDatatypeRef(v.type);
    c->space = v.space;
    c->lexical = v.lexical;
    c->boolean = v.boolean;
    c->number = v.number;
    c->decimal = v.decimal;
    c->date = v.date;
    c->duration = v.duration;
    c->bytes = v.bytes;
    c->ns = v.ns;
    c->local = v.local;
    c->items.reserve(v.items.size());
    for (const _xmlDatatypeValue *item : v.items) {
        ValueHolder ic(copyOf(*item));
        // The item's holder lets go only after the list has the pointer, so each item has an owner
        // at every step if an allocation throws.
        c->items.push_back(ic.get());
        ic.release();
    }
    return c.release();
}

}  // namespace

extern "C" {

xmlDatatypePtr xmlDatatypeGetBuiltin(const xmlChar *localName) {
    if (localName == nullptr) return nullptr;
    return lookupBuiltin(core::view(localName));
}

xmlDatatypePtr xmlDatatypeGetBuiltinNs(const xmlChar *localName, const xmlChar *ns) {
    // A null namespace is refused before strcmp can read it; only names in XML_DATATYPE_NS are
    // looked up.
    if (ns == nullptr || std::strcmp(core::cc(ns), core::cc(XML_DATATYPE_NS)) != 0) return nullptr;
    return xmlDatatypeGetBuiltin(localName);
}

xmlDatatypePtr xmlDatatypeBuiltinType(xmlDatatypeBuiltin id) {
    return builtinType(id);
}

// Returns the derived type, or null with the reason in message and code. On success code is left
// as it was, so read it only after a null result.
xmlDatatypePtr xmlDatatypeRestrict(xmlDatatypePtr base, const xmlChar *name,
                                   const xmlDatatypeFacet *facets, int nFacets,
                                   const xmlDatatypeContext *nsCtx, char **message, int *code) {
    if (message != nullptr) *message = nullptr;
    if (base == nullptr || nFacets < 0 || (nFacets > 0 && facets == nullptr)) {
        setMessage(message, code, Failure{XML_ERR_ARGUMENT, "bad arguments to a restriction"});
        return nullptr;
    }
    try {
        Failure fail;
        xmlDatatypePtr t = restrictType(base, name, facets, nFacets, nsCtx, fail);
        if (t == nullptr) setMessage(message, code, fail);
        return t;
    } catch (const std::bad_alloc &) {
        setOom(message, code);
        return nullptr;
    }
}

xmlDatatypePtr xmlDatatypeNewList(xmlDatatypePtr itemType, const xmlChar *name, char **message) {
    if (message != nullptr) *message = nullptr;
    // A null item type gives null without a message, so a null message does not mean success.
    // Running out of memory looks the same here.
    if (itemType == nullptr) return nullptr;
    try {
        Failure fail;
        xmlDatatypePtr t = listType(itemType, name, fail);
        if (t == nullptr) setMessage(message, nullptr, fail);
        return t;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

xmlDatatypePtr xmlDatatypeNewUnion(xmlDatatypePtr const *members, int nMembers, const xmlChar *name,
                                   char **message) {
    if (message != nullptr) *message = nullptr;
    // A union needs at least one member; as with lists, bad arguments are reported by the null
    // result alone.
    if (members == nullptr || nMembers < 1) return nullptr;
    try {
        Failure fail;
        xmlDatatypePtr t = unionType(members, nMembers, name, fail);
        if (t == nullptr) setMessage(message, nullptr, fail);
        return t;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Adds a count only when the type already has a positive one; other types come back unchanged.
// Pair each call with xmlDatatypeFree.
xmlDatatypePtr xmlDatatypeRef(xmlDatatypePtr type) {
    if (type != nullptr && type->refs > 0) ++type->refs;
    return type;
}

void xmlDatatypeFree(xmlDatatypePtr type) {
    // A negative count marks a type that is not counted, so freeing it does nothing. Null is
    // accepted too, which lets the calls below pass an absent base or item.
    if (type == nullptr || type->refs < 0) return;
    // Only the last holder goes further: with a count of 2, the first call leaves 1 and returns,
    // and the second reaches 0 and destroys the type.
    if (--type->refs > 0) return;
    Derived *d = type->derived;
    // A derived type gives up its counts on the types it was built from, which may destroy them in
    // turn. This must come before d is deleted, since the pointers are read from it.
    xmlDatatypeFree(d->base);
    xmlDatatypeFree(d->item);
    for (xmlDatatypePtr m : d->members) xmlDatatypeFree(m);
    core::deleteObject(d);
    core::deleteObject(type);
}

// Returns null for a derived type without a name. A derived type's name points into the type
// itself, so it must not be used after the type is freed.
const xmlChar *xmlDatatypeName(xmlDatatypePtr type) {
    if (type == nullptr) return nullptr;
    if (type->info != nullptr) return core::xc(type->info->name);
    return type->derived->name.empty() ? nullptr : type->derived->name.c_str();
}

xmlDatatypeVariety xmlDatatypeGetVariety(xmlDatatypePtr type) {
    return type == nullptr ? static_cast<xmlDatatypeVariety>(0) : varietyOf(type);
}

xmlDatatypeBuiltin xmlDatatypeGetBuiltinId(xmlDatatypePtr type) {
    return type == nullptr ? XML_DT_NONE : builtinIdOf(type);
}

xmlDatatypePtr xmlDatatypePrimitive(xmlDatatypePtr type) {
    // Lists and unions have no single primitive type, so they give null.
    if (type == nullptr || varietyOf(type) != XML_DATATYPE_ATOMIC) return nullptr;
    // For an atomic type the built-in id leads to a table entry, and that entry names the
    // primitive.
    const BuiltinInfo *info = builtinInfo(builtinIdOf(type));
    return info == nullptr ? nullptr : builtinType(info->primitive);
}

xmlDatatypePtr xmlDatatypeBase(xmlDatatypePtr type) {
    return type == nullptr ? nullptr : baseOf(type);
}

xmlDatatypePtr xmlDatatypeItemType(xmlDatatypePtr type) {
    return type == nullptr ? nullptr : listItemOf(type);
}

int xmlDatatypeMemberCount(xmlDatatypePtr type) {
    if (type == nullptr) return 0;
    const auto *m = unionMembersOf(type);
    // A type that is not a union has no member vector and counts as 0.
    return m == nullptr ? 0 : static_cast<int>(m->size());
}

xmlDatatypePtr xmlDatatypeMember(xmlDatatypePtr type, int index) {
    if (type == nullptr || index < 0) return nullptr;
    const auto *m = unionMembersOf(type);
    // The index is zero-based: with 3 members, 0 to 2 are valid and 3 gives null.
    if (m == nullptr || static_cast<std::size_t>(index) >= m->size()) return nullptr;
    return (*m)[static_cast<std::size_t>(index)];
}

// Walks the base chain by pointer identity. A type counts as derived from itself, and a null
// argument gives -1, so test for 1 instead of nonzero.
int xmlDatatypeDerivesFrom(xmlDatatypePtr type, xmlDatatypePtr base) {
    if (type == nullptr || base == nullptr) return -1;
    for (xmlDatatypePtr t = type; t != nullptr; t = baseOf(t)) {
        if (t == base) return 1;
    }
    return 0;
}

xmlDatatypeWhitespace xmlDatatypeGetWhitespace(xmlDatatypePtr type) {
    return type == nullptr ? XML_DATATYPE_WS_PRESERVE : whitespaceOf(type);
}

int xmlDatatypeFacetApplies(xmlDatatypePtr type, const xmlChar *name) {
    if (type == nullptr || name == nullptr) return 0;
    return facetApplies(type, core::view(name)) ? 1 : 0;
}

const xmlChar *xmlDatatypeGetFacet(xmlDatatypePtr type, const xmlChar *name, int index,
                                   int *fixed) {
    // Cleared first so that the early return for null arguments also leaves a defined value.
    if (fixed != nullptr) *fixed = 0;
    if (type == nullptr || name == nullptr) return nullptr;
    return facetText(type, core::view(name), index, fixed);
}

// Returns 0 for valid text, 1 for invalid text and -1 for bad arguments or lack of memory. Passing
// a null value only checks the text. On success the caller owns the value and frees it with
// xmlDatatypeFreeValue.
int xmlDatatypeValidate(xmlDatatypePtr type, const xmlChar *lexical, const xmlDatatypeContext *ctx,
                        xmlDatatypeValuePtr *value, char **message, int *code) {
    if (value != nullptr) *value = nullptr;
    if (message != nullptr) *message = nullptr;
    if (type == nullptr || lexical == nullptr) {
        if (code != nullptr) *code = XML_ERR_ARGUMENT;
        return -1;
    }
    std::size_t len = std::strlen(core::cc(lexical));
    // Bad encoding is rejected before white space is handled, so the later steps see only
    // well-formed UTF-8. It counts as an invalid value, not as a call error.
    if (core::utf8ValidPrefix(lexical, len) != len) {
        setMessage(message, code,
                   Failure{XML_DATATYPE_INVALID_VALUE, "the value is not well-formed UTF-8"});
        return 1;
    }
    try {
        // A value white-space handling leaves alone is read where it is.
        std::string_view raw(core::cc(lexical), len);
        xmlDatatypeWhitespace ws = whitespaceOf(type);
        // Declared outside the block because checked may point into it and is still read during
        // validation.
        core::XString text;
        std::string_view checked = raw;
        if (!whitespaceUnchanged(raw, ws)) {
            text = applyWhitespace(raw, ws);
            checked = core::view(text.c_str());
        }
        Failure fail;
        ValueHolder v;
        // The holder keeps a partly built value until success, so a failure or an exception cannot
        // leak it.
        if (validateText(type, checked, ctx, value != nullptr ? &v : nullptr, fail) != 0) {
            setMessage(message, code, fail);
            return 1;
        }
        if (value != nullptr) *value = v.release();
        if (code != nullptr) *code = 0;
        return 0;
    } catch (const std::bad_alloc &) {
        setOom(message, code);
        return -1;
    }
}

void xmlDatatypeFreeValue(xmlDatatypeValuePtr value) {
    core::deleteObject(value);
}

xmlDatatypeValuePtr xmlDatatypeCopyValue(const xmlDatatypeValue *value) {
    if (value == nullptr) return nullptr;
    try {
        return copyOf(*value);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The returned type is borrowed: no count is added, so take one with xmlDatatypeRef to keep it
// after the value is freed.
xmlDatatypePtr xmlDatatypeValueType(const xmlDatatypeValue *value) {
    return value == nullptr ? nullptr : value->type;
}

int xmlDatatypeCompareValues(const xmlDatatypeValue *a, const xmlDatatypeValue *b) {
    // Null and lack of memory share one result, distinct from an ordering.
    if (a == nullptr || b == nullptr) return XML_DATATYPE_COMPARE_ERROR;
    try {
        return compareValues(*a, *b);
    } catch (const std::bad_alloc &) {
        return XML_DATATYPE_COMPARE_ERROR;
    }
}

int xmlDatatypeValuesEqual(const xmlDatatypeValue *a, const xmlDatatypeValue *b) {
    // Null equals nothing here, not even another null, unlike in xmlStrEqual.
    if (a == nullptr || b == nullptr) return 0;
    return valuesEqual(*a, *b) ? 1 : 0;
}

xmlChar *xmlDatatypeCanonical(const xmlDatatypeValue *value) {
    if (value == nullptr) return nullptr;
    try {
        // The text is a new copy made by dupMessage, as error messages are, and does not depend on
        // the value afterwards.
        return reinterpret_cast<xmlChar *>(dupMessage(canonicalOf(*value)));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

const xmlChar *xmlDatatypeValueLexical(const xmlDatatypeValue *value) {
    return value == nullptr ? nullptr : value->lexical.c_str();
}

int xmlDatatypeValueListLength(const xmlDatatypeValue *value) {
    // The -1 tells a value that is not a list from an empty list, which gives 0.
    if (value == nullptr || value->space != Space::List) return -1;
    return static_cast<int>(value->items.size());
}

// The item still belongs to the list value: do not free it, and copy it with xmlDatatypeCopyValue
// if it must outlive the list.
const xmlDatatypeValue *xmlDatatypeValueListItem(const xmlDatatypeValue *value, int index) {
    if (value == nullptr || value->space != Space::List || index < 0 ||
        static_cast<std::size_t>(index) >= value->items.size())
        return nullptr;
    return value->items[static_cast<std::size_t>(index)];
}

}  // extern "C"
