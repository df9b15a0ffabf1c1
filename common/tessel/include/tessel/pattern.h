// tessel: patterns (a streamable subset of XPath) matched on tree nodes or on a stream of events.
#ifndef TESSEL_PATTERN_H
#define TESSEL_PATTERN_H

#include <tessel/dict.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _xmlPattern xmlPattern;
typedef xmlPattern *xmlPatternPtr;
typedef struct _xmlStreamCtxt xmlStreamCtxt;
typedef xmlStreamCtxt *xmlStreamCtxtPtr;

// Compiles pattern. dict (may be null) interns its names; namespaces is a
// null-terminated array of (namespace URI, prefix) pairs binding the
// prefixes the pattern uses (may be null). Returns null after reporting a
// pattern outside the supported subset.
xmlPatternPtr xmlPatterncompile(const xmlChar *pattern, xmlDictPtr dict, int flags,
                                const xmlChar **namespaces);
// 1 when node matches, 0 when not, -1 on an error.
int xmlPatternMatch(xmlPatternPtr comp, xmlNodePtr node);
// A streaming matcher for comp, freed with xmlFreeStreamCtxt; null when the
// pattern cannot be matched on a stream or memory runs out.
xmlStreamCtxtPtr xmlPatternGetStreamCtxt(xmlPatternPtr comp);
// Reports the start of an element (name null with ns null: the document).
// Returns 1 on a match, 0 otherwise, -1 on an error.
int xmlStreamPush(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns);
// The same for an attribute of the element last pushed.
int xmlStreamPushAttr(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns);
// Reports the end of the element last pushed. 0 on success, -1 on an error.
int xmlStreamPop(xmlStreamCtxtPtr stream);
void xmlFreeStreamCtxt(xmlStreamCtxtPtr stream);
void xmlFreePattern(xmlPatternPtr comp);

#ifdef __cplusplus
}
#endif
#endif
