// tessel: growable byte buffers used by the I/O layer, the parser and the
// serialiser. Storage comes from the installed memory functions.
#ifndef TESSEL_BUF_H
#define TESSEL_BUF_H

#include <stddef.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _xmlBuf {
    xmlChar *content;  // the bytes, always followed by a NUL (null until first use)
    size_t use;        // bytes in use
    size_t size;       // bytes allocated (excluding the NUL)
    int error;         // non-zero once an allocation failed; later adds fail too
    size_t skipped;    // bytes shrunk off the front: the allocation starts at content - skipped
} xmlBuf;
typedef xmlBuf *xmlBufPtr;

// A new empty buffer, or null.
xmlBufPtr xmlBufCreate(void);
// Frees the buffer and its content (null is ignored).
void xmlBufFree(xmlBufPtr buf);
// Appends len bytes (len < 0: to the NUL); 0 on success, -1 on failure.
int xmlBufAdd(xmlBufPtr buf, const xmlChar *str, int len);
// Appends a NUL-terminated string; 0 on success, -1 on failure.
int xmlBufCat(xmlBufPtr buf, const xmlChar *str);
// The same for a C string.
int xmlBufCCat(xmlBufPtr buf, const char *str);
// Makes room for at least len more bytes; 0 on success, -1 on failure.
int xmlBufGrow(xmlBufPtr buf, size_t len);
// Removes len bytes from the front; returns the bytes removed.
size_t xmlBufShrink(xmlBufPtr buf, size_t len);
// Sets use to 0 (keeps the storage).
void xmlBufEmpty(xmlBufPtr buf);
// The bytes in use (NUL-terminated, owned by the buffer; "" before first use), null for a
// null buf.
const xmlChar *xmlBufContent(const xmlBuf *buf);
// Bytes in use; 0 for null.
size_t xmlBufUse(const xmlBuf *buf);
// Takes the content out (caller frees with xmlFree) and leaves the buffer empty.
xmlChar *xmlBufDetach(xmlBufPtr buf);

#ifdef __cplusplus
}
#endif
#endif
