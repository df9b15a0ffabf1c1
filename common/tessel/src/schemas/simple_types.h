// tessel schemas: the one narrow interface through which schemas reach simple types and their values.
#ifndef TESSEL_SCHEMAS_SIMPLE_TYPES_H
#define TESSEL_SCHEMAS_SIMPLE_TYPES_H

#include <tessel/xmlstring.h>

#include "core/alloc.h"

namespace tessel::schemas::st {

using core::String;
using core::Vector;

// A simple type held by the schema; counted by the backend.
struct Type;

// Resolves a prefix (null: the default namespace) to its URI, or null when
// unbound; for QName and NOTATION values.
struct NsLookup {
    const xmlChar *(*resolve)(void *data, const xmlChar *prefix) = nullptr;
    void *data = nullptr;
};

struct Facet {
    String name;
    String value;
    bool fixed = false;
};

enum class Variety { Atomic, List, Union, Any };

// The built-in type of this local name in the schema namespace, or null.
Type *builtin(const char *local);
// Derivations; null with *message set when the facets or members are refused.
Type *restrictType(Type *base, const char *name, const Vector<Facet> &facets, const NsLookup &ns,
                   String &message);
Type *listOf(Type *item, const char *name, String &message);
Type *unionOf(const Vector<Type *> &members, const char *name, String &message);
void release(Type *t);

Variety variety(const Type *t);
const char *name(const Type *t);
Type *baseOf(const Type *t);
Type *itemOf(const Type *t);
int memberCount(const Type *t);
Type *memberAt(const Type *t, int i);
// The built-in ancestor's local name ("decimal", "ID", ...), or "" for user lists and unions.
const char *builtinName(const Type *t);
bool derivesFrom(const Type *t, const Type *base);
// The primitive's local name ("decimal" for byte), or "" for lists, unions and anySimpleType.
const char *primitiveName(const Type *t);
// The lexical value of a facet in force (set here or inherited), or null.
const char *facetValue(const Type *t, const char *facet);

// Validates a lexical value. Returns 0 valid, 1 invalid (message set), -1 out of memory.
// canonical (when not null) receives a form that compares equal exactly when the values do.
int validate(const Type *t, const xmlChar *lexical, const NsLookup &ns, String &message,
             String *canonical);

// The tokens of an ID/IDREF-like value: which of ID, IDREF, IDREFS the type is (0 none).
enum IdKind { IdNone = 0, IdId = 1, IdIdref = 2, IdIdrefs = 3 };
IdKind idKind(const Type *t);

}  // namespace tessel::schemas::st

#endif
