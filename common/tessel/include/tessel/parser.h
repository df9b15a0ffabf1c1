// tessel: the XML parser. Pull (xmlRead*), context-reusing (xmlCtxtRead*),
// push (xmlCreatePushParserCtxt + xmlParseChunk) and SAX1/SAX2 event interfaces.
#ifndef TESSEL_PARSER_H
#define TESSEL_PARSER_H

#include <stdarg.h>
#include <tessel/dict.h>
#include <tessel/dtd.h>
#include <tessel/encoding.h>
#include <tessel/entities.h>
#include <tessel/error.h>
#include <tessel/io.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// Parser codes (range 1-199) and namespace codes (200-299).
typedef enum {
    XML_ERR_DOCUMENT_START = 4,       // Start tag expected, '<' not found
    XML_ERR_DOCUMENT_EMPTY = 5,
    XML_ERR_DOCUMENT_END = 6,         // Extra content at the end of the document
    XML_ERR_INVALID_HEX_CHARREF = 7,
    XML_ERR_INVALID_DEC_CHARREF = 8,
    XML_ERR_UNDECLARED_ENTITY = 26,
    XML_WAR_UNDECLARED_ENTITY = 27,
    XML_ERR_UNPARSED_ENTITY = 28,
    XML_ERR_ENTITY_IS_EXTERNAL = 29,
    XML_ERR_ENTITY_IS_PARAMETER = 30,
    XML_ERR_LT_IN_ATTRIBUTE = 38,
    XML_ERR_ATTRIBUTE_NOT_STARTED = 39,
    XML_ERR_ATTRIBUTE_WITHOUT_VALUE = 41,
    XML_ERR_ATTRIBUTE_REDEFINED = 42,
    XML_ERR_COMMENT_NOT_FINISHED = 45,
    XML_ERR_PI_NOT_STARTED = 46,
    XML_ERR_PI_NOT_FINISHED = 47,
    XML_ERR_NOTATION_NOT_STARTED = 48,
    XML_ERR_CDATA_NOT_FINISHED = 63,
    XML_ERR_RESERVED_XML_NAME = 64,
    XML_ERR_SPACE_REQUIRED = 65,
    XML_ERR_NAME_REQUIRED = 68,
    XML_ERR_XMLDECL_NOT_FINISHED = 57,
    XML_ERR_GT_REQUIRED = 73,
    XML_ERR_LTSLASH_REQUIRED = 74,
    XML_ERR_EQUAL_REQUIRED = 75,
    XML_ERR_TAG_NAME_MISMATCH = 76,
    XML_ERR_TAG_NOT_FINISHED = 77,
    XML_ERR_STANDALONE_VALUE = 78,
    XML_ERR_ENCODING_NAME = 79,
    XML_ERR_HYPHEN_IN_COMMENT = 80,
    XML_ERR_INVALID_ENCODING = 81,
    XML_ERR_EXT_ENTITY_STANDALONE = 82,
    XML_ERR_CONDSEC_INVALID = 83,
    XML_ERR_VALUE_REQUIRED = 84,
    XML_ERR_NOT_WELL_BALANCED = 85,
    XML_ERR_EXTRA_CONTENT = 86,
    XML_ERR_ENTITY_CHAR_ERROR = 87,
    XML_ERR_ENTITY_PE_INTERNAL = 88,
    XML_ERR_ENTITY_LOOP = 89,
    XML_ERR_ENTITY_BOUNDARY = 90,
    XML_ERR_INVALID_URI = 91,
    XML_ERR_URI_FRAGMENT = 92,
    XML_WAR_CATALOG_PI = 93,
    XML_ERR_NO_DTD = 94,
    XML_ERR_CONDSEC_INVALID_KEYWORD = 95,
    XML_ERR_VERSION_MISSING = 96,
    XML_WAR_UNKNOWN_VERSION = 97,
    XML_WAR_LANG_VALUE = 98,
    XML_WAR_NS_URI = 99,
    XML_WAR_NS_URI_RELATIVE = 100,
    XML_ERR_MISSING_ENCODING = 101,
    XML_WAR_SPACE_VALUE = 102,
    XML_ERR_NOT_STANDALONE = 103,
    XML_ERR_ENTITY_PROCESSING = 104,
    XML_ERR_NOTATION_PROCESSING = 105,
    XML_WAR_NS_COLUMN = 106,
    XML_WAR_ENTITY_REDEFINED = 107,
    XML_ERR_UNKNOWN_VERSION = 108,
    XML_ERR_VERSION_MISMATCH = 109,
    XML_ERR_NAME_TOO_LONG = 110,
    XML_ERR_USER_STOP = 111,
    XML_ERR_COMMENT_ABRUPTLY_ENDED = 112,
    XML_ERR_ENTITY_AMPLIFICATION = 113,  // entity expansion limit reached
    XML_ERR_DEPTH_LIMIT = 114,           // element or entity nesting too deep
    XML_ERR_SYNTAX = 115,                // any other syntax error
    XML_NS_ERR_XML_NAMESPACE = 200,
    XML_NS_ERR_UNDEFINED_NAMESPACE = 201,
    XML_NS_ERR_QNAME = 202,
    XML_NS_ERR_ATTRIBUTE_REDEFINED = 203,
    XML_NS_ERR_EMPTY = 204,
    XML_NS_ERR_COLON = 205
} xmlParserErrors;

