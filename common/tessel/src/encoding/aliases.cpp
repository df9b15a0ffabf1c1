// The user alias table: extra names for encodings, added and removed at run time.
#include "core/alloc.h"
#include "encoding/handler.h"

#include <tessel/encoding.h>
#include <tessel/globals.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace tessel::encoding {

namespace {

// The table lives in system memory, not the installed memory functions: it is
// made by an option scan that may run before a program installs counting or
// limiting functions (xmlMemSetup), and freed after, at clean-up; a block from
// one allocator must not be released through another.
struct AliasEntry {
    std::string alias;
    std::string name;
};
using AliasTable = std::vector<AliasEntry>;

// Made at the first xmlAddEncodingAlias and gone after clean-up, so an
// untouched table costs nothing and a cleaned-up library holds nothing.
AliasTable *gAliases = nullptr;
bool gHookRegistered = false;
constinit std::mutex gAliasLock;

AliasEntry *findEntry(std::string_view alias) noexcept {
    if (gAliases == nullptr) return nullptr;
    for (AliasEntry &e : *gAliases) {
        if (sameName(e.alias, alias)) return &e;
    }
    return nullptr;
}

// Registered with the library's clean-up; unlike a direct call it also
// forgets the registration, since the library drops its hooks after running them.
void cleanupHook() {
    xmlCleanupEncodingAliases();
    std::lock_guard<std::mutex> hold(gAliasLock);
    gHookRegistered = false;
}

bool usable(const char *s) noexcept {
    if (s == nullptr) return false;
    const size_t n = std::strlen(s);
    return n > 0 && n <= kMaxNameLength;
}

}  // namespace

bool resolveAlias(std::string_view name, char *buf) noexcept {
    std::lock_guard<std::mutex> hold(gAliasLock);
    const AliasEntry *e = findEntry(name);
    if (e == nullptr) return false;
    std::memcpy(buf, e->name.data(), e->name.size());
    buf[e->name.size()] = '\0';
    return true;
}

}  // namespace tessel::encoding

using namespace tessel;
using namespace tessel::encoding;

int xmlAddEncodingAlias(const char *name, const char *alias) {
    if (!usable(name) || !usable(alias)) return -1;
    std::lock_guard<std::mutex> hold(gAliasLock);
    try {
        if (!gHookRegistered) {
            if (xmlRegisterCleanupHook(cleanupHook) != 0) return -1;
            gHookRegistered = true;
        }
        if (gAliases == nullptr) gAliases = new AliasTable();
        if (AliasEntry *e = findEntry(alias); e != nullptr) {
            e->name.assign(name);
            return 0;
        }
        AliasEntry entry{std::string(alias), std::string(name)};
        gAliases->push_back(std::move(entry));
        return 0;
    } catch (...) {  // std::bad_alloc from the table or its strings
        return -1;
    }
}

int xmlDelEncodingAlias(const char *alias) {
    if (alias == nullptr) return -1;
    std::lock_guard<std::mutex> hold(gAliasLock);
    if (gAliases == nullptr) return -1;
    for (auto it = gAliases->begin(); it != gAliases->end(); ++it) {
        if (sameName(it->alias, alias)) {
            gAliases->erase(it);
            return 0;
        }
    }
    return -1;
}

const char *xmlGetEncodingAlias(const char *alias) {
    if (alias == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(gAliasLock);
    const AliasEntry *e = findEntry(alias);
    return e == nullptr ? nullptr : e->name.c_str();
}

void xmlCleanupEncodingAliases(void) {
    std::lock_guard<std::mutex> hold(gAliasLock);
    delete gAliases;
    gAliases = nullptr;
}
