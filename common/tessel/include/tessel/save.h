// tessel: the XML serialiser: save contexts, whole-document and node dumps.
#ifndef TESSEL_SAVE_H
#define TESSEL_SAVE_H

#include <stdio.h>
#include <tessel/buf.h>
#include <tessel/io.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// Save module codes (range 1400-1499).
enum {
    XML_SAVE_NOT_UTF8 = 1400,      // a string of the tree is not valid UTF-8
    XML_SAVE_CHAR_INVALID = 1401,  // a character cannot be written
    XML_SAVE_NO_DOCTYPE = 1402,
    XML_SAVE_UNKNOWN_ENCODING = 1403,  // no converter for the requested encoding
    XML_SAVE_UNENCODABLE = 1404  // a name, comment or PI holds a character the encoding lacks
};

// Save options (a bit set).
typedef enum {
    XML_SAVE_FORMAT = 1 << 0,    // indent element content where no text is mixed in
    XML_SAVE_NO_DECL = 1 << 1,   // no XML declaration
    XML_SAVE_NO_EMPTY = 1 << 2,  // empty elements as start and end tag
    XML_SAVE_NO_XHTML = 1 << 3,  // no XHTML 1.0 output rules for XHTML documents
    XML_SAVE_XHTML = 1 << 4,     // XHTML 1.0 output rules for every document
    XML_SAVE_AS_XML = 1 << 5,    // XML syntax even for an HTML document
    XML_SAVE_AS_HTML = 1 << 6,   // HTML syntax (needs the HTML serialiser; else XML)
    XML_SAVE_WSNONSIG = 1 << 7   // format by adding white space inside tags only
} xmlSaveOption;

// An escaping function: converts up to *inlen bytes of UTF-8 at in into at
// most *outlen bytes at out; on return *inlen and *outlen hold the bytes
// consumed and produced. Returns the bytes produced, or a negative value.
typedef int (*xmlCharEncodingOutputFunc)(unsigned char *out, int *outlen, const unsigned char *in,
                                         int *inlen);

// A save context: destination, output encoding and options. Opaque.
typedef struct _xmlSaveCtxt xmlSaveCtxt;
typedef xmlSaveCtxt *xmlSaveCtxtPtr;

// Opens a context writing to a descriptor (left open), a file ("-": standard
// output; gzip at the library's compression level), a caller-owned buffer, or
// callbacks. encoding: output encoding name, null for the document's own (or
// UTF-8 with non-ASCII written as character references when it has none).
// Null when the encoding is unknown, the file cannot be created, or on failure.
xmlSaveCtxtPtr xmlSaveToFd(int fd, const char *encoding, int options);
// A save context writing to a file ("-": standard output); null when it cannot be created
// (reported).
xmlSaveCtxtPtr xmlSaveToFilename(const char *filename, const char *encoding, int options);
// A save context appending to buffer, which stays the caller's.
xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufPtr buffer, const char *encoding, int options);
// A save context writing through callbacks; ioclose is called once when the context closes.
xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback iowrite, xmlOutputCloseCallback ioclose,
                           void *ioctx, const char *encoding, int options);
// Writes a whole document; 0 on success, -1 on failure.
long xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc);
// Writes one node with its subtree (a document node writes the document, an
// attribute ` name="value"`, a namespace ` xmlns:p="uri"`); 0 or -1.
long xmlSaveTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node);
// Pushes what was written to the destination; bytes written or -1.
int xmlSaveFlush(xmlSaveCtxtPtr ctxt);
// Flushes, closes the destination and frees the context; bytes written, or -1
// when any write failed.
int xmlSaveClose(xmlSaveCtxtPtr ctxt);
// The first error code met by the context (XML_IO_*, XML_SAVE_*, XML_ERR_NO_MEMORY), 0 if none.
int xmlSaveGetError(xmlSaveCtxtPtr ctxt);
// Replaces the escaping of text content (null: the built-in one); 0, or -1 for a null ctxt.
int xmlSaveSetEscape(xmlSaveCtxtPtr ctxt, xmlCharEncodingOutputFunc escape);
// The same for attribute values.
int xmlSaveSetAttrEscape(xmlSaveCtxtPtr ctxt, xmlCharEncodingOutputFunc escape);

// Whole documents into a new buffer (freed with xmlFree) and its length in
// bytes. On failure *mem is null and *size 0. encoding null: as xmlSaveToFd.
void xmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size);
// The same in an encoding (null: the document's own, as above).
void xmlDocDumpMemoryEnc(xmlDocPtr cur, xmlChar **mem, int *size, const char *encoding);
// The same, indented when format is 1.
void xmlDocDumpFormatMemory(xmlDocPtr cur, xmlChar **mem, int *size, int format);
// Both: an encoding and indentation.
void xmlDocDumpFormatMemoryEnc(xmlDocPtr cur, xmlChar **mem, int *size, const char *encoding,
                               int format);
// Whole documents to a stream; bytes written or -1.
int xmlDocDump(FILE *f, xmlDocPtr cur);
// The same, indented when format is 1.
int xmlDocFormatDump(FILE *f, xmlDocPtr cur, int format);
// Whole documents to a file ("-": standard output), gzip-compressed at the
// library's compression level (xmlSetCompressMode) or the document's own;
// bytes written or -1.
int xmlSaveFile(const char *filename, xmlDocPtr cur);
// The same, indented when format is 1.
int xmlSaveFormatFile(const char *filename, xmlDocPtr cur, int format);
// The same in an encoding (null: the document's own).
int xmlSaveFileEnc(const char *filename, xmlDocPtr cur, const char *encoding);
// Both: an encoding and indentation.
int xmlSaveFormatFileEnc(const char *filename, xmlDocPtr cur, const char *encoding, int format);
// Whole document to an output buffer, which is then closed (even on
// failure); bytes written or -1.
int xmlSaveFileTo(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding);
// The same, indented when format is 1.
int xmlSaveFormatFileTo(xmlOutputBufferPtr buf, xmlDocPtr cur, const char *encoding, int format);

// One node with its subtree appended to buf, indented as if at depth level
// when format is 1; bytes added or -1.
int xmlNodeDump(xmlBufPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format);
// The same into an output buffer (encoding: the name for the declaration of a document node).
void xmlNodeDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format,
                       const char *encoding);
// One node with its subtree to a stream.
void xmlElemDump(FILE *f, xmlDocPtr doc, xmlNodePtr cur);

#ifdef __cplusplus
}
#endif
#endif
