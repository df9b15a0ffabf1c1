// tessel schemas: compiled identity-constraint paths.
#ifndef TESSEL_SCHEMAS_PATHS_H
#define TESSEL_SCHEMAS_PATHS_H

#include "schemas/model.h"

namespace tessel::schemas {

struct PathStep {
    enum class Kind { Name, Any, NsAny } kind = Kind::Name;
    String ns, local;
};

// One alternative: an optional './/' start, child steps, an optional final attribute step.
struct Path {
    bool descendant = false;
    Vector<PathStep> steps;
    bool attribute = false;
    PathStep attrStep;
};

struct CompiledPaths {
    Vector<Path> alts;
};

bool stepMatches(const PathStep &st, std::string_view ns, std::string_view local);

}  // namespace tessel::schemas

#endif
