// tessel: the HTML parser. Documents are parsed as browsers parse them
// (the WHATWG HTML parsing algorithm, scripting off) into an HTML document
// tree: elements of HTML in no namespace, SVG and MathML elements in their
// namespaces. Every input gives a tree; problems are reported, not fatal.
#ifndef TESSEL_HTMLPARSER_H
#define TESSEL_HTMLPARSER_H

#include <tessel/encoding.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef xmlParserCtxt htmlParserCtxt;
typedef xmlParserCtxtPtr htmlParserCtxtPtr;
typedef xmlSAXHandler htmlSAXHandler;
typedef xmlSAXHandlerPtr htmlSAXHandlerPtr;
typedef xmlDocPtr htmlDocPtr;
typedef xmlNodePtr htmlNodePtr;

// HTML module codes (range 800-899).
enum {
    HTML_ERR_PARSE = 801,     // a parse error of the HTML syntax
    HTML_ERR_ENCODING = 802,  // the input's encoding cannot be read
    HTML_ERR_LIMIT = 803      // a resource limit was reached
};

// Option bits that apply to HTML (the others are accepted and ignored).
typedef enum {
    HTML_PARSE_RECOVER = 1 << 0,    // accepted: an HTML parse always recovers
    HTML_PARSE_NODEFDTD = 1 << 2,   // no default document type when there is none
    HTML_PARSE_NOERROR = 1 << 5,    // suppress error reports
    HTML_PARSE_NOWARNING = 1 << 6,  // suppress warning reports
    HTML_PARSE_NOBLANKS = 1 << 8,   // drop white-space-only text nodes
    HTML_PARSE_NONET = 1 << 11,     // forbid network access
    HTML_PARSE_HUGE = 1 << 19       // relax the size limits
} htmlParserOption;

// Parses a file (or "-" for standard input); encoding (may be null) forces
// an encoding. Returns the document (caller frees with xmlFreeDoc) or null
// when the file cannot be read or memory runs out.
htmlDocPtr htmlReadFile(const char *URL, const char *encoding, int options);
// Parses size bytes of buffer; URL (may be null) names the document.
htmlDocPtr htmlReadMemory(const char *buffer, int size, const char *URL, const char *encoding,
                          int options);
// Parses a NUL-terminated string.
htmlDocPtr htmlReadDoc(const xmlChar *cur, const char *URL, const char *encoding, int options);
// Parses what a descriptor delivers to its end; the descriptor is not closed.
htmlDocPtr htmlReadFd(int fd, const char *URL, const char *encoding, int options);

// A new HTML parser context (free with htmlFreeParserCtxt), or null.
htmlParserCtxtPtr htmlNewParserCtxt(void);
// Frees a context made by the functions here (null: nothing); a document
// left in ctxt->myDoc is the caller's and is not freed.
void htmlFreeParserCtxt(htmlParserCtxtPtr ctxt);
// Sets the context's option bits (replacing the earlier ones); 0, or -1 for a null ctxt.
int htmlCtxtUseOptions(htmlParserCtxtPtr ctxt, int options);
// Parses with a context: the context's error channels report the problems;
// the result belongs to the caller (ctxt->myDoc is left null).
htmlDocPtr htmlCtxtReadFile(htmlParserCtxtPtr ctxt, const char *filename, const char *encoding,
                            int options);
// The same for size bytes at buffer (read in place, not copied).
htmlDocPtr htmlCtxtReadMemory(htmlParserCtxtPtr ctxt, const char *buffer, int size, const char *URL,
                              const char *encoding, int options);
// The same for a NUL-terminated string.
htmlDocPtr htmlCtxtReadDoc(htmlParserCtxtPtr ctxt, const xmlChar *cur, const char *URL,
                           const char *encoding, int options);
// The same for what a descriptor delivers to its end (the descriptor is not closed).
htmlDocPtr htmlCtxtReadFd(htmlParserCtxtPtr ctxt, int fd, const char *URL, const char *encoding,
                          int options);

// A push parser context: sax may be null (the tree is built; a table's
// error and warning entries, when given, receive the reports); chunk (size
// bytes, may be empty) starts the input; filename names the document; enc
// forces an encoding unless XML_CHAR_ENCODING_NONE. Free with
// htmlFreeParserCtxt.
htmlParserCtxtPtr htmlCreatePushParserCtxt(htmlSAXHandlerPtr sax, void *user_data,
                                           const char *chunk, int size, const char *filename,
                                           xmlCharEncoding enc);
// Feeds size bytes; terminate != 0 ends the document and leaves the tree in
// ctxt->myDoc (the caller takes it). The tree does not depend on how the
// input was cut into chunks. Returns 0, or -1 on a bad argument or when
// memory ran out.
int htmlParseChunk(htmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate);

// Parses size bytes of UTF-8 as the content of an element named context (in
// the namespace contextNs: null or the HTML, SVG or MathML namespace URI),
// as innerHTML does. The result is a document whose root html element holds
// the parsed nodes; caller frees it. Null on a bad argument or no memory.
htmlDocPtr htmlParseFragmentDoc(const char *buffer, int size, const xmlChar *context,
                                const xmlChar *contextNs, int options);

// An HTML document with the given document type (both may be null: then
// the default HTML 4.0 Transitional type), caller frees; null on failure.
htmlDocPtr htmlNewDoc(const xmlChar *URI, const xmlChar *ExternalID);
// The same without a document type node unless URI or ExternalID is given.
htmlDocPtr htmlNewDocNoDtD(const xmlChar *URI, const xmlChar *ExternalID);

// Test hook: the tokens of an input as lines of text (one per token:
// "Character\t...", "StartTag\tname\tselfclosing\tattr=value...", ...), for
// the tokenizer conformance runner. initialState names the tokenizer state
// ("Data state", "RCDATA state", ...); lastStartTag may be null. Caller
// frees the result with xmlFree; null on failure.
xmlChar *htmlTokenizeForTest(const char *input, int size, const char *initialState,
                             const char *lastStartTag);

// Test hook: the encoding a parse of the input settles on (the sniffing's
// choice, or the one a meta element met later declares), as a static name;
// null on failure.
const char *htmlSniffEncodingForTest(const char *buffer, int size);

// Test hook: the tree builder's work (steps over its stack and lists) in
// parsing size bytes of UTF-8, for tests of how effort grows with input;
// -1 on failure.
long htmlParseWorkForTest(const char *buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
