// tessel: patterns (a streamable subset of XPath) matched on tree nodes or on a stream of events.
#ifndef TESSEL_PATTERN_H
#define TESSEL_PATTERN_H

#include <tessel/dict.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// Codes of the pattern compiler's messages (domain XML_FROM_PATTERN).
enum {
    XML_PATTERN_SYNTAX = 2100,         // not a pattern: unexpected character or end
    XML_PATTERN_UNSUPPORTED = 2101,    // XPath outside the streamable subset
    XML_PATTERN_UNBOUND_PREFIX = 2102  // a prefix the namespaces array does not bind
};

typedef struct _xmlPattern xmlPattern;
typedef xmlPattern *xmlPatternPtr;
typedef struct _xmlStreamCtxt xmlStreamCtxt;
typedef xmlStreamCtxt *xmlStreamCtxtPtr;

// Compiles pattern: location paths of child (/) and descendant (//) steps,
// relative (matching at any depth) or absolute, steps naming an element
// (name, prefix:name, *, prefix:*, .) or, last, an attribute (@name, @*),
// joined into unions by |. namespaces is an array of (namespace URI,
// prefix) pairs ended by two nulls, binding the prefixes the pattern uses
// (may be null; a null prefix is ignored, as names without a prefix mean no
// namespace). dict is accepted for compatibility; the pattern keeps copies
// of its names. flags must be 0. Returns a pattern freed with
// xmlFreePattern, or null after reporting why the text is refused.
xmlPatternPtr xmlPatterncompile(const xmlChar *pattern, xmlDictPtr dict, int flags,
                                const xmlChar **namespaces);
// 1 when node (an element, attribute or document) matches, 0 when not, -1
// on an error. Gives the same answer as the stream matcher fed the node's
// ancestors.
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
// Frees a stream matcher (null is ignored); its pattern is not freed.
void xmlFreeStreamCtxt(xmlStreamCtxtPtr stream);
// Frees a pattern (null is ignored); stream matchers made from it must be
// freed first.
void xmlFreePattern(xmlPatternPtr comp);

#ifdef __cplusplus
}
#endif
#endif
