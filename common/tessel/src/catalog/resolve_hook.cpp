// Plugs catalog resolution into entity loading: every program that links the
// library resolves external DTDs and entities through the default catalog.
#include "catalog/catalog_internal.h"
#include "core/plugins.h"

void tessel::plugins::installCatalogResolution() noexcept {
    catalog::installParseHook();
}
