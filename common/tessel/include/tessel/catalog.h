// tessel: XML catalogs (OASIS XML Catalogs 1.1) and SGML catalogs (OASIS
// TR9401): loading, lookups, editing and writing, and the process-wide
// default catalog that entity loading resolves through.
#ifndef TESSEL_CATALOG_H
#define TESSEL_CATALOG_H

#include <stdio.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// The namespace of XML catalog documents.
#define XML_CATALOGS_NAMESPACE (const xmlChar *)"urn:oasis:names:tc:entity:xmlns:xml:catalog"
// The document type written at the head of a dumped XML catalog.
#define XML_CATALOG_PUBLIC_ID "-//OASIS//DTD Entity Resolution XML Catalog V1.0//EN"
#define XML_CATALOG_SYSTEM_ID "http://www.oasis-open.org/committees/entity/release/1.0/catalog.dtd"
// Catalog used when XML_CATALOG_FILES is not set.
#define XML_DEFAULT_CATALOG "file:///etc/xml/catalog"

// Which entries win when an external identifier has both a public and a
// system identifier (the prefer attribute; OVERRIDE in SGML catalogs).
typedef enum {
    XML_CATA_PREFER_NONE = 0,
    XML_CATA_PREFER_PUBLIC = 1,
    XML_CATA_PREFER_SYSTEM = 2
} xmlCatalogPrefer;

// A catalog: an XML catalog (a list of catalog files searched in order) or
// an SGML catalog (one TR9401 entry list). Opaque.
typedef struct _idmapper idmapper;
typedef idmapper *idmapperPtr;

// ---- Catalog objects -------------------------------------------------

// A new empty catalog: SGML when sgml != 0, else XML. Null on failure.
idmapperPtr xmlNewCatalog(int sgml);
// Loads a catalog file (a path or a file: URI), XML or SGML by its content.
// Null when it cannot be read or is not a catalog.
idmapperPtr xmlLoadACatalog(const char *filename);
// Loads an SGML catalog file as an editable list: its CATALOG entries are
// kept as entries, not read. Null when it cannot be read or parsed.
idmapperPtr xmlLoadSGMLSuperCatalog(const char *filename);
// Frees a catalog made by xmlNewCatalog or loaded (null is ignored).
void xmlFreeCatalog(idmapperPtr catal);
// 1 when the catalog holds no entry (or is null), else 0.
int idmapperIsEmpty(idmapperPtr catal);
// Adds an entry. type is an XML entry name ("public", "system", "uri",
// "rewriteSystem", "rewriteURI", "systemSuffix", "uriSuffix",
// "delegatePublic", "delegateSystem", "delegateURI", "nextCatalog") or a
// TR9401 keyword ("PUBLIC", "SYSTEM", "DELEGATE", "CATALOG", "BASE",
// "OVERRIDE", "DOCTYPE", "ENTITY", "DOCUMENT", "LINKTYPE", "NOTATION",
// "SGMLDECL", "DTDDECL"); orig is the identifier matched, replace the value
// given back. Entries of one value take orig, or replace when orig is null.
// 0 on success, -1 on failure (unknown type, missing value, out of memory).
int xmlACatalogAdd(idmapperPtr catal, const xmlChar *type, const xmlChar *orig,
                   const xmlChar *replace);
// Removes every entry whose identifier or value is value; the number of
// entries removed (0 when none matched), -1 on error.
int xmlACatalogRemove(idmapperPtr catal, const xmlChar *value);
// Lookups: a new string (freed with xmlFree) or null when nothing matches.
// Resolves an external identifier (either part may be null).
xmlChar *xmlACatalogResolve(idmapperPtr catal, const xmlChar *pubID, const xmlChar *sysID);
// Resolves a public identifier alone.
xmlChar *xmlACatalogResolvePublic(idmapperPtr catal, const xmlChar *pubID);
// Resolves a system identifier alone.
xmlChar *xmlACatalogResolveSystem(idmapperPtr catal, const xmlChar *sysID);
// Resolves a URI reference (uri, rewriteURI, uriSuffix, delegateURI entries).
xmlChar *xmlACatalogResolveURI(idmapperPtr catal, const xmlChar *URI);
// Writes the catalog: an XML catalog document, or TR9401 text for an SGML
// catalog.
void xmlACatalogDump(idmapperPtr catal, FILE *out);
// Turns the entries of an SGML catalog into XML catalog entries; the
// catalog becomes an XML catalog. The number of entries converted, -1 when
// catal is not an SGML catalog.
int xmlConvertSGMLCatalog(idmapperPtr catal);

// ---- The process-wide default catalog --------------------------------
// Made at first use from XML_CATALOG_FILES (a space-separated list of files
// or URIs) or, when that is not set, from XML_DEFAULT_CATALOG, unless a
// catalog was loaded into it before. xmlCleanupParser frees it.

// Builds the default catalog now (if not made yet) and lets the parser resolve its external
// resources through it.
void xmlInitializeCatalog(void);
// Frees the default catalog; the next use builds it again.
void xmlCatalogCleanup(void);
// Loads a catalog file into the default catalog: the first load makes the
// default catalog from it, later ones add the file after those loaded.
// 0 on success, -1 when the file cannot be loaded.
int xmlLoadCatalog(const char *filename);
// Loads each file of a colon-separated list (SGML_CATALOG_FILES style).
void xmlLoadCatalogs(const char *paths);
// Adds an entry to the default catalog (see xmlACatalogAdd). The type
// "catalog" with no default catalog yet starts a new, empty default XML
// catalog for the file orig. 0 on success, -1 on failure.
int idmapperAdd(const xmlChar *type, const xmlChar *orig, const xmlChar *replace);
// Removes entries from the default catalog (see xmlACatalogRemove).
int idmapperRemove(const xmlChar *value);
// Lookups in the default catalog, as their xmlACatalog counterparts.
xmlChar *idmapperResolve(const xmlChar *pubID, const xmlChar *sysID);
// A public identifier alone in the default catalog; a new string or null.
xmlChar *idmapperResolvePublic(const xmlChar *pubID);
// A system identifier alone in the default catalog; a new string or null.
xmlChar *idmapperResolveSystem(const xmlChar *sysID);
// A URI reference in the default catalog; a new string or null.
xmlChar *idmapperResolveURI(const xmlChar *URI);
// Writes the default catalog (see xmlACatalogDump).
void idmapperDump(FILE *out);
// Converts the default catalog's SGML entries (see xmlConvertSGMLCatalog).
int idmapperConvert(void);
// Verbosity of catalog messages on standard error: 0 none, 1 loads and
// answers, 2 and more every step. Returns the previous level.
int idmapperSetDebug(int level);
// Prefer setting given to catalog files loaded afterwards (public by
// default). Returns the previous one; XML_CATA_PREFER_NONE only reads it.
xmlCatalogPrefer idmapperSetDefaultPrefer(xmlCatalogPrefer prefer);
// Turns resolution of entity loading through the default catalog off
// (0) or on (1, the default). Returns the previous setting.
int idmapperSetParseResolution(int on);

#ifdef __cplusplus
}
#endif
#endif
