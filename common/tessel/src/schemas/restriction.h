// tessel schemas: the particle rules of derivation by restriction.
#ifndef TESSEL_SCHEMAS_RESTRICTION_H
#define TESSEL_SCHEMAS_RESTRICTION_H

#include "schemas/model.h"

namespace tessel::schemas {

// True when r is a valid restriction of b; otherwise why says which rule fails.
bool particleRestricts(const Particle *r, const Particle *b, const Type *anyType, String &why);
// Simple type derivation as restrictions allow it: by restriction, or to a
// member (at any depth) of a union.
bool simpleDerivedOk(const st::Type *d, const st::Type *b);
// Whether two lexical values are one value of the simple type (or of the
// simple content) t; values t cannot read are compared as written.
bool sameValue(const Type *t, const String &a, const String &b);
// True when the particle (null: none) can match nothing.
bool particleEmptiable(const Particle *p);

}  // namespace tessel::schemas

#endif