// Parse-option bits.
typedef enum {
    XML_PARSE_RECOVER = 1 << 0,     // keep parsing after errors
    XML_PARSE_NOENT = 1 << 1,       // substitute entities
    XML_PARSE_DTDLOAD = 1 << 2,     // load the external subset
    XML_PARSE_DTDATTR = 1 << 3,     // default attributes from the DTD
    XML_PARSE_DTDVALID = 1 << 4,    // validate with the DTD
    XML_PARSE_NOERROR = 1 << 5,     // suppress error reports
    XML_PARSE_NOWARNING = 1 << 6,   // suppress warning reports
    XML_PARSE_PEDANTIC = 1 << 7,    // pedantic error reporting
    XML_PARSE_NOBLANKS = 1 << 8,    // drop ignorable blank nodes
    XML_PARSE_SAX1 = 1 << 9,        // use the SAX1 interface
    XML_PARSE_XINCLUDE = 1 << 10,   // XInclude substitution
    XML_PARSE_NONET = 1 << 11,      // forbid network access
    XML_PARSE_NODICT = 1 << 12,     // do not reuse the context dictionary
    XML_PARSE_NSCLEAN = 1 << 13,    // remove redundant namespace declarations
    XML_PARSE_NOCDATA = 1 << 14,    // merge CDATA as text nodes
    XML_PARSE_NOXINCNODE = 1 << 15, // no XINCLUDE START/END nodes
    XML_PARSE_COMPACT = 1 << 16,    // compact small text nodes
    XML_PARSE_OLD10 = 1 << 17,      // XML 1.0 name rules before the fifth edition
    XML_PARSE_NOBASEFIX = 1 << 18,  // do not fix up XInclude xml:base URIs
    XML_PARSE_HUGE = 1 << 19,       // relax every hard-coded limit
    XML_PARSE_OLDSAX = 1 << 20,
    XML_PARSE_IGNORE_ENC = 1 << 21, // ignore the declared encoding
    XML_PARSE_BIG_LINES = 1 << 22   // line numbers beyond 65535
} xmlParserOption;

// The parser's limits (see the README's table); XML_PARSE_HUGE lifts each
// to its huge value.
#define XML_MAX_TEXT_LENGTH 10000000    // bytes in one text node, attribute value or literal
#define XML_MAX_HUGE_LENGTH 1000000000  // the same in huge mode
#define XML_MAX_NAME_LENGTH 50000       // bytes in one name
#define XML_MAX_HUGE_NAME_LENGTH 10000000  // the same in huge mode
#define XML_DEFAULT_MAX_DEPTH 10000     // element nesting
#define XML_HUGE_MAX_DEPTH 1000000      // the same in huge mode
#define XML_MAX_ENTITY_DEPTH 40         // entity references nested inside entities
#define XML_HUGE_MAX_ENTITY_DEPTH 1024  // the same in huge mode

