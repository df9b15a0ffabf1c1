// XInclude internals shared by the processor, the resource loaders, the
// fragment locator and the fix-ups.
#ifndef TESSEL_SRC_XINCLUDE_INTERNAL_H
#define TESSEL_SRC_XINCLUDE_INTERNAL_H

#include <tessel/error.h>
#include <tessel/tree.h>
#include <tessel/xinclude.h>

#include "core/alloc.h"

namespace tessel::xinclude {

inline constexpr const char *kNamespace = "http://www.w3.org/2001/XInclude";
// The namespace of the 2004 candidate recommendation; documents written for
// it are still met, so its elements are processed too.
inline constexpr const char *kOldNamespace = "http://www.w3.org/2003/XInclude";

// Set in node->extra of an xi:include element whose inclusion failed, so a
// later pass over the same tree fails again without repeating the message.
inline constexpr int kFailedMark = 0x4000;

// Nested inclusions (documents including documents) deeper than this are
// refused: the processor recurses once per level.
inline constexpr int kMaxNesting = 64;

// The node after cur's subtree in document order, staying inside top's
// subtree; null when there is none. Walks need no recursion with it.
inline xmlNodePtr nextOutside(xmlNodePtr cur, xmlNodePtr top) {
    while (cur != top && cur->next == nullptr) cur = cur->parent;
    return cur == top ? nullptr : cur->next;
}

// Inclusion amplification: what the inclusions copy into the tree (nodes
// plus text bytes) may exceed what was read (the tree and every resource,
// measured the same way) by this factor once it passes the threshold;
// without it a few kilobytes that include each other many times over build
// a tree of gigabytes. The huge parse option lifts the limit.
inline constexpr unsigned long long kAmplificationFactor = 10;
inline constexpr unsigned long long kAmplificationThreshold = 1024ull * 1024;

// Raises an XInclude diagnostic about node (may be null) through the
// generic channel, with the node's document and line.
void report(xmlNodePtr node, int code, xmlErrorLevel level, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void reportNoMemory(xmlNodePtr node);

// Outcome of fetching or selecting a resource: a resource error may be
// answered by xi:fallback, a fatal error may not.
enum class Fetch { Ok, ResourceError, FatalError };

// Parses the resource at url with the parse-option bits flags (XInclude
// itself excluded); on success *out is the new document. Messages name the
// including element inc.
Fetch loadXml(xmlNodePtr inc, const char *url, int flags, xmlDocPtr *out);
// Reads the resource at url as text in encoding (null: UTF-8, or what a
// byte-order mark says) into *out (UTF-8).
Fetch loadText(xmlNodePtr inc, const char *url, const char *encoding, int flags,
               core::XString *out);

// The nodes of doc that pointer identifies (shorthand, element(), xmlns()
// and xpointer() parts; unknown schemes skipped). An empty result is a
// resource error, and so is a malformed pointer; xpointer() over a document
// holding unexpanded entity references is a fatal error.
Fetch locate(xmlNodePtr inc, xmlDocPtr doc, const xmlChar *pointer, core::Vector<xmlNodePtr> *out);

// Adds xml:base (unless noBase) and xml:lang to the top-level element copy
// made from src when they differ from what the include parent has.
// Returns false when memory ran out.
bool fixupCopy(xmlNodePtr copy, xmlNodePtr src, xmlNodePtr includeParent, bool noBase);
// Declares in doc the entities and notations of from that the included
// content may refer to. Conflicting unparsed entities are a fatal error
// (reported on inc); returns false then or when memory ran out.
bool mergeDeclarations(xmlNodePtr inc, xmlDocPtr doc, xmlDocPtr from);

}  // namespace tessel::xinclude

#endif
