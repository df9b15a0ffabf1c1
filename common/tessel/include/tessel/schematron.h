// tessel: Schematron (1.5 and ISO) schemas with the XPath 1.0 query binding.
#ifndef TESSEL_SCHEMATRON_H
#define TESSEL_SCHEMATRON_H

#include <stdio.h>
#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _xmlSchematron xmlSchematron;
typedef xmlSchematron *xmlSchematronPtr;
typedef struct _xmlSchematronParserCtxt xmlSchematronParserCtxt;
typedef xmlSchematronParserCtxt *xmlSchematronParserCtxtPtr;
typedef struct _xmlSchematronValidCtxt xmlSchematronValidCtxt;
typedef xmlSchematronValidCtxt *xmlSchematronValidCtxtPtr;

// Report options of a validation context, combined with |.
typedef enum {
    XML_SCHEMATRON_OUT_QUIET = 1,  // report nothing
    XML_SCHEMATRON_OUT_TEXT = 2,   // one line per failed assertion or successful report
    XML_SCHEMATRON_OUT_XML = 4     // a report document
} xmlSchematronValidOptions;

// Schematron codes (range 1900-1949).
enum {
    XML_SCHEMATRON_SCHEMA_INVALID = 1900,  // the schema breaks a rule of the language
    XML_SCHEMATRON_XPATH = 1901,           // an expression of the schema does not compile
    XML_SCHEMATRON_ASSERT = 1902,          // an assertion failed in a document
    XML_SCHEMATRON_REPORT = 1903,          // a report fired in a document
    XML_SCHEMATRON_EVAL = 1904             // an expression could not be evaluated
};

// A compilation context for the schema in the file or URL URL, or null.
xmlSchematronParserCtxtPtr xmlSchematronNewParserCtxt(const char *URL);
// The same for size bytes of schema text at buffer (copied).
xmlSchematronParserCtxtPtr xmlSchematronNewMemParserCtxt(const char *buffer, int size);
// Compiles the schema, or returns null after reporting why it cannot be.
xmlSchematronPtr xmlSchematronParse(xmlSchematronParserCtxtPtr ctxt);
// Frees a compilation context (null is ignored).
void xmlSchematronFreeParserCtxt(xmlSchematronParserCtxtPtr ctxt);
// Frees a compiled schema (null is ignored).
void xmlSchematronFree(xmlSchematronPtr schema);
// A validation context reporting as options (xmlSchematronValidOptions) say.
xmlSchematronValidCtxtPtr xmlSchematronNewValidCtxt(xmlSchematronPtr schema, int options);
// Sends the reports of ctxt to out instead of standard error.
void xmlSchematronSetValidOutput(xmlSchematronValidCtxtPtr ctxt, FILE *out);
// Checks doc: each failed assertion and each report that fires is written as
// the context's options say. Returns 0 when valid, above 0 the number of
// failed assertions and fired reports, below 0 when an expression could not
// be evaluated (an internal error).
int xmlSchematronValidateDoc(xmlSchematronValidCtxtPtr ctxt, xmlDocPtr doc);
// Frees a validation context (null is ignored).
void xmlSchematronFreeValidCtxt(xmlSchematronValidCtxtPtr ctxt);

#ifdef __cplusplus
}
#endif
#endif
