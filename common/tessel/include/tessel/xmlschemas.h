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

// XML Schema codes (range 1700-1799): compilation in XML_FROM_SCHEMASP,
// validation in XML_FROM_SCHEMASV.
enum {
    XML_SCHEMAP_LOAD = 1700,       // a schema document could not be read
    XML_SCHEMAP_PARSE = 1701,      // a schema document breaks the schema for schemas
    XML_SCHEMAP_RESOLVE = 1702,    // a reference that names no component
    XML_SCHEMAP_COMPONENT = 1703,  // a schema component constraint is broken
    XML_SCHEMAP_UPA = 1704,        // a content model is not deterministic
    XML_SCHEMAV_CONTENT = 1750,    // an element's children do not fit its content model
    XML_SCHEMAV_VALUE = 1751,      // a value is not valid for its simple type
    XML_SCHEMAV_ATTRIBUTE = 1752,  // a missing, unexpected or wrong attribute
    XML_SCHEMAV_NO_DECL = 1753,    // no declaration for the element
    XML_SCHEMAV_XSI = 1754,        // a bad xsi:type or xsi:nil
    XML_SCHEMAV_IDC = 1755,        // an identity constraint is violated
    XML_SCHEMAV_ID = 1756,         // a duplicate ID or an IDREF to no ID
    XML_SCHEMAV_INTERNAL = 1757    // validation could not go on (memory, limits)
};

typedef struct _xmlSchema xmlSchema;
typedef xmlSchema *xmlSchemaPtr;
typedef struct _xmlSchemaParserCtxt xmlSchemaParserCtxt;
typedef xmlSchemaParserCtxt *xmlSchemaParserCtxtPtr;
typedef struct _xmlSchemaValidCtxt xmlSchemaValidCtxt;
typedef xmlSchemaValidCtxt *xmlSchemaValidCtxtPtr;

// Receivers of a context's messages: printf-style, the context first. Each
// call carries one whole diagnostic line with its place
// ("file:line: element e: Schemas validity error : ...").
typedef void (*xmlSchemaValidityErrorFunc)(void *ctx, const char *msg, ...);
// Receives warnings the same way.
typedef void (*xmlSchemaValidityWarningFunc)(void *ctx, const char *msg, ...);

// A compilation context for the schema document in the file or URL URL, or
// null when memory runs out. Freed with xmlSchemaFreeParserCtxt.
xmlSchemaParserCtxtPtr xmlSchemaNewParserCtxt(const char *URL);
// The same for size bytes of schema text at buffer (copied).
xmlSchemaParserCtxtPtr xmlSchemaNewMemParserCtxt(const char *buffer, int size);
// Routes the compilation messages to err and warn with ctx as first argument.
void xmlSchemaSetParserErrors(xmlSchemaParserCtxtPtr ctxt, xmlSchemaValidityErrorFunc err,
                              xmlSchemaValidityWarningFunc warn, void *ctx);
// Compiles the schema. Returns it (freed with xmlSchemaFree), or null after
// reporting why it cannot be compiled.
xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr ctxt);
// Frees a compilation context; null is allowed. A schema it compiled lives on.
void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt);
// Frees a compiled schema; null is allowed. Free its validation contexts first.
void xmlSchemaFree(xmlSchemaPtr schema);
// A validation context for schema (which must outlive it), or null.
xmlSchemaValidCtxtPtr xmlSchemaNewValidCtxt(xmlSchemaPtr schema);
// Routes the validation messages to err and warn with ctx as first argument.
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
// Frees a validation context and any push validation it was running; null is allowed.
void xmlSchemaFreeValidCtxt(xmlSchemaValidCtxtPtr ctxt);

// ---- push validation, for callers that produce the events themselves ----
// The events of one document in document order. The context validates one
// document at a time; memory held grows with the element depth (and with
// the IDs and identity-constraint keys the document defines). Namespace
// bindings arrive with the element that declares them. xsi:schemaLocation
// and xsi:noNamespaceSchemaLocation are not followed: the context's schema
// is the whole schema.

// Starts a document, dropping any unfinished one. 0, or -1 on a bad argument
// or out of memory.
int xmlSchemaPushStartDocument(xmlSchemaValidCtxtPtr ctxt);
// A start tag: localname and URI (null: no namespace); nbNamespaces
// prefix/URI pairs declared on it (a null prefix is the default namespace);
// nbAttributes attributes as localname/URI/value triples (values already
// normalised as the parser delivers them); line for messages (0 unknown).
// 0, or -1 on a bad argument or when no document was started.
int xmlSchemaPushStartElement(xmlSchemaValidCtxtPtr ctxt, const xmlChar *localname,
                              const xmlChar *URI, int nbNamespaces, const xmlChar **namespaces,
                              int nbAttributes, const xmlChar **attributes, int line);
// len bytes of character data of the current element (CDATA included).
int xmlSchemaPushText(xmlSchemaValidCtxtPtr ctxt, const xmlChar *text, int len);
// The end tag of the current element.
int xmlSchemaPushEndElement(xmlSchemaValidCtxtPtr ctxt);
// Ends the document (closing what is still open): 0 valid, above 0 invalid,
// below 0 an internal error or no document started.
int xmlSchemaPushEndDocument(xmlSchemaValidCtxtPtr ctxt);

#ifdef __cplusplus
}
#endif
#endif
