// Private state behind the public input and output buffer records, and the
// sources and sinks they read from and write to.
#ifndef TESSEL_IO_IO_INTERNAL_H
#define TESSEL_IO_IO_INTERNAL_H

#include <tessel/io.h>

#include <cstddef>
#include <cstdio>

namespace tessel::io {

// Bytes asked of a source per read, and written to a sink at a time.
inline constexpr std::size_t kChunk = 64 * 1024;

struct FdSource;
struct FdSink;

// The public record comes first so a pointer to it is a pointer to the whole.
struct InputImpl {
    xmlParserInputBuffer pub;
    // A static memory input: bytes handed out from here a chunk at a time.
    const char *staticMem = nullptr;
    std::size_t staticLen = 0;
    std::size_t staticPos = 0;
    FdSource *fdSource = nullptr;  // set when pub.context is one
};

struct OutputImpl {
    xmlOutputBuffer pub;
    xmlBufPtr target = nullptr;   // a buffer output's destination (the caller's)
    std::size_t targetStart = 0;  // bytes the target held before
};

inline InputImpl *implOf(xmlParserInputBufferPtr in) {
    return reinterpret_cast<InputImpl *>(in);
}
inline OutputImpl *implOf(xmlOutputBufferPtr out) {
    return reinterpret_cast<OutputImpl *>(out);
}

// A descriptor read as is or, when it starts with the gzip magic, inflated.
// Returns null when refused (the descriptor is then closed if owned).
FdSource *newFdSource(int fd, bool ownsFd);
int fdSourceRead(void *ctx, char *buf, int len);
int fdSourceClose(void *ctx);
// 1 gzip, 0 plain, -1 not known until the first read.
int fdSourceCompressed(const FdSource *src);
// The error behind the last failed read (an XML_IO_* or XML_ERR_NO_MEMORY code).
int fdSourceError(const FdSource *src);

int stdioSourceRead(void *ctx, char *buf, int len);

// A descriptor written as is or gzip-compressed at level (1-9; 0: none).
FdSink *newFdSink(int fd, bool ownsFd, int level);
int fdSinkWrite(void *ctx, const char *buf, int len);
int fdSinkClose(void *ctx);
int stdioSinkWrite(void *ctx, const char *buf, int len);
int stdioSinkClose(void *ctx);

// zlib's allocation hooks over the installed memory functions.
void *zlibAlloc(void *opaque, unsigned items, unsigned size);
void zlibFree(void *opaque, void *ptr);

// Reports an I/O failure on the generic error channel.
void reportIoError(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The usual text for an XML_IO_* code.
const char *ioErrorText(int code);
// The XML_IO_* code for an errno value.
int ioCodeForErrno(int err);

}  // namespace tessel::io

#endif
