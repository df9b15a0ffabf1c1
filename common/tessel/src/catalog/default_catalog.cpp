// The process-wide default catalog: built at first use from
// XML_CATALOG_FILES or the system catalog, or from the files loaded into it,
// and freed by xmlCleanupParser.
#include <tessel/globals.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "catalog/catalog_internal.h"

namespace tessel::catalog {
namespace {

// Owned here; null means not built yet, and the next call that needs the catalog makes one.
idmapper *g_default = nullptr;
// A depth count rather than a flag, so an inner LoadingGuard ending does not clear the state while
// an outer one is still alive.
int g_loading = 0;
Prefer g_prefer = Prefer::Public;

void cleanupHook() {
    freeCatalog(g_default);
    // Cleared so that later use builds a new catalog instead of touching freed memory.
    g_default = nullptr;
}

// xmlCleanupParser forgets the hooks it ran, so every new default catalog
// registers again (registering twice is harmless).
void adopt(idmapper *catal) {
    // The old pointer is overwritten without being freed, so callers adopt only after finding
    // g_default null.
    g_default = catal;
    xmlRegisterCleanupHook(cleanupHook);
}

bool isListBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

Prefer defaultPrefer() noexcept {
    return g_prefer;
}
bool loadingCatalogs() noexcept {
    return g_loading > 0;
}
LoadingGuard::LoadingGuard() noexcept {
    ++g_loading;
}
LoadingGuard::~LoadingGuard() {
    --g_loading;
}

// Only records the names of the root files; none of them is read here.
idmapper *defaultCatalog() {
    if (g_default != nullptr) return g_default;
    // Held locally until complete: if an allocation throws, g_default stays null and a later call
    // tries again.
    core::Unique<idmapper> catal(newCatalog(Format::Xml));
    const char *env = std::getenv("XML_CATALOG_FILES");
    // The system catalog is used only when the variable is unset. One that is set but blank gives
    // a catalog without roots.
    if (env == nullptr) {
        catal->roots.push_back(String(XML_DEFAULT_CATALOG));
    } else {
        std::string_view list(env);
        std::size_t i = 0;
        // Splits on runs of blanks: "a.xml  b.xml" with two spaces gives the ranges 0-5 and 7-12,
        // so two roots in that order.
        while (i < list.size()) {
            while (i < list.size() && isListBlank(list[i])) ++i;
            std::size_t start = i;
            while (i < list.size() && !isListBlank(list[i])) ++i;
            // After trailing blanks start equals the list size and i does not move, so no empty
            // root is added.
            if (i > start) catal->roots.push_back(String(list.substr(start, i - start)));
        }
    }
    // Must come before release(), which leaves catal without the object.
    debugf(1, "Default catalog made of %d file(s)\n", static_cast<int>(catal->roots.size()));
    adopt(catal.release());
    return g_default;
}

// When no default exists yet, the named file becomes the whole default catalog and
// XML_CATALOG_FILES is not consulted.
int loadIntoDefault(const char *filename) {
    if (g_default == nullptr) {
        idmapper *catal = loadCatalogFile(filename);
        if (catal == nullptr) return -1;
        adopt(catal);
        return 0;
    }
    CatalogFile &file = fileFor(*g_default, filename);
    // A file that fails to load is not made a root, and the roots already present stay as they
    // were.
    if (!ensureLoaded(*g_default, file)) return -1;
    // Loading the same name twice succeeds without listing it twice, which keeps its first place
    // in the search order.
    for (const String &r : g_default->roots)
        if (r == file.url) return 0;
    g_default->roots.push_back(file.url);
    return 0;
}

int addToDefault(const xmlChar *type, const xmlChar *orig, const xmlChar *replace) {
    const bool catalogType = std::strcmp(core::cc(type), "catalog") == 0;
    // With no default yet, "catalog" starts a new one whose single root is orig, instead of
    // building the usual default and adding to it.
    if (catalogType && g_default == nullptr) {
        if (orig == nullptr) return -1;
        core::Unique<idmapper> catal(newCatalog(Format::Xml));
        catal->roots.push_back(String(core::cc(orig)));
        CatalogFile &file = fileFor(*catal, core::cc(orig));
        // Marked loaded although nothing was read: the file starts with no entries, and
        // ensureLoaded will not look for it on disk.
        file.state = CatalogFile::State::Loaded;
        file.format = Format::Xml;
        adopt(catal.release());
        return 0;
    }
    idmapper *catal = defaultCatalog();
    if (catalogType) {
        // The catalog name is accepted in either argument, orig first, and is passed on as the
        // identifier with no replacement.
        const xmlChar *v = orig != nullptr ? orig : replace;
        // The generic "catalog" type is translated to the word the default catalog's own format
        // uses.
        return addEntry(*catal, core::xc(catal->type == Format::Sgml ? "CATALOG" : "nextCatalog"),
                        v, nullptr);
    }
    return addEntry(*catal, type, orig, replace);
}

}  // namespace tessel::catalog

using namespace tessel::catalog;

extern "C" {

void xmlInitializeCatalog(void) {
    guarded(0, [] {
        defaultCatalog();
        return 0;
    });
    // Installed even when building the catalog failed; the resolving functions then try to build
    // it again.
    installParseHook();
}

void xmlCatalogCleanup(void) {
    freeCatalog(g_default);
    g_default = nullptr;
}

int xmlLoadCatalog(const char *filename) {
    if (filename == nullptr) return -1;
    installParseHook();
    return guarded(-1, [&] { return loadIntoDefault(filename); });
}

// Each path is loaded on its own, so one that fails is traced at level 1 and the rest are still
// tried.
void xmlLoadCatalogs(const char *paths) {
    if (paths == nullptr) return;
    guarded(0, [&] {
        std::string_view list(paths);
        std::size_t i = 0;
        // Empty pieces are skipped: in "a::b" the ranges are 0-1, 2-2 and 3-4, and only the first
        // and last are loaded. The step past the end then makes i 5, beyond size 4, which ends the
        // loop.
        while (i <= list.size()) {
            std::size_t end = list.find(':', i);
            if (end == std::string_view::npos) end = list.size();
            if (end > i) {
                String one(list.substr(i, end - i));
                if (loadIntoDefault(one.c_str()) < 0)
                    debugf(1, "Failed to load catalog %s\n", one.c_str());
            }
            i = end + 1;
        }
        return 0;
    });
    installParseHook();
}

int idmapperAdd(const xmlChar *type, const xmlChar *orig, const xmlChar *replace) {
    if (type == nullptr) return -1;
    return guarded(-1, [&] { return addToDefault(type, orig, replace); });
}

int idmapperRemove(const xmlChar *value) {
    if (value == nullptr) return -1;
    // Builds the default catalog first if there is none, as do the resolving, dumping and
    // converting calls below.
    return guarded(-1, [&] { return removeEntries(*defaultCatalog(), value); });
}

xmlChar *idmapperResolve(const xmlChar *pubID, const xmlChar *sysID) {
    if (pubID == nullptr && sysID == nullptr) return nullptr;
    return guarded<xmlChar *>(
        nullptr, [&] { return answer(resolveExternal(*defaultCatalog(), pubID, sysID)); });
}

xmlChar *idmapperResolvePublic(const xmlChar *pubID) {
    if (pubID == nullptr) return nullptr;
    return guarded<xmlChar *>(
        nullptr, [&] { return answer(resolveExternal(*defaultCatalog(), pubID, nullptr)); });
}

xmlChar *idmapperResolveSystem(const xmlChar *sysID) {
    if (sysID == nullptr) return nullptr;
    return guarded<xmlChar *>(
        nullptr, [&] { return answer(resolveExternal(*defaultCatalog(), nullptr, sysID)); });
}

xmlChar *idmapperResolveURI(const xmlChar *URI) {
    if (URI == nullptr) return nullptr;
    return guarded<xmlChar *>(nullptr, [&] { return answer(resolveUri(*defaultCatalog(), URI)); });
}

void idmapperDump(FILE *out) {
    if (out == nullptr) return;
    guarded(0, [&] {
        dumpCatalog(*defaultCatalog(), out);
        return 0;
    });
}

int idmapperConvert(void) {
    return guarded(-1, [] { return convertToXml(*defaultCatalog()); });
}

// Returns the previous level; a negative level is stored as 0.
int idmapperSetDebug(int level) {
    return setDebugLevel(level);
}

// Values other than the two tested leave the setting alone, so passing one just reads the current
// preference.
xmlCatalogPrefer idmapperSetDefaultPrefer(xmlCatalogPrefer prefer) {
    xmlCatalogPrefer old =
        g_prefer == Prefer::Public ? XML_CATA_PREFER_PUBLIC : XML_CATA_PREFER_SYSTEM;
    if (prefer == XML_CATA_PREFER_PUBLIC) g_prefer = Prefer::Public;
    if (prefer == XML_CATA_PREFER_SYSTEM) g_prefer = Prefer::System;
    return old;
}

}  // extern "C"
