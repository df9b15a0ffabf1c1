// tessel: XPointer (the framework, shorthand pointers, element(), xmlns() and xpointer() over
// XPath 1.0).
#ifndef TESSEL_XPOINTER_H
#define TESSEL_XPOINTER_H

#include <tessel/tree.h>
#include <tessel/xpath.h>

#ifdef __cplusplus
extern "C" {
#endif

// A context for evaluating pointers into doc. here and origin (either may be
// null) are what the here() and origin() functions of xpointer() parts
// return: for XInclude, origin is the including element. Freed with
// xmlXPathFreeContext; null when memory runs out.
xmlXPathContextPtr xmlXPtrNewContext(xmlDocPtr doc, xmlNodePtr here, xmlNodePtr origin);

// Evaluates the pointer str (a shorthand name, or scheme-based parts such as
// "xmlns(p=urn:x)xpointer(//p:a)" or "element(/1/2)") against ctx's document.
// Parts are tried from left to right; the first that identifies nodes gives
// the result; parts of unknown schemes are skipped. Returns a new node-set
// object (freed with xmlXPathFreeObject) that is empty when no part
// identifies anything, or null after reporting a syntax error in the pointer.
// Bindings made by xmlns() parts hold for the later parts of this pointer
// only; ctx keeps its own.
xmlXPathObjectPtr xmlXPtrEval(const xmlChar *str, xmlXPathContextPtr ctx);

#ifdef __cplusplus
}
#endif
#endif
