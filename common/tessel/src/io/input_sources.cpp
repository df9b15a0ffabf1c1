// Byte sources behind input buffers: descriptors (inflated when they hold
// gzip data) and stdio streams.
#include <tessel/error.h>
#include <tessel/xmlmemory.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "io/io_internal.h"

namespace tessel::io {

// Pulls bytes from a descriptor or a stdio stream into a caller's buffer, inflating descriptor
// data that begins with the bytes 1f 8b. For descriptors fdSourceRead is the hub: the first read
// with room for data runs detect, which picks plain or gzip mode, and later reads go straight to
// the matching reader. Both readers share the read-ahead block `in`, so the bytes examined for the
// magic are delivered and not lost. An error stored in the source stays there, and fdSourceClose
// ends the source's life.
void *zlibAlloc(void *, unsigned items, unsigned size) {
    if (size != 0 && items > SIZE_MAX / size) return nullptr;
    return xmlMalloc(static_cast<std::size_t>(items) * size);
}

void zlibFree(void *, void *ptr) {
    xmlFree(ptr);
}

// Unread input is in[inPos..inEnd), with inPos <= inEnd <= kChunk. The mode leaves kUnknown once,
// in detect; kGzip may later become kEnd, which reads as end of file.
struct FdSource {
    enum class Mode { kUnknown, kPlain, kGzip, kEnd };
    int fd = -1;
    bool ownsFd = false;
    Mode mode = Mode::kUnknown;
    int error = 0;
    bool fileEof = false;
    // Set only after inflateInit2 succeeds, so closing does not call inflateEnd on a stream that
    // was never set up.
    bool zInit = false;
    z_stream zs{};
    unsigned char *in = nullptr;  // read-ahead: the first bytes, or gzip input
    std::size_t inPos = 0, inEnd = 0;
};

namespace {

// One read(2), retried when interrupted; -1 with errno on failure.
ssize_t readSome(int fd, void *buf, std::size_t len) {
    while (true) {
        ssize_t n = ::read(fd, buf, len);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Appends to the read-ahead until it holds at least `want` unread bytes or
// the file ends; false on a read error.
bool fillInput(FdSource &s, std::size_t want) {
    if (s.inPos > 0 && s.inPos == s.inEnd) s.inPos = s.inEnd = 0;
    // Moves a short unread tail to the front, since the loop below appends at inEnd and needs room
    // there. With inPos 65535, inEnd 65536 and want 2, the one byte left moves to 0 and 65535
    // bytes are free.
    if (s.inPos > 0 && s.inEnd - s.inPos < want) {
        std::memmove(s.in, s.in + s.inPos, s.inEnd - s.inPos);
        s.inEnd -= s.inPos;
        s.inPos = 0;
    }
    while (!s.fileEof && s.inEnd - s.inPos < want && s.inEnd < kChunk) {
        ssize_t n = readSome(s.fd, s.in + s.inEnd, kChunk - s.inEnd);
        if (n < 0) {
            s.error = errno == EISDIR ? XML_IO_EISDIR : XML_IO_READ_FAILED;
            return false;
        }
        if (n == 0) s.fileEof = true;
        s.inEnd += static_cast<std::size_t>(n);
    }
    return true;
}

bool startsGzipMember(const FdSource &s) {
    return s.inEnd - s.inPos >= 2 && s.in[s.inPos] == 0x1f && s.in[s.inPos + 1] == 0x8b;
}

bool detect(FdSource &s) {
    // A file of zero or one byte still succeeds here, then fails the length test in
    // startsGzipMember and is read as plain.
    if (!fillInput(s, 2)) return false;
    if (!startsGzipMember(s)) {
        s.mode = FdSource::Mode::kPlain;
        return true;
    }
    s.zs.zalloc = zlibAlloc;
    s.zs.zfree = zlibFree;
    s.zs.opaque = nullptr;
    // 16 + 15: gzip wrapper, largest window.
    if (inflateInit2(&s.zs, 16 + MAX_WBITS) != Z_OK) {
        s.error = XML_ERR_NO_MEMORY;
        return false;
    }
    s.zInit = true;
    s.mode = FdSource::Mode::kGzip;
    return true;
}

int readPlain(FdSource &s, char *buf, int len) {
    // Drains what detect read ahead before touching the descriptor, which is already past those
    // bytes. With 10 bytes left and len 4096 this returns 10.
    if (s.inPos < s.inEnd) {
        std::size_t n = std::min(static_cast<std::size_t>(len), s.inEnd - s.inPos);
        std::memcpy(buf, s.in + s.inPos, n);
        s.inPos += n;
        return static_cast<int>(n);
    }
    if (s.fileEof) return 0;
    ssize_t n = readSome(s.fd, buf, static_cast<std::size_t>(len));
    if (n < 0) {
        s.error = errno == EISDIR ? XML_IO_EISDIR : XML_IO_READ_FAILED;
        return -1;
    }
    if (n == 0) s.fileEof = true;
    return static_cast<int>(n);
}

// Inflates into buf; concatenated gzip members are read one after another,
// and bytes after the last member that are not another member are ignored.
int readGzip(FdSource &s, char *buf, int len) {
    s.zs.next_out = reinterpret_cast<Bytef *>(buf);
    s.zs.avail_out = static_cast<uInt>(len);
    while (s.zs.avail_out > 0 && s.mode == FdSource::Mode::kGzip) {
        if (s.inPos == s.inEnd) {
            if (!fillInput(s, 1)) break;
            if (s.inPos == s.inEnd) {
                s.error = XML_IO_GZIP_FAILED;  // cut short inside a member
                break;
            }
        }
        // The read-ahead may have been moved or refilled since the last pass, so zlib's input is
        // set anew. Its leftover count then gives inPos: inEnd 1000 with 200 unused makes 800.
        s.zs.next_in = s.in + s.inPos;
        s.zs.avail_in = static_cast<uInt>(s.inEnd - s.inPos);
        int ret = inflate(&s.zs, Z_NO_FLUSH);
        s.inPos = s.inEnd - s.zs.avail_in;
        if (ret == Z_STREAM_END) {
            // The next member's magic may be split across reads, so two bytes are gathered before
            // the test. Fewer at the end of the file select kEnd.
            if (!fillInput(s, 2)) break;
            if (startsGzipMember(s)) {
                inflateReset(&s.zs);
            } else {
                s.mode = FdSource::Mode::kEnd;
            }
        } else if (ret == Z_MEM_ERROR) {
            s.error = XML_ERR_NO_MEMORY;
            break;
        } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
            s.error = XML_IO_GZIP_FAILED;
            break;
        }
    }
    int produced = len - static_cast<int>(s.zs.avail_out);
    // What was inflated before a failure is delivered; the failure shows next time.
    if (produced == 0 && s.error != 0) return -1;
    return produced;
}

}  // namespace

FdSource *newFdSource(int fd, bool ownsFd) {
    auto *s = static_cast<FdSource *>(xmlMalloc(sizeof(FdSource)));
    auto *in = static_cast<unsigned char *>(xmlMalloc(kChunk));
    if (s == nullptr || in == nullptr) {
        if (s != nullptr) xmlFree(s);
        if (in != nullptr) xmlFree(in);
        if (ownsFd) ::close(fd);
        return nullptr;
    }
    // Runs the member initialisers on raw xmlMalloc memory; fdSourceClose calls the destructor
    // before xmlFree to match.
    new (s) FdSource();
    s->fd = fd;
    s->ownsFd = ownsFd;
    s->in = in;
    return s;
}

int fdSourceRead(void *ctx, char *buf, int len) {
    auto *s = static_cast<FdSource *>(ctx);
    if (s == nullptr || buf == nullptr || len < 0) return -1;
    // A failure that readGzip held back because it still had output surfaces here on the next
    // call.
    if (s->error != 0) return -1;
    if (len == 0) return 0;
    if (s->mode == FdSource::Mode::kUnknown && !detect(*s)) return -1;
    switch (s->mode) {
        case FdSource::Mode::kPlain:
            return readPlain(*s, buf, len);
        case FdSource::Mode::kGzip:
            return readGzip(*s, buf, len);
        default:
            return 0;
    }
}

int fdSourceClose(void *ctx) {
    auto *s = static_cast<FdSource *>(ctx);
    if (s == nullptr) return -1;
    int ret = 0;
    if (s->zInit) inflateEnd(&s->zs);
    if (s->ownsFd && ::close(s->fd) != 0) ret = -1;
    xmlFree(s->in);
    s->~FdSource();
    xmlFree(s);
    return ret;
}

int fdSourceCompressed(const FdSource *src) {
    switch (src->mode) {
        case FdSource::Mode::kUnknown:
            return -1;
        case FdSource::Mode::kPlain:
            return 0;
        // kEnd counts as gzip too, because only readGzip sets it.
        default:
            return 1;
    }
}

int fdSourceError(const FdSource *src) {
    return src->error;
}

int stdioSourceRead(void *ctx, char *buf, int len) {
    auto *f = static_cast<FILE *>(ctx);
    if (f == nullptr || buf == nullptr || len < 0) return -1;
    std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(len), f);
    // fread may return some bytes before an error; those are delivered, and -1 is given only when
    // none came.
    if (n == 0 && std::ferror(f)) return -1;
    return static_cast<int>(n);
}

}  // namespace tessel::io