typedef struct _xmlParserInput xmlParserInput;
typedef xmlParserInput *xmlParserInputPtr;
typedef struct _xmlParserCtxt xmlParserCtxt;
typedef xmlParserCtxt *xmlParserCtxtPtr;
typedef struct _xmlSAXLocator xmlSAXLocator;
typedef xmlSAXLocator *xmlSAXLocatorPtr;

// Frees the string a string input reads (the input's `free` field).
typedef void (*xmlParserInputDeallocate)(xmlChar *str);

// One input being parsed: the document, an external subset, an entity.
// base..end is decoded UTF-8, NUL-terminated at end; cur is the position.
struct _xmlParserInput {
    xmlParserInputBufferPtr buf; // the source, or null for a string input
    const char *filename;        // the file name or URI, or null
    const char *directory;       // base directory for relative references
    const xmlChar *base;         // start of the decoded data held
    const xmlChar *cur;          // current position
    const xmlChar *end;          // end of the decoded data held
    int length;                  // unused
    int line;                    // current line (1-based)
    int col;                     // current column (1-based, in characters)
    unsigned long consumed;      // bytes consumed before base
    xmlParserInputDeallocate free; // frees base for string inputs, or null
    const xmlChar *encoding;     // the declared encoding of this entity
    const xmlChar *version;      // the version of this entity
    int standalone;
    int id;                      // unique id of this input in its context
    unsigned long parentConsumed;
    xmlEntityPtr entity;         // the entity this input reads, or null
    void *impl;                  // parser state for this input
};

// The location interface given to setDocumentLocator.
struct _xmlSAXLocator {
    const xmlChar *(*getPublicId)(void *ctx);
    const xmlChar *(*getSystemId)(void *ctx);
    int (*getLineNumber)(void *ctx);
    int (*getColumnNumber)(void *ctx);
};

// Handler types. ctx is the context's userData (the context itself by default).
typedef xmlParserInputPtr (*resolveEntitySAXFunc)(void *ctx, const xmlChar *publicId,
                                                  const xmlChar *systemId);
// The DOCTYPE declaration: the root name and identifiers (null when absent). Called for every
// DOCTYPE, before its internal subset (if any) is parsed.
typedef void (*internalSubsetSAXFunc)(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                                      const xmlChar *SystemID);
// After the internal subset, when the DOCTYPE names an external subset (not called otherwise).
typedef void (*externalSubsetSAXFunc)(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                                      const xmlChar *SystemID);
// Looks up a general entity by name; null when undeclared. The parser never frees the result.
typedef xmlEntityPtr (*getEntitySAXFunc)(void *ctx, const xmlChar *name);
// The same for a parameter entity.
typedef xmlEntityPtr (*getParameterEntitySAXFunc)(void *ctx, const xmlChar *name);
// An entity declaration; type is an xmlEntityType. content is an internal entity's replacement
// text (parameter-entity and character references expanded, general ones kept; null for external
// entities) in a buffer of the parser's, valid during the call only.
typedef void (*entityDeclSAXFunc)(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                                  const xmlChar *systemId, xmlChar *content);
// A notation declaration; either identifier may be null.
typedef void (*notationDeclSAXFunc)(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                    const xmlChar *systemId);
// tree is owned by the handler.
typedef void (*attributeDeclSAXFunc)(void *ctx, const xmlChar *elem, const xmlChar *fullname,
                                     int type, int def, const xmlChar *defaultValue,
                                     xmlEnumerationPtr tree);
// content is owned by the parser.
typedef void (*elementDeclSAXFunc)(void *ctx, const xmlChar *name, int type,
                                   xmlElementContentPtr content);
