// tessel schemas: the particle rules of derivation by restriction.
#ifndef TESSEL_SCHEMAS_RESTRICTION_H
#define TESSEL_SCHEMAS_RESTRICTION_H

#include "schemas/model.h"

namespace tessel::schemas {

// True when r is a valid restriction of b; otherwise why says which rule fails.
bool particleRestricts(const Particle *r, const Particle *b, const Type *anyType, String &why);
// True when the particle (null: none) can match nothing.
bool particleEmptiable(const Particle *p);

}  // namespace tessel::schemas

#endif
