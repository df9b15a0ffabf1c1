// tessel: diagnostics. Every message is an xmlError record delivered through
// the channel the caller set up (structured handler, callback pair with user
// data, or the generic error channel).
#ifndef TESSEL_ERROR_H
#define TESSEL_ERROR_H

#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// Which part of the library raised a message.
typedef enum {
    XML_FROM_NONE = 0,
    XML_FROM_PARSER,     // the XML parser
    XML_FROM_TREE,       // tree building and manipulation
    XML_FROM_NAMESPACE,  // namespace checks of the parser
    XML_FROM_DTD,        // DTD parsing
    XML_FROM_HTML,       // the HTML parser
    XML_FROM_MEMORY,     // allocation failures
    XML_FROM_OUTPUT,     // the serialiser
    XML_FROM_IO,         // input and output
    XML_FROM_FTP,
    XML_FROM_HTTP,
    XML_FROM_XINCLUDE,
    XML_FROM_XPATH,
    XML_FROM_XPOINTER,
    XML_FROM_REGEXP,
    XML_FROM_DATATYPE,
    XML_FROM_SCHEMASP,  // XML Schema compilation
    XML_FROM_SCHEMASV,  // XML Schema validation
    XML_FROM_RELAXNGP,  // RELAX NG compilation
    XML_FROM_RELAXNGV,  // RELAX NG validation
    XML_FROM_CATALOG,
    XML_FROM_C14N,
    XML_FROM_XSLT,
    XML_FROM_VALID,  // DTD validation
    XML_FROM_CHECK,
    XML_FROM_WRITER,
    XML_FROM_MODULE,
    XML_FROM_I18N,  // encoding conversion
    XML_FROM_SCHEMATRONV,
    XML_FROM_BUFFER,
    XML_FROM_URI
} xmlErrorDomain;

// Severity of a message.
typedef enum {
    XML_ERR_NONE = 0,
    XML_ERR_WARNING = 1,  // a simple warning
    XML_ERR_ERROR = 2,    // a recoverable error
    XML_ERR_FATAL = 3     // a fatal error
} xmlErrorLevel;

// Codes shared by every module. Each module numbers its own codes in a range
// of its own, declared in its header:
//   parser 1-199, namespace 200-299, validity 500-599, HTML 800-899,
//   XPath 1200-1299, I/O 1500-1599, encoding 6000-6099, URI 7000-7099,
//   save 1400-1499, catalog 1650-1699, schemas 1700-1999, C14N 1950-1999,
//   regexp 1300-1349, datatypes 1350-1399.
enum {
    XML_ERR_OK = 0,
    XML_ERR_INTERNAL_ERROR = 1,
    XML_ERR_NO_MEMORY = 2,
    XML_ERR_ARGUMENT = 3,  // a function was given an invalid argument
    XML_ERR_UNSUPPORTED_ENCODING = 32,
    XML_ERR_INVALID_CHAR = 9,
    XML_ERR_RESOURCE_LIMIT = 10  // a security limit was reached
};

// One diagnostic.
typedef struct _xmlError {
    int domain;           // an xmlErrorDomain
    int code;             // the module's error code
    char *message;        // the text, without a trailing newline
    xmlErrorLevel level;  // severity
    char *file;           // file name or URL of the input, or null
    int line;             // line number (1-based), 0 when unknown
    char *str1;           // extra information (a name the message concerns)
    char *str2;
    char *str3;
    int int1;    // extra number
    int int2;    // column (1-based), 0 when unknown
    void *ctxt;  // the parser or validation context, if any
    void *node;  // the node concerned, if any
} xmlError;
typedef xmlError *xmlErrorPtr;

// A printf-style receiver taking its context first.
typedef void (*xmlGenericErrorFunc)(void *ctx, const char *msg, ...);
// A receiver of whole records.
typedef void (*xmlStructuredErrorFunc)(void *userData, xmlErrorPtr error);

// Installs the generic error function and its context. A null handler restores
// the default, which writes to standard error.
void xmlSetGenericErrorFunc(void *ctx, xmlGenericErrorFunc handler);
// Installs a structured handler; while set it receives every record that has
// no other receiver, instead of the generic function.
void xmlSetStructuredErrorFunc(void *ctx, xmlStructuredErrorFunc handler);
// Pointers to the current generic error function and its context.
xmlGenericErrorFunc *__xmlGenericError(void);
void **__xmlGenericErrorContext(void);
xmlStructuredErrorFunc *__xmlStructuredError(void);
void **__xmlStructuredErrorContext(void);

// The last error raised in this process, or null; xmlResetLastError clears it.
xmlErrorPtr xmlGetLastError(void);
void xmlResetLastError(void);
// Clears a record's strings and fields; copies one record into another.
void xmlResetError(xmlErrorPtr err);
int xmlCopyError(xmlErrorPtr from, xmlErrorPtr to);

// Writes a record in the default text form to the generic error channel:
//   FILE:LINE: DOMAIN LEVEL : MESSAGE
// followed, when srcLine is given, by the source line around the error and a
// caret line. srcLine is the text holding the error's line (the excerpt stops
// at its end of line); srcCol the 1-based byte position of the error in it.
void xmlFormatError(const xmlError *err, const xmlChar *srcLine, int srcCol);

// Name of a domain ("parser", "validity", ...) and of a level ("warning", ...).
const char *xmlErrorDomainName(int domain);
const char *xmlErrorLevelName(xmlErrorLevel level);

#ifdef __cplusplus
}
#endif
#endif