// An unparsed entity declaration (external, with NDATA notationName).
typedef void (*unparsedEntityDeclSAXFunc)(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                          const xmlChar *systemId, const xmlChar *notationName);
// Hands over the locator (static; its functions take the parser context) before startDocument.
typedef void (*setDocumentLocatorSAXFunc)(void *ctx, xmlSAXLocatorPtr loc);
// The start of the document.
typedef void (*startDocumentSAXFunc)(void *ctx);
// The end of the document.
typedef void (*endDocumentSAXFunc)(void *ctx);
// atts: name, value, name, value, ..., null (or null when there are none).
typedef void (*startElementSAXFunc)(void *ctx, const xmlChar *name, const xmlChar **atts);
// A SAX1 end tag, with the element's qualified name.
typedef void (*endElementSAXFunc)(void *ctx, const xmlChar *name);
// Not called by the parser (SAX1 attributes come with startElement); kept for table layout.
typedef void (*attributeSAXFunc)(void *ctx, const xmlChar *name, const xmlChar *value);
// An entity reference left unexpanded (entity substitution off), by name without & and ;.
typedef void (*referenceSAXFunc)(void *ctx, const xmlChar *name);
// Character data: len bytes of UTF-8 at ch, not NUL-terminated, valid during the call only.
// Long text may arrive in several calls.
typedef void (*charactersSAXFunc)(void *ctx, const xmlChar *ch, int len);
// White space in element-only content (as characters, valid during the call only).
typedef void (*ignorableWhitespaceSAXFunc)(void *ctx, const xmlChar *ch, int len);
// A processing instruction: its target and data (null when it has none).
typedef void (*processingInstructionSAXFunc)(void *ctx, const xmlChar *target, const xmlChar *data);
// A comment's text, NUL-terminated, valid during the call only.
typedef void (*commentSAXFunc)(void *ctx, const xmlChar *value);
// A CDATA section's len bytes (not NUL-terminated); without this handler, or with
// XML_PARSE_NOCDATA, they go to characters.
typedef void (*cdataBlockSAXFunc)(void *ctx, const xmlChar *value, int len);
// Receives each warning as printf-style text ("%s\n" and the message) unless a structured
// handler (serror of a SAX2 table, or the process-wide one) takes records.
typedef void (*warningSAXFunc)(void *ctx, const char *msg, ...);
// The same for errors, fatal ones included (fatalError gets those only when this is null).
typedef void (*errorSAXFunc)(void *ctx, const char *msg, ...);
// Receives fatal errors only when the table has no error handler.
typedef void (*fatalErrorSAXFunc)(void *ctx, const char *msg, ...);
// 1 when the document is standalone; set by the default tables, never called by the parser.
typedef int (*isStandaloneSAXFunc)(void *ctx);
// 1 when the document has an internal subset (not called by the parser).
typedef int (*hasInternalSubsetSAXFunc)(void *ctx);
// 1 when the document has an external subset (not called by the parser).
typedef int (*hasExternalSubsetSAXFunc)(void *ctx);
// namespaces: nb_namespaces pairs (prefix, URI). attributes: nb_attributes
// groups of five (localname, prefix, URI, value, end), the value being the
// bytes from value to end (not NUL-terminated); the last nb_defaulted come
// from DTD defaults.
typedef void (*startElementNsSAX2Func)(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                                       const xmlChar *URI, int nb_namespaces,
                                       const xmlChar **namespaces, int nb_attributes,
                                       int nb_defaulted, const xmlChar **attributes);
// A SAX2 end tag: the element's local name, prefix (or null) and namespace name (or null).
typedef void (*endElementNsSAX2Func)(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                                     const xmlChar *URI);

// The SAX2 marker for `initialized`; 1 marks a SAX1 table.
#define XML_SAX2_MAGIC 0xDEEDBEAF

// A handler table: null entries are skipped. serror, startElementNs and endElementNs are only
// used when `initialized` is XML_SAX2_MAGIC.
typedef struct _xmlSAXHandler {
    internalSubsetSAXFunc internalSubset;
    isStandaloneSAXFunc isStandalone;
    hasInternalSubsetSAXFunc hasInternalSubset;
    hasExternalSubsetSAXFunc hasExternalSubset;
    resolveEntitySAXFunc resolveEntity;
    getEntitySAXFunc getEntity;
    entityDeclSAXFunc entityDecl;
    notationDeclSAXFunc notationDecl;
    attributeDeclSAXFunc attributeDecl;
    elementDeclSAXFunc elementDecl;
    unparsedEntityDeclSAXFunc unparsedEntityDecl;
    setDocumentLocatorSAXFunc setDocumentLocator;
    startDocumentSAXFunc startDocument;
    endDocumentSAXFunc endDocument;
    startElementSAXFunc startElement;
    endElementSAXFunc endElement;
    referenceSAXFunc reference;
    charactersSAXFunc characters;
    ignorableWhitespaceSAXFunc ignorableWhitespace;
    processingInstructionSAXFunc processingInstruction;
    commentSAXFunc comment;
    warningSAXFunc warning;
    errorSAXFunc error;
    fatalErrorSAXFunc fatalError;
    getParameterEntitySAXFunc getParameterEntity;
    cdataBlockSAXFunc cdataBlock;
    externalSubsetSAXFunc externalSubset;
    unsigned int initialized;
    void *_private;
    startElementNsSAX2Func startElementNs;
    endElementNsSAX2Func endElementNs;
    xmlStructuredErrorFunc serror;
} xmlSAXHandler;
typedef xmlSAXHandler *xmlSAXHandlerPtr;

