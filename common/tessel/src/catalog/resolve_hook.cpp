// Plugs catalog resolution into entity loading: every program that links the
// library resolves external DTDs and entities through the default catalog.
#include "catalog/catalog_internal.h"

namespace {

// Installed once at start-up; the hook files are linked into every program
// so the installer cannot be dropped by the linker.
struct InstallHook {
    InstallHook() { tessel::catalog::installParseHook(); }
} installHook;

}  // namespace
