// regexp's interface to the modules above: the Unicode general categories and
// block ranges its character classes are built from (RELAX NG's name checks
// read the same tables). The rest of src/regexp is private to the module.
#ifndef TESSEL_REGEXP_INTERNAL_H
#define TESSEL_REGEXP_INTERNAL_H

#include "regexp/unicode_tables.h"

#endif