// Loads an external resource (DTD, entity) as a parser input, or null.
typedef xmlParserInputPtr (*xmlExternalEntityLoader)(const char *URL, const char *ID,
                                                     xmlParserCtxtPtr context);

typedef enum {
    XML_PARSER_EOF = -1,
    XML_PARSER_START = 0,
    XML_PARSER_MISC,
    XML_PARSER_PI,
    XML_PARSER_DTD,
    XML_PARSER_PROLOG,
    XML_PARSER_COMMENT,
    XML_PARSER_START_TAG,
    XML_PARSER_CONTENT,
    XML_PARSER_CDATA_SECTION,
    XML_PARSER_END_TAG,
    XML_PARSER_ENTITY_DECL,
    XML_PARSER_ENTITY_VALUE,
    XML_PARSER_ATTRIBUTE_VALUE,
    XML_PARSER_SYSTEM_LITERAL,
    XML_PARSER_EPILOG,
    XML_PARSER_IGNORE,
    XML_PARSER_PUBLIC_LITERAL
} xmlParserInputState;

// A parser context. Fields below are read by applications; the parser's own
// state lives in the object `impl` points to.
struct _xmlParserCtxt {
    xmlSAXHandlerPtr sax;      // the handler table (owned by the context unless replaced)
    void *userData;            // first argument of the handlers (the context by default)
    xmlDocPtr myDoc;           // the document being built
    int wellFormed;            // 1 until a well-formedness error
    int replaceEntities;       // substitute entities
    const xmlChar *version;    // the XML version declared
    const xmlChar *encoding;   // the encoding declared (or forced)
    int standalone;            // standalone declaration (-1 absent)
    int html;                  // 1 for an HTML parser context
    xmlParserInputPtr input;   // current input
    int inputNr;               // inputs on the stack
    int inputMax;
    xmlParserInputPtr *inputTab; // the input stack (document first)
    xmlNodePtr node;           // current element of the tree builder
    int nodeNr;
    int nodeMax;
    xmlNodePtr *nodeTab;
    int record_info;
    int errNo;                 // code of the last error
    int hasExternalSubset;
    int hasPErefs;
    int external;              // parsing an external entity
    int valid;                 // 1 until a validity error (when validating)
    int validate;              // validate while parsing
    xmlValidCtxt vctxt;        // the validity context (userData, error, warning)
    xmlParserInputState instate;
    int token;
    char *directory;
    const xmlChar *name;       // current element name
    int nameNr;
    int nameMax;
    const xmlChar **nameTab;
    long nbChars;
    long checkIndex;
    int keepBlanks;            // keep ignorable white space
    int disableSAX;            // 1 after a fatal error (no more events), 2 stopped
    int inSubset;              // 1 internal subset, 2 external subset
    const xmlChar *intSubName;
    xmlChar *extSubURI;
    xmlChar *extSubSystem;
    int *space;
    int spaceNr;
    int spaceMax;
    int *spaceTab;
    int depth;                 // entity nesting depth
    int charset;
    int nodelen;
    int nodemem;
    int pedantic;
    void *_private;            // for the application
    int loadsubset;            // bit 2: load the external subset; bit 4: default attributes
    int linenumbers;
    void *catalogs;            // document-local catalogs (oasis-xml-catalog PI)
    int recovery;              // recover mode
    int progressive;           // push parser
    xmlDictPtr dict;           // the context's dictionary
    const xmlChar **atts;
    int maxatts;
    int docdict;               // the document uses the context's dictionary
    int sax2;                  // SAX2 events
    int options;               // the options in effect (xmlParserOption)
    int dictNames;             // names in the tree come from the dictionary
    xmlError lastError;        // the last error raised on this context
    int parseMode;
    unsigned long nbentities;  // entity references expanded
    unsigned long sizeentities; // bytes of external entities read
    int input_id;
    unsigned long sizeentcopy; // bytes copied by entity expansion
    void *impl;                // the parser's own state
};

