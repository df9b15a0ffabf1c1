// tessel: RELAX NG schemas (XML syntax): compiling them and validating trees and element streams.
#ifndef TESSEL_RELAXNG_H
#define TESSEL_RELAXNG_H

#include <tessel/error.h>
#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

// RELAX NG codes (range 1000-1099): compilation in XML_FROM_RELAXNGP,
// validation in XML_FROM_RELAXNGV.
enum {
    XML_RNGP_SCHEMA_ERROR = 1000,  // the schema breaks a rule of the language
    XML_RNGV_ELEMENT = 1050,       // an element not allowed where it occurs
    XML_RNGV_ATTRIBUTE = 1051,     // an attribute not allowed, or one missing
    XML_RNGV_VALUE = 1052,         // a value that its datatype or value pattern refuses
    XML_RNGV_TEXT = 1053,          // text where none is allowed
    XML_RNGV_INCOMPLETE = 1054,    // an element whose content ends too early
    XML_RNGV_INTERNAL = 1055       // validation could not go on (limits, memory)
};

typedef struct _xmlRelaxNG xmlRelaxNG;
typedef xmlRelaxNG *xmlRelaxNGPtr;
typedef struct _xmlRelaxNGParserCtxt xmlRelaxNGParserCtxt;
typedef xmlRelaxNGParserCtxt *xmlRelaxNGParserCtxtPtr;
typedef struct _xmlRelaxNGValidCtxt xmlRelaxNGValidCtxt;
typedef xmlRelaxNGValidCtxt *xmlRelaxNGValidCtxtPtr;

// Receivers of a context's messages: printf-style, the context first.
typedef void (*xmlRelaxNGValidityErrorFunc)(void *ctx, const char *msg, ...);
// Receives warnings the same way.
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
// Routes the compilation messages as whole records to serror (overrides
// xmlRelaxNGSetParserErrors while set; null clears it).
void xmlRelaxNGSetParserStructuredErrors(xmlRelaxNGParserCtxtPtr ctxt,
                                         xmlStructuredErrorFunc serror, void *ctx);
// Frees a compilation context; null is allowed. A schema it compiled lives on.
void xmlRelaxNGFreeParserCtxt(xmlRelaxNGParserCtxtPtr ctxt);
// Frees a compiled schema; null is allowed. Free its validation contexts first.
void xmlRelaxNGFree(xmlRelaxNGPtr schema);
// A validation context for schema (which must outlive it), or null.
// Validation memoises its steps in the schema, so a schema serves one thread
// at a time; its contexts may be used one after another or interleaved.
xmlRelaxNGValidCtxtPtr xmlRelaxNGNewValidCtxt(xmlRelaxNGPtr schema);
// Routes the validation messages to err and warn with ctx as first argument;
// each message is one line "FILE:LINE: element NAME: DOMAIN LEVEL : TEXT".
void xmlRelaxNGSetValidErrors(xmlRelaxNGValidCtxtPtr ctxt, xmlRelaxNGValidityErrorFunc err,
                              xmlRelaxNGValidityWarningFunc warn, void *ctx);
// Routes the validation messages as whole records to serror (null clears it).
void xmlRelaxNGSetValidStructuredErrors(xmlRelaxNGValidCtxtPtr ctxt, xmlStructuredErrorFunc serror,
                                        void *ctx);
// Validates doc: 0 valid, above 0 invalid, below 0 an internal error.
int xmlRelaxNGValidateDoc(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc);

// Streaming validation, for the reader: the element events of one document
// in order. PushElement takes an element with its attributes (its children
// are not looked at), PushCData text inside the current element, PopElement
// the end of the current element (elem may be null). Each returns 0 when the
// event fitted, 1 when it broke the schema (the fault is reported and
// validation goes on), -1 on an internal error (memory, limits); text is
// judged when the next element starts or the current one ends, so PushCData
// gives 0 or -1. The ancestors of elem are read for namespace prefixes in
// QName values, so they must be in place as in a reader's tree. Memory is
// bounded by the depth of the document. doc and elem must live until the
// element's PopElement.
int xmlRelaxNGValidatePushElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem);
// Text (len bytes at data) inside the current element; 0, or -1 for a null argument, len < 0
// or an earlier internal error.
int xmlRelaxNGValidatePushCData(xmlRelaxNGValidCtxtPtr ctxt, const xmlChar *data, int len);
// The end of the current element (doc and elem are not used); 0, 1 or -1 as above.
int xmlRelaxNGValidatePopElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem);
// Ends the streamed document: 0 valid, above 0 invalid (the number of faults),
// below 0 an internal error. The context is then ready for the next document.
int xmlRelaxNGValidateStreamEnd(xmlRelaxNGValidCtxtPtr ctxt);
// Frees a validation context; null is allowed.
void xmlRelaxNGFreeValidCtxt(xmlRelaxNGValidCtxtPtr ctxt);
// Releases the process-wide datatype tables; safe to call at any time.
void xmlRelaxNGCleanupTypes(void);

#ifdef __cplusplus
}
#endif
#endif
