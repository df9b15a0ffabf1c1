// tessel: input and output buffers. Inputs read from files (gzip transparently),
// descriptors, memory or caller callbacks and decode into UTF-8; outputs encode
// and write to files (gzip at the library's compression level), descriptors,
// memory or callbacks.
#ifndef TESSEL_IO_H
#define TESSEL_IO_H

#include <stddef.h>
#include <stdio.h>
#include <tessel/buf.h>
#include <tessel/encoding.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// I/O module codes (range 1500-1599).
enum {
    XML_IO_UNKNOWN = 1500,
    XML_IO_ENOENT = 1501,  // no such file
    XML_IO_EACCES = 1502,  // permission denied
    XML_IO_EISDIR = 1503,  // is a directory
    XML_IO_READ_FAILED = 1504,
    XML_IO_WRITE_FAILED = 1505,
    XML_IO_NETWORK_ATTEMPT = 1506,  // a non-local URL was refused
    XML_IO_UNSUPPORTED_SCHEME = 1507,
    XML_IO_GZIP_FAILED = 1508,
    XML_IO_ENCODER = 1509,    // decoding or encoding failed
    XML_IO_LOAD_ERROR = 1510  // an external resource could not be loaded
};

// Reads up to len bytes into buffer; returns bytes read, 0 at the end, -1 on error.
typedef int (*xmlInputReadCallback)(void *context, char *buffer, int len);
// Closes the source; returns 0 on success, -1 on error. Called exactly once.
typedef int (*xmlInputCloseCallback)(void *context);
// Writes len bytes from buffer; returns the bytes taken, or -1 on error.
typedef int (*xmlOutputWriteCallback)(void *context, const char *buffer, int len);
// Closes the destination; 0 on success, -1 on error. Called exactly once.
typedef int (*xmlOutputCloseCallback)(void *context);

// An input source. The parser reads decoded UTF-8 from `buffer`; `raw` holds
// bytes read but not yet decoded. With a null `encoder` bytes are copied
// unchanged (UTF-8, or not known yet).
typedef struct _xmlParserInputBuffer {
    void *context;                        // the callbacks' context
    xmlInputReadCallback readcallback;    // null for memory and push inputs
    xmlInputCloseCallback closecallback;  // null once called
    xmlCharEncodingHandlerPtr encoder;    // decoder into UTF-8, or null
    xmlBufPtr buffer;                     // decoded UTF-8
    xmlBufPtr raw;                        // undecoded bytes (with an encoder)
    int compressed;                       // 1 when gzip data was read, 0 if not, -1 unknown
    int error;                            // first error code (XML_IO_*, XML_I18N_*), 0 if none
    unsigned long rawconsumed;            // raw bytes decoded so far
    unsigned long errorOffset;            // raw byte offset of an invalid sequence
    int eof;                              // the source is exhausted
} xmlParserInputBuffer;
typedef xmlParserInputBuffer *xmlParserInputBufferPtr;

// Opens a local file, a file: URI or "-" (standard input); gzip data is
// decompressed. Any other scheme is refused (null, with an I/O error naming
// the URL on the generic error channel). enc: XML_CHAR_ENCODING_NONE to detect.
xmlParserInputBufferPtr xmlParserInputBufferCreateFilename(const char *URI, xmlCharEncoding enc);
// The same, reporting nothing: on failure *code (if non-null) receives the
// reason (XML_IO_ENOENT, XML_IO_NETWORK_ATTEMPT, XML_ERR_NO_MEMORY, ...), so
// a caller can report it through its own channel.
xmlParserInputBufferPtr xmlParserInputBufferCreateFilenameQuiet(const char *URI,
                                                                xmlCharEncoding enc, int *code);
// The text for an I/O code ("No such file or directory", ...); never null.
const char *xmlIOErrorString(int code);
// Reads from a descriptor (not closed by the buffer).
xmlParserInputBufferPtr xmlParserInputBufferCreateFd(int fd, xmlCharEncoding enc);
// Reads from an open stdio stream (not closed by the buffer).
xmlParserInputBufferPtr xmlParserInputBufferCreateFile(FILE *file, xmlCharEncoding enc);
// Reads from memory; the bytes are copied.
xmlParserInputBufferPtr xmlParserInputBufferCreateMem(const char *mem, int size,
                                                      xmlCharEncoding enc);
// Reads from memory without copying; mem must outlive the buffer.
xmlParserInputBufferPtr xmlParserInputBufferCreateStatic(const char *mem, int size,
                                                         xmlCharEncoding enc);
// Reads through callbacks. The close callback is called exactly once: by
// xmlFreeParserInputBuffer, or at once (and null returned) when creation fails.
xmlParserInputBufferPtr xmlParserInputBufferCreateIO(xmlInputReadCallback ioread,
                                                     xmlInputCloseCallback ioclose, void *ioctx,
                                                     xmlCharEncoding enc);
// An input with no source, fed by xmlParserInputBufferPush (push parsing).
xmlParserInputBufferPtr xmlAllocParserInputBuffer(xmlCharEncoding enc);
// Closes the source (if not yet closed) and frees the buffer.
void xmlFreeParserInputBuffer(xmlParserInputBufferPtr in);

