// tessel: XInclude 1.0 processing of a document tree.
#ifndef TESSEL_XINCLUDE_H
#define TESSEL_XINCLUDE_H

#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

// Replaces the xi:include elements of doc by what they include, with the
// parse-option bits flags applied to every included document. Returns the
// number of substitutions made, or -1 after reporting a failure.
int xmlXIncludeProcessFlags(xmlDocPtr doc, int flags);
// The same with no parse options.
int xmlXIncludeProcess(xmlDocPtr doc);

#ifdef __cplusplus
}
#endif
#endif
