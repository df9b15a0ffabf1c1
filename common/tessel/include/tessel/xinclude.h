// tessel: XInclude 1.0 processing of a document tree.
#ifndef TESSEL_XINCLUDE_H
#define TESSEL_XINCLUDE_H

#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

// XInclude codes (range 1600-1649).
enum {
    XML_XINCLUDE_RECURSION = 1600,          // an inclusion loop or self-inclusion
    XML_XINCLUDE_PARSE_VALUE = 1601,        // parse is neither "xml" nor "text"
    XML_XINCLUDE_ENTITY_DEF_MISMATCH = 1602, // an included unparsed entity or notation conflicts
    XML_XINCLUDE_NO_HREF = 1603,            // neither href nor xpointer
    XML_XINCLUDE_NO_FALLBACK = 1604,        // a resource error with no xi:fallback
    XML_XINCLUDE_HREF_URI = 1605,           // href is not a usable URI reference
    XML_XINCLUDE_TEXT_FRAGMENT = 1606,      // xpointer given with parse="text"
    XML_XINCLUDE_INVALID_CHAR = 1608,       // included text holds a character XML forbids
    XML_XINCLUDE_BUILD_FAILED = 1609,       // the included XML is not well formed
    XML_XINCLUDE_UNKNOWN_ENCODING = 1610,   // the encoding attribute names no known encoding
    XML_XINCLUDE_MULTIPLE_ROOT = 1611,      // the result would not have one document element
    XML_XINCLUDE_XPTR_FAILED = 1612,        // the xpointer selects nothing or is malformed
    XML_XINCLUDE_XPTR_RESULT = 1613,        // the xpointer selects attributes or namespaces
    XML_XINCLUDE_INCLUDE_IN_INCLUDE = 1614, // an xi:include holds an XInclude element
    XML_XINCLUDE_FALLBACKS_IN_INCLUDE = 1615, // more than one xi:fallback
    XML_XINCLUDE_FALLBACK_NOT_IN_INCLUDE = 1616, // xi:fallback outside xi:include
    XML_XINCLUDE_FRAGMENT_ID = 1618,        // href carries a fragment identifier
    XML_XINCLUDE_ACCEPT = 1619,             // accept or accept-language holds a forbidden character
    XML_XINCLUDE_TOO_DEEP = 1620,           // inclusions nested beyond the limit
    XML_XINCLUDE_AMPLIFICATION = 1621       // the inclusions copy far more than was read
};

// Replaces the xi:include elements of doc by what they include, with the
// parse-option bits flags applied to every included document
// (XML_PARSE_NOXINCNODE: no XINCLUDE_START/END marker nodes around the
// included content; XML_PARSE_NOBASEFIX: no xml:base fix-up). Resources
// are read through the external entity loader. Returns the number of
// substitutions made, or -1 after reporting a failure (the elements that
// failed stay in the tree).
int xmlXIncludeProcessFlags(xmlDocPtr doc, int flags);
// The same with no parse options.
int xmlXIncludeProcess(xmlDocPtr doc);
// The same for the subtree of tree only (an element linked into a
// document). When tree is itself an xi:include it is replaced and freed, so
// the caller's pointer no longer holds; -1 for one with no parent.
int xmlXIncludeProcessTreeFlags(xmlNodePtr tree, int flags);

#ifdef __cplusplus
}
#endif
#endif
