// Catalog internals: entries, catalog files and the catalog object shared by
// the loaders, the resolver, the editors and the writers.
#ifndef TESSEL_SRC_CATALOG_CATALOG_INTERNAL_H
#define TESSEL_SRC_CATALOG_CATALOG_INTERNAL_H

#include <tessel/catalog.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/alloc.h"

namespace tessel::catalog {

using core::String;
using core::Vector;

// Every entry kind of both formats. TR9401 PUBLIC, SYSTEM, DELEGATE and
// CATALOG share the XML kinds they mean, so one resolver serves both.
enum class Kind : std::uint8_t {
    Public,
    System,
    RewriteSystem,
    SystemSuffix,
    DelegatePublic,
    DelegateSystem,
    Uri,
    RewriteUri,
    UriSuffix,
    DelegateUri,
    NextCatalog,
    // TR9401 only.
    Base,
    Override,
    Doctype,
    Entity,
    Document,
    Linktype,
    Notation,
    SgmlDecl,
    DtdDecl,
};

enum class Format : std::uint8_t { Xml, Sgml };

enum class Prefer : std::uint8_t { Public, System };

struct Entry {
    Kind kind = Kind::Public;
    Prefer prefer = Prefer::Public;
    std::uint32_t group = 0;  // 1-based index into CatalogFile::groups, 0 outside groups
    String name;              // the identifier as written (publicId, systemId, start string, ...)
    String key;               // the identifier normalised for matching
    String value;             // the replacement as written (uri, rewritePrefix, catalog, ...)
    String resolved;          // value made absolute against the entry's base
    String base;              // xml:base written on the element itself (kept for writing)
    bool hasBase = false;
};

struct Group {
    String id;
    String base;
    bool hasBase = false;
    bool hasPrefer = false;
    Prefer prefer = Prefer::Public;
};

// One catalog entry file, loaded at most once per catalog object.
struct CatalogFile {
    enum class State : std::uint8_t { Unloaded, Loaded, Failed };
    String url;  // as it was named
    State state = State::Unloaded;
    Format format = Format::Xml;
    Vector<Entry> entries;
    Vector<Group> groups;
    // Attributes of the catalog element, written back when dumping.
    bool hasPrefer = false;
    Prefer prefer = Prefer::Public;
    String base;
    bool hasBase = false;
};

}  // namespace tessel::catalog

struct _idmapper {
    tessel::catalog::Format type = tessel::catalog::Format::Xml;
    tessel::catalog::Prefer prefer = tessel::catalog::Prefer::Public;
    // Top-level catalog files, searched in this order.
    tessel::catalog::Vector<tessel::catalog::String> roots;
    // Every file met so far (roots, next and delegated catalogs), by url.
    tessel::catalog::Vector<tessel::core::Unique<tessel::catalog::CatalogFile>> files;
};

namespace tessel::catalog {

// ---- Names (kinds.cpp) ----
// The XML element name of a kind, or null for TR9401-only kinds.
const char *xmlName(Kind kind) noexcept;
// The TR9401 keyword of a kind, or null for XML-only kinds.
const char *sgmlKeyword(Kind kind) noexcept;
// The kind an XML element local name stands for.
std::optional<Kind> kindFromXmlName(std::string_view name) noexcept;
// The kind a TR9401 keyword stands for (case-insensitive).
std::optional<Kind> kindFromSgmlKeyword(std::string_view word) noexcept;
// True for kinds that carry one value only (CATALOG, BASE, nextCatalog...).
bool singleValued(Kind kind) noexcept;
// The attribute names an XML entry uses: identifier and value.
const char *xmlKeyAttribute(Kind kind) noexcept;
const char *xmlValueAttribute(Kind kind) noexcept;
// How an entry's identifier is normalised.
bool keyIsPublicId(Kind kind) noexcept;

// ---- Normalisation (normalize.cpp) ----
// Public identifier normalisation: white space runs become one space,
// leading and trailing white space goes.
String normalizePublic(std::string_view id);
// System identifier and URI normalisation: trimmed, characters a URI cannot
// hold percent-encoded, escapes written in upper case.
String normalizeSystem(std::string_view id);
// True when id is a urn:publicid: URN; unwrapped into out.
bool unwrapUrn(std::string_view id, String &out);
// The key an entry of this kind matches on.
String entryKey(Kind kind, std::string_view name);

// ---- Files (files.cpp) ----
// The file named url in catal, created unloaded when new.
CatalogFile &fileFor(idmapper &catal, std::string_view url);
// Loads the file if not tried yet; true when it holds entries now.
bool ensureLoaded(idmapper &catal, CatalogFile &file);
// Reads the whole resource (a path or file: URI) into out.
bool readResource(std::string_view url, String &out);
// Makes value absolute against base.
String absolutize(std::string_view value, std::string_view base);

// ---- Loaders ----
// Fills file from XML catalog text; false when it is not a catalog.
bool loadXmlCatalog(std::string_view text, CatalogFile &file, Prefer prefer);
// Fills file from TR9401 text.
bool loadSgmlCatalog(std::string_view text, CatalogFile &file, Prefer prefer);
// True when the text looks like XML (its first non-blank character is '<').
bool looksLikeXml(std::string_view text) noexcept;

// ---- Resolution (resolve.cpp) ----
std::optional<String> resolveExternal(idmapper &catal, const xmlChar *pubID, const xmlChar *sysID);
std::optional<String> resolveUri(idmapper &catal, const xmlChar *uri);

// ---- Editing (edit.cpp) ----
int addEntry(idmapper &catal, const xmlChar *type, const xmlChar *orig, const xmlChar *replace);
int removeEntries(idmapper &catal, const xmlChar *value);
int convertToXml(idmapper &catal);
bool isEmpty(idmapper &catal);
// The file additions go to (the first root; made when there is none).
CatalogFile &editableFile(idmapper &catal);

// ---- Writing (dump.cpp) ----
void dumpCatalog(idmapper &catal, FILE *out);

// ---- Debug output (debug.cpp) ----
int debugLevel() noexcept;
int setDebugLevel(int level) noexcept;
void debugf(int level, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// ---- Objects ----
idmapper *newCatalog(Format type);
void freeCatalog(idmapper *catal) noexcept;
// Loads a catalog file into a new catalog (roots = that file).
idmapper *loadCatalogFile(const char *filename);
// A copy of s made with xmlMalloc (null on failure).
xmlChar *copyOut(std::string_view s) noexcept;

// ---- Default catalog (default_catalog.cpp) ----
// The default catalog, built on first use; null when it cannot be made.
idmapper *defaultCatalog();
Prefer defaultPrefer() noexcept;
// True while catalog files are being read, so that entity loading inside
// does not recurse into the catalogs.
bool loadingCatalogs() noexcept;
struct LoadingGuard {
    LoadingGuard() noexcept;
    ~LoadingGuard();
    LoadingGuard(const LoadingGuard &) = delete;
    LoadingGuard &operator=(const LoadingGuard &) = delete;
};
// Installs resolution through the default catalog into entity loading.
void installParseHook() noexcept;

// Public entry points turn a refused allocation into their failure value.
template <class R, class F>
R guarded(R failure, F &&f) noexcept {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

inline xmlChar *answer(const std::optional<String> &r) noexcept {
    return r ? copyOut(*r) : nullptr;
}

}  // namespace tessel::catalog

#endif
