// Catalog trace messages on standard error, shown up to the verbosity
// level the application asked for.
#include <cstdarg>
#include <cstdio>

#include "catalog/catalog_internal.h"

namespace tessel::catalog {
namespace {
int g_level = 0;
}

int debugLevel() noexcept {
    return g_level;
}

int setDebugLevel(int level) noexcept {
    int old = g_level;
    g_level = level < 0 ? 0 : level;
    return old;
}

void debugf(int level, const char *fmt, ...) {
    if (level > g_level) return;
    std::va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

}  // namespace tessel::catalog
