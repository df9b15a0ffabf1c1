// Byte sinks behind output buffers: descriptors (deflated into gzip when a
// compression level is set) and stdio streams.
#include <tessel/error.h>
#include <tessel/xmlmemory.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "io/io_internal.h"

namespace tessel::io {

struct FdSink {
    int fd = -1;
    bool ownsFd = false;
    bool gzip = false;
    bool failed = false;
    z_stream zs{};
    unsigned char *zbuf = nullptr;
};

namespace {

// write(2) until everything is out; short writes are continued, EINTR retried.
bool writeAll(int fd, const unsigned char *p, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Runs deflate over the pending input with flush, writing each full output
// block to the descriptor.
bool deflateOut(FdSink &s, int flush) {
    while (true) {
        s.zs.next_out = s.zbuf;
        s.zs.avail_out = static_cast<uInt>(kChunk);
        int ret = deflate(&s.zs, flush);
        if (ret == Z_STREAM_ERROR) return false;
        std::size_t have = kChunk - s.zs.avail_out;
        if (have > 0 && !writeAll(s.fd, s.zbuf, have)) return false;
        if (flush == Z_FINISH) {
            if (ret == Z_STREAM_END) return true;
        } else if (s.zs.avail_in == 0 && s.zs.avail_out != 0) {
            return true;
        }
    }
}

}  // namespace

FdSink *newFdSink(int fd, bool ownsFd, int level) {
    auto *s = static_cast<FdSink *>(xmlMalloc(sizeof(FdSink)));
    if (s == nullptr) return nullptr;
    new (s) FdSink();
    s->fd = fd;
    s->ownsFd = ownsFd;
    if (level > 0) {
        s->zbuf = static_cast<unsigned char *>(xmlMalloc(kChunk));
        s->zs.zalloc = zlibAlloc;
        s->zs.zfree = zlibFree;
        s->zs.opaque = nullptr;
        // 16 + 15: a gzip wrapper, largest window; memLevel 8 is zlib's default.
        if (s->zbuf == nullptr || deflateInit2(&s->zs, level > 9 ? 9 : level, Z_DEFLATED,
                                               16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            if (s->zbuf != nullptr) xmlFree(s->zbuf);
            s->~FdSink();
            xmlFree(s);
            return nullptr;
        }
        s->gzip = true;
    }
    return s;
}

int fdSinkWrite(void *ctx, const char *buf, int len) {
    auto *s = static_cast<FdSink *>(ctx);
    if (s == nullptr || buf == nullptr || len < 0 || s->failed) return -1;
    if (len == 0) return 0;
    bool ok;
    if (s->gzip) {
        s->zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(buf));
        s->zs.avail_in = static_cast<uInt>(len);
        ok = deflateOut(*s, Z_NO_FLUSH);
    } else {
        ok = writeAll(s->fd, reinterpret_cast<const unsigned char *>(buf),
                      static_cast<std::size_t>(len));
    }
    if (!ok) {
        s->failed = true;
        return -1;
    }
    return len;
}

// Finishes the gzip stream, then closes an owned descriptor; close(2) can be
// the first to report a failed write (NFS, quotas), so its result counts.
int fdSinkClose(void *ctx) {
    auto *s = static_cast<FdSink *>(ctx);
    if (s == nullptr) return -1;
    bool ok = !s->failed;
    if (s->gzip) {
        if (ok) {
            s->zs.next_in = nullptr;
            s->zs.avail_in = 0;
            ok = deflateOut(*s, Z_FINISH);
        }
        deflateEnd(&s->zs);
        xmlFree(s->zbuf);
    }
    if (s->ownsFd && ::close(s->fd) != 0) ok = false;
    s->~FdSink();
    xmlFree(s);
    return ok ? 0 : -1;
}

int stdioSinkWrite(void *ctx, const char *buf, int len) {
    auto *f = static_cast<FILE *>(ctx);
    if (f == nullptr || buf == nullptr || len < 0) return -1;
    std::size_t n = std::fwrite(buf, 1, static_cast<std::size_t>(len), f);
    if (n != static_cast<std::size_t>(len)) return -1;
    return len;
}

// The stream stays open (it is the caller's); flushing shows whether the
// buffered bytes really went out.
int stdioSinkClose(void *ctx) {
    auto *f = static_cast<FILE *>(ctx);
    if (f == nullptr) return -1;
    return std::fflush(f) == 0 && !std::ferror(f) ? 0 : -1;
}

}  // namespace tessel::io
