// tessel regexp: the compiled-expression object behind the public handle,
// shared by character patterns and symbol automata.
#ifndef TESSEL_REGEXP_REGEXP_INTERNAL_H
#define TESSEL_REGEXP_REGEXP_INTERNAL_H

#include <tessel/xmlregexp.h>

#include "core/alloc.h"
#include "regexp/model.h"
#include "regexp/program.h"

struct _xmlRegexp {
    tessel::regexp::Pattern pattern;
    tessel::regexp::Program program;
    // Bounds too large to expand up front: a program is built per input.
    bool deferred = false;
    tessel::core::Unique<tessel::regexp::Matcher> matcher;
    int determinist = -2;                               // not yet computed
    tessel::core::Unique<tessel::regexp::Model> model;  // symbol automata only
};

#endif
