// idmapper's catalog settings, all off until the option scan sets them.
#include <cstdlib>

#include "idmapper.h"

int shell = 0;
int sgml = 0;
int noout = 0;
int create = 0;
int add = 0;
int del = 0;
int convert = 0;
int no_super_update = 0;
int verbose = 0;
char *filename = nullptr;

const char *superCatalogPath() {
    // Test hook: lets the suite keep a super catalog away from /etc.
    const char *path = std::getenv("IDMAPPER_SUPER_CATALOG");
    if (path != nullptr && *path != 0) return path;
    return "/etc/sgml/catalog";
}