// Initialisation and clean-up (see globals.h for xmlInitParser/xmlCleanupParser).

// Parses a file or URL into a tree; null when it is not well formed (unless
// recovering). encoding forces an encoding when non-null.
xmlDocPtr xmlReadFile(const char *URL, const char *encoding, int options);
// Parses size bytes at buffer (read in place, not copied; URL names the document for base URIs
// and messages). The caller owns the tree (xmlFreeDoc); null on failure.
xmlDocPtr xmlReadMemory(const char *buffer, int size, const char *URL, const char *encoding,
                        int options);
// The same for a NUL-terminated string.
xmlDocPtr xmlReadDoc(const xmlChar *cur, const char *URL, const char *encoding, int options);
// Reads from a descriptor, which is not closed.
xmlDocPtr xmlReadFd(int fd, const char *URL, const char *encoding, int options);
// Reads through callbacks; ioclose is called exactly once, on every path.
xmlDocPtr xmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose, void *ioctx,
                    const char *URL, const char *encoding, int options);
// The same, reusing a context (reset first; gives the results of a fresh one).
xmlDocPtr xmlCtxtReadFile(xmlParserCtxtPtr ctxt, const char *filename, const char *encoding,
                          int options);
// The xmlReadMemory counterpart on a reused context.
xmlDocPtr xmlCtxtReadMemory(xmlParserCtxtPtr ctxt, const char *buffer, int size, const char *URL,
                            const char *encoding, int options);
// The xmlReadDoc counterpart on a reused context.
xmlDocPtr xmlCtxtReadDoc(xmlParserCtxtPtr ctxt, const xmlChar *cur, const char *URL,
                         const char *encoding, int options);
// The xmlReadFd counterpart on a reused context (the descriptor is not closed).
xmlDocPtr xmlCtxtReadFd(xmlParserCtxtPtr ctxt, int fd, const char *URL, const char *encoding,
                        int options);
// The xmlReadIO counterpart on a reused context; ioclose is called once, on every path.
xmlDocPtr xmlCtxtReadIO(xmlParserCtxtPtr ctxt, xmlInputReadCallback ioread,
                        xmlInputCloseCallback ioclose, void *ioctx, const char *URL,
                        const char *encoding, int options);
// SAX1-default parse of a file without option bits (library defaults apply).
xmlDocPtr xmlParseFile(const char *filename);
// The same for size bytes of memory; null when not well formed.
xmlDocPtr xmlParseMemory(const char *buffer, int size);
// The same for a NUL-terminated string.
xmlDocPtr xmlParseDoc(const xmlChar *cur);
// Like xmlParseFile, but keeps the tree built so far when the document is not well formed.
xmlDocPtr xmlRecoverFile(const char *filename);
// The same for size bytes of memory.
xmlDocPtr xmlRecoverMemory(const char *buffer, int size);
// Parses with a caller's handler table; 0 when well formed, else the error code.
int xmlSAXUserParseFile(xmlSAXHandlerPtr sax, void *user_data, const char *filename);
// The same for size bytes of memory (-1 when the context cannot be made).
int xmlSAXUserParseMemory(xmlSAXHandlerPtr sax, void *user_data, const char *buffer, int size);

// Contexts.
// A new context with the default tree-building handlers; freed with xmlFreeParserCtxt. Null when
// memory ran out.
xmlParserCtxtPtr xmlNewParserCtxt(void);
// A context using sax (copied) with userData (null: the context itself).
xmlParserCtxtPtr xmlNewSAXParserCtxt(const xmlSAXHandler *sax, void *userData);
// Frees the context with its inputs, handler table and dictionary reference. A tree left in
// ctxt->myDoc is not freed: take it (and free it) first. Null is ignored.
void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt);
// Returns the context to its state before any parse: inputs closed, ctxt->myDoc freed, errors
// cleared, a fresh dictionary when the old one holds names.
void xmlCtxtReset(xmlParserCtxtPtr ctxt);
// Resets the context (as xmlCtxtReset, when it was used) for push parsing of a new document, with
// an optional first chunk, file name and forced encoding; 0 on success, -1 on failure.
int xmlCtxtResetPush(xmlParserCtxtPtr ctxt, const char *chunk, int size, const char *filename,
                     const char *encoding);
