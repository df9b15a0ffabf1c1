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
    XML_FROM_URI,
    XML_FROM_PATTERN  // pattern compilation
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
//   save 1400-1499, XInclude 1600-1649, catalog 1650-1699, schemas 1700-1999,
//   C14N 1950-1999, regexp 1300-1349, datatypes 1350-1399, Schematron 1900-1949,
//   patterns 2100-2149.
enum {
    XML_ERR_OK = 0,
    XML_ERR_INTERNAL_ERROR = 1,
    XML_ERR_NO_MEMORY = 2,
    XML_ERR_ARGUMENT = 3,  // a function was given an invalid argument
    XML_ERR_UNSUPPORTED_ENCODING = 32,
    XML_ERR_INVALID_CHAR = 9,
    XML_ERR_RESOURCE_LIMIT = 10  // a security limit was reached
};

// DTD validity codes (range 500-599): what the validator and the parser
// report about a document and its DTD.
enum {
    XML_DTD_ATTRIBUTE_DEFAULT = 500,
    XML_DTD_ATTRIBUTE_REDEFINED = 501,
    XML_DTD_ATTRIBUTE_VALUE = 502,  // value not allowed by the declared type
    XML_DTD_CONTENT_ERROR = 503,
    XML_DTD_CONTENT_MODEL = 504,  // children do not follow the content model
    XML_DTD_CONTENT_NOT_DETERMINIST = 505,
    XML_DTD_DIFFERENT_PREFIX = 506,
    XML_DTD_ELEM_DEFAULT_NAMESPACE = 507,
    XML_DTD_ELEM_NAMESPACE = 508,
    XML_DTD_ELEM_REDEFINED = 509,
    XML_DTD_EMPTY_NOTATION = 510,
    XML_DTD_ENTITY_TYPE = 511,
    XML_DTD_ID_FIXED = 512,
    XML_DTD_ID_REDEFINED = 513,
    XML_DTD_ID_SUBSET = 514,
    XML_DTD_INVALID_CHILD = 515,
    XML_DTD_INVALID_DEFAULT = 516,
    XML_DTD_LOAD_ERROR = 517,
    XML_DTD_MISSING_ATTRIBUTE = 518,
    XML_DTD_MIXED_CORRUPT = 519,
    XML_DTD_MULTIPLE_ID = 520,
    XML_DTD_NO_DOC = 521,
    XML_DTD_NO_DTD = 522,
    XML_DTD_NO_ELEM_NAME = 523,
    XML_DTD_NO_PREFIX = 524,
    XML_DTD_NO_ROOT = 525,
    XML_DTD_NOTATION_REDEFINED = 526,
    XML_DTD_NOTATION_VALUE = 527,
    XML_DTD_NOT_EMPTY = 528,
    XML_DTD_NOT_PCDATA = 529,
    XML_DTD_NOT_STANDALONE = 530,
    XML_DTD_ROOT_NAME = 531,
    XML_DTD_STANDALONE_WHITE_SPACE = 532,
    XML_DTD_UNKNOWN_ATTRIBUTE = 533,
    XML_DTD_UNKNOWN_ELEM = 534,
    XML_DTD_UNKNOWN_ENTITY = 535,
    XML_DTD_UNKNOWN_ID = 536,
    XML_DTD_UNKNOWN_NOTATION = 537,
    XML_DTD_STANDALONE_DEFAULTED = 538,
    XML_DTD_XMLID_VALUE = 539,
    XML_DTD_XMLID_TYPE = 540,
    XML_DTD_DUP_TOKEN = 541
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
// no other receiver, instead of the generic function. Parser diagnostics go to
// it ahead of a handler table's error and warning functions (a SAX2 table's
// own serror still comes first).
void xmlSetStructuredErrorFunc(void *ctx, xmlStructuredErrorFunc handler);
// Pointers to the current generic error function and its context.
xmlGenericErrorFunc *__xmlGenericError(void);
// The context handed to the generic error function.
void **__xmlGenericErrorContext(void);
// The process-wide structured handler (null when none).
xmlStructuredErrorFunc *__xmlStructuredError(void);
// The data handed to the structured handler.
void **__xmlStructuredErrorContext(void);

// The last error raised in this process, or null; xmlResetLastError clears it.
xmlErrorPtr xmlGetLastError(void);
// Clears the last error record.
void xmlResetLastError(void);
// Clears a record's strings and fields; copies one record into another.
void xmlResetError(xmlErrorPtr err);
// Copies from into to (strings duplicated); 0 on success, -1 on failure.
int xmlCopyError(xmlErrorPtr from, xmlErrorPtr to);

// Writes a record in the default text form to the generic error channel:
//   FILE:LINE: DOMAIN LEVEL : MESSAGE
// followed, when srcLine is given, by the source line around the error and a
// caret line. srcLine is the text holding the error's line (the excerpt stops
// at its end of line); srcCol the 1-based byte position of the error in it.
void xmlFormatError(const xmlError *err, const xmlChar *srcLine, int srcCol);

// Name of a domain ("parser", "validity", ...) and of a level ("warning", ...).
const char *xmlErrorDomainName(int domain);
// Name of a level: "warning", or "error" for errors and fatal errors.
const char *xmlErrorLevelName(xmlErrorLevel level);

#ifdef __cplusplus
}
#endif
#endif
