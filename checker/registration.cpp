// docprobe: the node registration hooks of --chkregister and their checks.
#include <cstdio>
#include <cstdlib>
#include <source_location>

#include "docprobe.h"

namespace {

// Written into every registration block; a block without it was not made by
// registerNode or has been overwritten.
constexpr long registrationMarker = 0x81726354L;

// A broken registration is an internal inconsistency of the library: report
// the condition with its place and stop at once. Kept active in every build
// type, unlike assert().
void requireRegistration(bool holds, const char *condition,
                         std::source_location where = std::source_location::current()) {
    if (holds) return;
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name(), condition);
    std::abort();
}

}  // namespace

void registerNode(xmlNodePtr node) {
    if (node == nullptr) return;
    // System memory, so that the check does not count against --maxmem.
    long *block = static_cast<long *>(std::malloc(sizeof(long)));
    if (block == nullptr) {
        std::fprintf(stderr, "Out of memory in registerNode()\n");
        std::exit(DOCPROBE_ERR_MEM);
    }
    *block = registrationMarker;
    node->_private = block;
    nbregister++;
}

void deregisterNode(xmlNodePtr node) {
    if (node == nullptr) return;
    requireRegistration(node->_private != nullptr, "node->_private != NULL");
    long *block = static_cast<long *>(node->_private);
    requireRegistration(*block == registrationMarker,
                        "*(long*)node->_private == (long) 0x81726354");
    std::free(block);
    nbregister--;
}