// Applies option bits to a context; returns the bits it did not know (0 if all known).
int xmlCtxtUseOptions(xmlParserCtxtPtr ctxt, int options);
// A context ready to parse filename (opened through the entity loader) with xmlParseDocument;
// null when it cannot be opened (reported).
xmlParserCtxtPtr xmlCreateFileParserCtxt(const char *filename);
// The same, with option bits applied first.
xmlParserCtxtPtr xmlCreateURLParserCtxt(const char *filename, int options);
// A context ready to parse a copy of size bytes at buffer; null for a null buffer or size < 0.
xmlParserCtxtPtr xmlCreateMemoryParserCtxt(const char *buffer, int size);
// The same for a NUL-terminated string.
xmlParserCtxtPtr xmlCreateDocParserCtxt(const xmlChar *cur);
// A context reading through callbacks with handler table sax (copied; null: the default) and
// user_data; ioclose is called once, also when creation fails (null returned).
xmlParserCtxtPtr xmlCreateIOParserCtxt(xmlSAXHandlerPtr sax, void *user_data,
                                       xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                       void *ioctx, xmlCharEncoding enc);
// Parses the input on the context's stack; 0 when well formed, -1 otherwise.
// The tree (if any) is left in ctxt->myDoc.
int xmlParseDocument(xmlParserCtxtPtr ctxt);
// Parses the context's input as an external parsed entity (content without a root element);
// 0 when well formed, -1 otherwise.
int xmlParseExtParsedEnt(xmlParserCtxtPtr ctxt);
// Stops the parse at the next check: no more events, errNo XML_ERR_USER_STOP. Callable from a
// handler. Null is ignored.
void xmlStopParser(xmlParserCtxtPtr ctxt);
// Switches the current input to an encoding; 0 on success, -1 on failure.
int xmlSwitchEncoding(xmlParserCtxtPtr ctxt, xmlCharEncoding enc);
// Decodes the rest of the current input with handler, which the input takes over; 0 on success,
// -1 on failure. With a null context, input or buffer the handler is not taken (nor closed).
int xmlSwitchToEncoding(xmlParserCtxtPtr ctxt, xmlCharEncodingHandlerPtr handler);

// Push parsing. The first chunk may be null. terminate != 0 ends the document.
xmlParserCtxtPtr xmlCreatePushParserCtxt(xmlSAXHandlerPtr sax, void *user_data, const char *chunk,
                                         int size, const char *filename);
// 0 on success, else the code of the error (the document is then not well formed).
int xmlParseChunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate);

// Inputs.
// An input reading from buf (which the input takes over); null on failure
// (buf is then freed).
xmlParserInputPtr xmlNewIOInputStream(xmlParserCtxtPtr ctxt, xmlParserInputBufferPtr input,
                                      xmlCharEncoding enc);
// An input reading filename (a path, file: URI or "-"); null when it cannot be opened (reported
// through ctxt, which may be null). Freed with xmlFreeInputStream unless pushed.
xmlParserInputPtr xmlNewInputFromFile(xmlParserCtxtPtr ctxt, const char *filename);
// An input reading a copy of the NUL-terminated buffer; null for a null buffer or out of memory.
xmlParserInputPtr xmlNewStringInputStream(xmlParserCtxtPtr ctxt, const xmlChar *buffer);
// An input reading entity's replacement text (internal: its content, read in place, so the
// entity must outlive the input) or its resource (external: through the entity loader).
xmlParserInputPtr xmlNewEntityInputStream(xmlParserCtxtPtr ctxt, xmlEntityPtr entity);
// Frees an input that is not on a context's stack, with its buffer; null is ignored.
void xmlFreeInputStream(xmlParserInputPtr input);
// Pushes an input on the context's stack; the new depth, or -1 (input freed).
int inputPush(xmlParserCtxtPtr ctxt, xmlParserInputPtr value);
// Takes the top input off the stack and returns it (now the caller's), or null when empty.
xmlParserInputPtr inputPop(xmlParserCtxtPtr ctxt);

