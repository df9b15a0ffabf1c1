// tessel: RELAX NG schemas (XML syntax): compiling them and validating trees against them.
#ifndef TESSEL_RELAXNG_H
#define TESSEL_RELAXNG_H

#include <tessel/error.h>
#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _xmlRelaxNG xmlRelaxNG;
typedef xmlRelaxNG *xmlRelaxNGPtr;
typedef struct _xmlRelaxNGParserCtxt xmlRelaxNGParserCtxt;
typedef xmlRelaxNGParserCtxt *xmlRelaxNGParserCtxtPtr;
typedef struct _xmlRelaxNGValidCtxt xmlRelaxNGValidCtxt;
typedef xmlRelaxNGValidCtxt *xmlRelaxNGValidCtxtPtr;

// Receivers of a context's messages: printf-style, the context first.
typedef void (*xmlRelaxNGValidityErrorFunc)(void *ctx, const char *msg, ...);
typedef void (*xmlRelaxNGValidityWarningFunc)(void *ctx, const char *msg, ...);

// A compilation context for the schema in the file or URL URL, or null
// when memory runs out. Freed with xmlRelaxNGFreeParserCtxt.
xmlRelaxNGParserCtxtPtr xmlRelaxNGNewParserCtxt(const char *URL);
// The same for size bytes of schema text at buffer (copied).
xmlRelaxNGParserCtxtPtr xmlRelaxNGNewMemParserCtxt(const char *buffer, int size);
// Routes the compilation messages to err and warn with ctx as first argument.
void xmlRelaxNGSetParserErrors(xmlRelaxNGParserCtxtPtr ctxt, xmlRelaxNGValidityErrorFunc err,
                               xmlRelaxNGValidityWarningFunc warn, void *ctx);
// Compiles the schema. Returns it (freed with xmlRelaxNGFree), or null after
// reporting why it cannot be compiled.
xmlRelaxNGPtr xmlRelaxNGParse(xmlRelaxNGParserCtxtPtr ctxt);
void xmlRelaxNGFreeParserCtxt(xmlRelaxNGParserCtxtPtr ctxt);
void xmlRelaxNGFree(xmlRelaxNGPtr schema);
// A validation context for schema (which must outlive it), or null.
xmlRelaxNGValidCtxtPtr xmlRelaxNGNewValidCtxt(xmlRelaxNGPtr schema);
void xmlRelaxNGSetValidErrors(xmlRelaxNGValidCtxtPtr ctxt, xmlRelaxNGValidityErrorFunc err,
                              xmlRelaxNGValidityWarningFunc warn, void *ctx);
// Validates doc: 0 valid, above 0 invalid, below 0 an internal error.
int xmlRelaxNGValidateDoc(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc);
void xmlRelaxNGFreeValidCtxt(xmlRelaxNGValidCtxtPtr ctxt);
// Releases the process-wide datatype tables; safe to call at any time.
void xmlRelaxNGCleanupTypes(void);

#ifdef __cplusplus
}
#endif
#endif
