// tessel: W3C XML Schema 1.0: compiling schemas and validating trees and event streams against them.
#ifndef TESSEL_XMLSCHEMAS_H
#define TESSEL_XMLSCHEMAS_H

#include <tessel/error.h>
#include <tessel/io.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _xmlSchema xmlSchema;
typedef xmlSchema *xmlSchemaPtr;
typedef struct _xmlSchemaParserCtxt xmlSchemaParserCtxt;
typedef xmlSchemaParserCtxt *xmlSchemaParserCtxtPtr;
typedef struct _xmlSchemaValidCtxt xmlSchemaValidCtxt;
typedef xmlSchemaValidCtxt *xmlSchemaValidCtxtPtr;

// Receivers of a context's messages: printf-style, the context first.
typedef void (*xmlSchemaValidityErrorFunc)(void *ctx, const char *msg, ...);
typedef void (*xmlSchemaValidityWarningFunc)(void *ctx, const char *msg, ...);

// A compilation context for the schema document in the file or URL URL, or
// null when memory runs out. Freed with xmlSchemaFreeParserCtxt.
xmlSchemaParserCtxtPtr xmlSchemaNewParserCtxt(const char *URL);
// The same for size bytes of schema text at buffer (copied).
xmlSchemaParserCtxtPtr xmlSchemaNewMemParserCtxt(const char *buffer, int size);
void xmlSchemaSetParserErrors(xmlSchemaParserCtxtPtr ctxt, xmlSchemaValidityErrorFunc err,
                              xmlSchemaValidityWarningFunc warn, void *ctx);
// Compiles the schema. Returns it (freed with xmlSchemaFree), or null after
// reporting why it cannot be compiled.
xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr ctxt);
void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt);
void xmlSchemaFree(xmlSchemaPtr schema);
// A validation context for schema (which must outlive it), or null.
xmlSchemaValidCtxtPtr xmlSchemaNewValidCtxt(xmlSchemaPtr schema);
void xmlSchemaSetValidErrors(xmlSchemaValidCtxtPtr ctxt, xmlSchemaValidityErrorFunc err,
                             xmlSchemaValidityWarningFunc warn, void *ctx);
// Names the instance in messages (copied; null clears it).
void xmlSchemaValidateSetFilename(xmlSchemaValidCtxtPtr ctxt, const char *filename);
// Validates doc: 0 valid, above 0 invalid, below 0 an internal error.
int xmlSchemaValidateDoc(xmlSchemaValidCtxtPtr ctxt, xmlDocPtr doc);
// Parses input (consumed, whatever the result) while validating it, passing
// every event on to sax with user_data when sax is not null. enc forces an
// encoding (XML_CHAR_ENCODING_NONE: detect). Returns as xmlSchemaValidateDoc.
int xmlSchemaValidateStream(xmlSchemaValidCtxtPtr ctxt, xmlParserInputBufferPtr input,
                            xmlCharEncoding enc, xmlSAXHandlerPtr sax, void *user_data);
void xmlSchemaFreeValidCtxt(xmlSchemaValidCtxtPtr ctxt);

#ifdef __cplusplus
}
#endif
#endif