// DTDs.
// Loads and parses an external DTD by public and/or system identifier (through
// the entity loader); null when it cannot be loaded or is not well formed.
xmlDtdPtr xmlParseDTD(const xmlChar *ExternalID, const xmlChar *SystemID);
// The same with a handler table (null: the default; its resolveEntity, if any, opens the DTD).
// The DTD belongs to no document; the caller frees it with xmlFreeDtd.
xmlDtdPtr xmlSAXParseDTD(xmlSAXHandlerPtr sax, const xmlChar *ExternalID, const xmlChar *SystemID);
// Parses an external subset read from input (taken over, freed also on failure), enc forcing an
// encoding unless XML_CHAR_ENCODING_NONE; a DTD the caller frees, or null.
xmlDtdPtr xmlIOParseDTD(xmlSAXHandlerPtr sax, xmlParserInputBufferPtr input, xmlCharEncoding enc);

// Parses a well-balanced chunk of content in the context of node; 0 on success.
int xmlParseInNodeContext(xmlNodePtr node, const char *data, int datalen, int options,
                          xmlNodePtr *lst);
// Parses string as content (a balanced chunk) for doc (null: a scratch document) with handler
// table sax; on success 0 and, when lst is non-null, the new nodes as an unlinked list the caller
// owns. -1 on failure (lst null). depth is not used.
int xmlParseBalancedChunkMemory(xmlDocPtr doc, xmlSAXHandlerPtr sax, void *user_data, int depth,
                                const xmlChar *string, xmlNodePtr *lst);

// Entity loading.
// Installs the process-wide loader used for every external resource; null restores the default.
void xmlSetExternalEntityLoader(xmlExternalEntityLoader f);
// The loader installed now (the default one when none was set).
xmlExternalEntityLoader xmlGetExternalEntityLoader(void);
// Calls the current loader.
xmlParserInputPtr xmlLoadExternalEntity(const char *URL, const char *ID, xmlParserCtxtPtr ctxt);
// Loads only local files and file: URIs; refuses everything else with a message.
xmlParserInputPtr xmlNoNetExternalEntityLoader(const char *URL, const char *ID,
                                               xmlParserCtxtPtr ctxt);

// Default printf-style receivers for the handler table's warning, error and
// fatalError entries (ctx is the parser context). Each prints
// "FILE:LINE: DOMAIN LEVEL : MESSAGE" with the source excerpt and caret to
// the generic error channel, using ctxt->lastError and ctxt->input.
void xmlParserError(void *ctx, const char *msg, ...);
// The same for warnings.
void xmlParserWarning(void *ctx, const char *msg, ...);
// The same for validity errors (domain: validity).
void xmlParserValidityError(void *ctx, const char *msg, ...);
// The same for validity warnings.
void xmlParserValidityWarning(void *ctx, const char *msg, ...);

// Errors.
// The last error raised on the parser context ctx (a record inside it, valid until the next
// error or reset), or null when none or ctx is null.
xmlErrorPtr xmlCtxtGetLastError(void *ctx);
// Clears the context's last error and errNo.
void xmlCtxtResetLastError(void *ctx);

// Handler tables: fills hdlr with the default tree-building handlers for SAX
// version 1 or 2; 0 on success.
int xmlSAXVersion(xmlSAXHandler *hdlr, int version);

// Character classes of XML 1.0 names.
// 1 when c is a Letter of the character classes before the fifth edition (BaseChar or
// Ideographic), 0 otherwise.
int xmlIsLetter(int c);
// 1 when c may start a name (fifth edition NameStartChar), 0 otherwise.
int xmlIsNameStartChar5(int c);
// 1 when c may appear in a name (fifth edition NameChar), 0 otherwise.
int xmlIsNameChar5(int c);
// Writes the UTF-8 form of val into out (room for 4 bytes; len is not used); the bytes written,
// 0 for a null out or a value outside Unicode.
int xmlCopyChar(int len, xmlChar *out, int val);

#ifdef __cplusplus
}
#endif
#endif
