// tessel: URI references per RFC 3986: parsing, building, resolving against a
// base, escaping, and conversion between file paths and file: URIs.
#ifndef TESSEL_URI_H
#define TESSEL_URI_H

#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// URI module codes (range 7000-7099).
enum {
    XML_URI_SYNTAX = 7000,  // not a URI reference
    XML_URI_NO_BASE = 7001
};

// A parsed URI reference. Components are unescaped unless `cleanup` has bit 2
// (raw parsing); absent components are null, an absent port is 0 (-1 for an
// empty port).
typedef struct _xmlURI {
    char *scheme;
    char *opaque;     // unused by RFC 3986 parsing; kept for compatibility
    char *authority;  // registry-based authority (unused)
    char *server;     // host
    char *user;       // userinfo
    int port;
    char *path;
    char *query;  // unescaped query (null when absent)
    char *fragment;
    int cleanup;      // bit 1: clean up on save; bit 2: raw (not unescaped)
    char *query_raw;  // the query exactly as written
} xmlURI;
typedef xmlURI *xmlURIPtr;

// A new empty URI record (freed with xmlFreeURI), or null.
xmlURIPtr xmlCreateURI(void);
// Parses an absolute URI or a relative reference; null when it is not one.
xmlURIPtr xmlParseURI(const char *str);
// Like xmlParseURI, keeping components escaped when raw != 0.
xmlURIPtr xmlParseURIRaw(const char *str, int raw);
// Parses str into uri; 0 on success, a positive code on a syntax error.
int xmlParseURIReference(xmlURIPtr uri, const char *str);
// Frees a URI record and its strings (null is ignored).
void xmlFreeURI(xmlURIPtr uri);
// The URI written back as text (components escaped as needed), or null.
xmlChar *xmlSaveUri(xmlURIPtr uri);
// Resolves URI against base (RFC 3986 section 5.2); a new string (caller frees) or null,
// with running out of memory reported as XML_ERR_NO_MEMORY.
xmlChar *xmlBuildURI(const xmlChar *URI, const xmlChar *base);
// A relative reference from base to URI where one exists, else a copy of URI.
xmlChar *xmlBuildRelativeURI(const xmlChar *URI, const xmlChar *base);
// Percent-escapes every byte of str that is not unreserved and not in list.
xmlChar *xmlURIEscapeStr(const xmlChar *str, const xmlChar *list);
// Escapes what a URI cannot hold as it stands (spaces, non-ASCII, ...).
xmlChar *xmlURIEscape(const xmlChar *str);
// Decodes %XX escapes of the first len bytes (len <= 0: whole string) into
// target (if non-null, large enough) or a new string.
char *xmlURIUnescapeString(const char *str, int len, char *target);
// Removes dot segments from a path in place; 0 on success.
int xmlNormalizeURIPath(char *path);
// The name an input keeps for a path or URI: on POSIX a copy, unchanged.
xmlChar *xmlCanonicPath(const xmlChar *path);
// A path made into a URI reference (spaces, non-ASCII... escaped); text that
// already is a URI reference is returned as a copy.
xmlChar *xmlPathToURI(const xmlChar *path);
// "file:" URI of a path (made absolute against the working directory).
xmlChar *xmlPathToFileURI(const char *path);
// The local path a file: URI or plain path names, or null for other schemes.
char *xmlURIToFilePath(const char *uri);

#ifdef __cplusplus
}
#endif
#endif
