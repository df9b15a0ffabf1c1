// docprobe: the node registration hooks of --chkregister and their checks.
#include <cstdio>
#include <cstdlib>

#include "docprobe.h"

namespace {

// Written into every registration block; a block without it was not made by
// registerNode or has been overwritten.
constexpr long registrationMarker = 0x81726354L;

// A broken registration is an internal inconsistency of the library: report
// the condition with its place and stop at once. Kept active in every build
// type, unlike assert().
// (A macro rather than std::source_location, which not every compiler
// that builds the fuzz targets has.)
[[noreturn]] void failRegistration(const char *condition, const char *file, unsigned line, const char *function) {
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, condition);
    std::abort();
}
#define requireRegistration(holds, condition) \
    ((holds) ? void() : failRegistration(condition, __FILE__, __LINE__, __PRETTY_FUNCTION__))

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