// Reads about len more bytes (len <= 0: a default chunk) and decodes them.
// Returns the decoded bytes added, 0 at the end of input, -1 on error (in->error set).
// The call that meets an invalid sequence still returns the bytes decoded
// before it (in->error is set already); every later call returns -1.
int xmlParserInputBufferGrow(xmlParserInputBufferPtr in, int len);
// Reads and decodes up to len more bytes; the number added, 0 at the end, -1 on failure.
int xmlParserInputBufferRead(xmlParserInputBufferPtr in, int len);
// Appends len raw bytes and decodes what can be decoded; returns bytes decoded or -1.
int xmlParserInputBufferPush(xmlParserInputBufferPtr in, int len, const char *buf);
// Decodes the rest at the end of input (a trailing partial sequence is an error).
int xmlParserInputBufferFlush(xmlParserInputBufferPtr in);

// Starts decoding with handler. Bytes of `buffer` from offset `keep` on were
// copied unchanged (no encoder yet); they are decoded again with the handler.
// With a decoder already set, handler replaces it for the raw bytes still
// waiting. The buffer takes ownership of the handler (released on failure
// too). 0 on success, -1 on failure.
int xmlParserInputBufferSwitchEncoding(xmlParserInputBufferPtr in,
                                       xmlCharEncodingHandlerPtr handler, size_t keep);

// An output destination. Text written is encoded with `encoder` (null: UTF-8)
// and handed to the write callback, or kept in memory for a buffer output.
typedef struct _xmlOutputBuffer {
    void *context;
    xmlOutputWriteCallback writecallback;
    xmlOutputCloseCallback closecallback;
    xmlCharEncodingHandlerPtr encoder;  // owned
    xmlBufPtr buffer;                   // UTF-8 waiting to be encoded or written
    xmlBufPtr conv;                     // encoded bytes waiting to be written
    int written;                        // bytes handed to the destination
    int error;                          // first error code, 0 if none
} xmlOutputBuffer;
typedef xmlOutputBuffer *xmlOutputBufferPtr;

// Every output constructor takes ownership of encoder, also when it fails
// (the encoder is then released); a failing xmlOutputBufferCreateIO calls
// ioclose(ioctx) too.
// Writes to a file ("-": standard output), gzip-compressed at level
// `compression` (0: none). encoder is owned by the buffer.
xmlOutputBufferPtr xmlOutputBufferCreateFilename(const char *URI, xmlCharEncodingHandlerPtr encoder,
                                                 int compression);
// An output buffer writing to a descriptor it does not close; encoder (taken over) converts, null
// for UTF-8.
xmlOutputBufferPtr xmlOutputBufferCreateFd(int fd, xmlCharEncodingHandlerPtr encoder);
// The same over a stdio stream, which it flushes but does not close.
xmlOutputBufferPtr xmlOutputBufferCreateFile(FILE *file, xmlCharEncodingHandlerPtr encoder);
// Appends the encoded bytes to buffer (owned by the caller).
xmlOutputBufferPtr xmlOutputBufferCreateBuffer(xmlBufPtr buffer, xmlCharEncodingHandlerPtr encoder);
// The same through callbacks; iowrite returns the bytes taken or -1, ioclose is called once.
xmlOutputBufferPtr xmlOutputBufferCreateIO(xmlOutputWriteCallback iowrite,
                                           xmlOutputCloseCallback ioclose, void *ioctx,
                                           xmlCharEncodingHandlerPtr encoder);
// An output with no destination: everything written stays in memory, read
// with xmlOutputBufferGetContent/GetSize before closing.
xmlOutputBufferPtr xmlAllocOutputBuffer(xmlCharEncodingHandlerPtr encoder);
// Writes len bytes of UTF-8; returns bytes accepted or -1. Characters the
// encoder cannot represent are written as character references (&#N;).
int xmlOutputBufferWrite(xmlOutputBufferPtr out, int len, const char *buf);
// Writes a NUL-terminated string; bytes accepted or -1.
int xmlOutputBufferWriteString(xmlOutputBufferPtr out, const char *str);
// Pushes everything written so far to the destination; bytes written or -1.
int xmlOutputBufferFlush(xmlOutputBufferPtr out);
// Flushes, closes and frees; returns total bytes written or -1 on any error.
int xmlOutputBufferClose(xmlOutputBufferPtr out);
// The encoded bytes not yet handed to a destination (for a buffer output:
// the whole target buffer), or null.
const xmlChar *xmlOutputBufferGetContent(xmlOutputBufferPtr out);
// Bytes waiting in the buffer.
size_t xmlOutputBufferGetSize(xmlOutputBufferPtr out);

// 2 when path names an existing directory, 1 for anything else that exists
// (files, devices, pipes), 0 otherwise.
int xmlCheckFilename(const char *path);
// The directory part of a path, with a trailing '/', or null when there is none.
char *xmlParserGetDirectory(const char *filename);

#ifdef __cplusplus
}
#endif
#endif
