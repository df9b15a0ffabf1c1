// Input buffers: creating them over every kind of source, reading ahead,
// decoding into UTF-8 and switching the decoder once the encoding is known.
#include <fcntl.h>
#include <sys/stat.h>
#include <tessel/error.h>
#include <tessel/io.h>
#include <tessel/xmlmemory.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "core/error_internal.h"
#include "io/io_internal.h"
#include "io/local_names.h"

namespace tessel::io {
namespace {

// The first error sticks: later failures leave the code alone, so in->error names the original
// cause. Grow, Push and Flush refuse to work once it is set.
void setError(xmlParserInputBufferPtr in, int code) {
    if (in->error == 0) in->error = code;
}

// The zero sits just past use and isn't counted in it, so whoever changes use directly has to call
// this again.
void terminate(xmlBufPtr buf) {
    if (buf->content != nullptr) buf->content[buf->use] = 0;
}

// A buffer with no source yet. enc other than NONE and UTF-8 sets up its
// decoder at once. Null when refused or the encoding is not supported.
InputImpl *newInput(xmlCharEncoding enc) {
    // Once stored in pub.encoder the handler belongs to the input. On the earlier failure path it
    // has to be closed by hand.
    xmlCharEncodingHandlerPtr handler = nullptr;
    if (enc == XML_CHAR_ENCODING_ERROR) return nullptr;
    if (enc != XML_CHAR_ENCODING_NONE && enc != XML_CHAR_ENCODING_UTF8) {
        handler = xmlGetCharEncodingHandler(enc);
        if (handler == nullptr) return nullptr;
    }
    // Raw memory plus placement new, which is why xmlFreeParserInputBuffer runs the destructor
    // itself before xmlFree.
    auto *impl = static_cast<InputImpl *>(xmlMalloc(sizeof(InputImpl)));
    if (impl == nullptr) {
        if (handler != nullptr) xmlCharEncCloseFunc(handler);
        return nullptr;
    }
    new (impl) InputImpl();
    // Zeroing leaves eof, error, rawconsumed and the callbacks clear. Only compressed starts at
    // -1, until a source or creator sets it.
    std::memset(&impl->pub, 0, sizeof(impl->pub));
    impl->pub.compressed = -1;
    impl->pub.encoder = handler;
    impl->pub.buffer = xmlBufCreate();
    if (handler != nullptr) impl->pub.raw = xmlBufCreate();
    if (impl->pub.buffer == nullptr || (handler != nullptr && impl->pub.raw == nullptr)) {
        // No close callback is set yet, so this frees the encoder and whichever buffer exists but
        // leaves the caller's source alone. Callers dispose of that themselves when they get null.
        xmlFreeParserInputBuffer(&impl->pub);
        return nullptr;
    }
    return impl;
}

// Decodes up to maxIn bytes of raw into buffer. Returns the bytes produced;
// an invalid sequence sets in->error and errorOffset, keeping what came
// before it. final: no more raw bytes will follow.
long decodeRaw(xmlParserInputBufferPtr in, std::size_t maxIn, bool final) {
    xmlBufPtr raw = in->raw;
    xmlBufPtr buf = in->buffer;
    std::size_t avail = std::min(raw->use, maxIn);
    // A partial cut here is only the chunk's end, not the input's.
    if (avail < raw->use) final = false;
    std::size_t consumed = 0;
    long produced = 0;
    // A first guess at the UTF-8 size, half as much again plus a little: 4096 raw bytes ask for
    // 6208. A wrong guess only costs another round of the loop.
    std::size_t room = avail + avail / 2 + 64;
    while (consumed < avail) {
        if (xmlBufGrow(buf, room) != 0) {
            setError(in, XML_ERR_NO_MEMORY);
            break;
        }
        std::size_t outlen = buf->size - buf->use;
        std::size_t inlen = avail - consumed;
        int ret = xmlCharEncInput(in->encoder, buf->content + buf->use, &outlen,
                                  raw->content + consumed, &inlen, final ? 1 : 0);
        // Counted before ret is looked at, because a call that stops early may still have
        // converted something. This keeps the good text in front of an invalid sequence.
        buf->use += outlen;
        consumed += inlen;
        produced += static_cast<long>(outlen);
        if (ret == XML_ENC_ERR_SUCCESS) break;
        // Output was full: ask for twice the room and go on from the bytes already consumed, so
        // 6208 becomes 12416.
        if (ret == XML_ENC_ERR_SPACE) {
            room = std::max<std::size_t>(room * 2, 64);
            continue;
        }
        // The start of a cut sequence stays in raw, since only consumed bytes are removed below,
        // and is completed by the next bytes to arrive.
        if (ret == XML_ENC_ERR_PARTIAL && !final) break;
        setError(in, ret == XML_ENC_ERR_INTERNAL ? int{XML_IO_ENCODER} : int{XML_I18N_CONV_FAILED});
        // An offset in the whole raw input, so it must be computed before rawconsumed is advanced
        // below. With 4000 bytes consumed earlier and 10 in this call, it is 4010.
        in->errorOffset = in->rawconsumed + consumed;
        break;
    }
    terminate(buf);
    xmlBufShrink(raw, consumed);
    in->rawconsumed += consumed;
    return produced;
}

// Reads about len bytes from the source into dst; returns the count, 0 at
// the end, -1 on error (in->error set).
long readSource(xmlParserInputBufferPtr in, xmlBufPtr dst, std::size_t len) {
    InputImpl *impl = implOf(in);
    // Static memory is copied piece by piece. eof is set together with the last piece, so the
    // decoder can treat that piece as final without another read.
    if (impl->staticMem != nullptr) {
        std::size_t n = std::min(len, impl->staticLen - impl->staticPos);
        if (n == 0) {
            in->eof = 1;
            return 0;
        }
        if (xmlBufAdd(dst, reinterpret_cast<const xmlChar *>(impl->staticMem + impl->staticPos),
                      static_cast<int>(n)) != 0) {
            setError(in, XML_ERR_NO_MEMORY);
            return -1;
        }
        impl->staticPos += n;
        if (impl->staticPos == impl->staticLen) in->eof = 1;
        return static_cast<long>(n);
    }
    // An input without a read callback, such as one filled by Push, is marked as ended here. After
    // the end the callback isn't called again.
    if (in->readcallback == nullptr || in->eof) {
        in->eof = 1;
        return 0;
    }
    if (xmlBufGrow(dst, len) != 0) {
        setError(in, XML_ERR_NO_MEMORY);
        return -1;
    }
    // All the free space is offered, which may be more than len, but capped so that it fits the
    // callback's int.
    std::size_t room = std::min<std::size_t>(dst->size - dst->use, INT_MAX / 2);
    int n = in->readcallback(in->context, reinterpret_cast<char *>(dst->content + dst->use),
                             static_cast<int>(room));
    // Refreshed after each read, even a failed one, from what the descriptor source knows by then.
    if (impl->fdSource != nullptr) in->compressed = fdSourceCompressed(impl->fdSource);
    // A count larger than the room offered is treated as a failed read. use stays as it was, and
    // the zero is written again because the callback may have overwritten it.
    if (n < 0 || static_cast<std::size_t>(n) > room) {
        int code = impl->fdSource != nullptr ? fdSourceError(impl->fdSource) : 0;
        setError(in, code != 0 ? code : XML_IO_READ_FAILED);
        terminate(dst);
        return -1;
    }
    // Only a count of zero means the end; a short read doesn't.
    if (n == 0) in->eof = 1;
    dst->use += static_cast<std::size_t>(n);
    terminate(dst);
    return n;
}

// Adds text to in->buffer and returns the number of bytes added, 0 when there is nothing to add,
// or -1 on error. len is only a hint: anything below kChunk, zero and negative values included, is
// raised to kChunk.
int growImpl(xmlParserInputBufferPtr in, int len) {
    if (in->error != 0) return -1;
    std::size_t want = len > static_cast<int>(kChunk) ? static_cast<std::size_t>(len) : kChunk;
    if (in->encoder == nullptr) {
        long n = readSource(in, in->buffer, want);
        // Without an encoder, bytes count as consumed when they are read. With one, decodeRaw
        // counts them as they are decoded.
        if (n > 0) in->rawconsumed += static_cast<unsigned long>(n);
        return static_cast<int>(n);
    }
    // A read may bring too little to decode. If only one byte of a two-byte UTF-16 unit arrives,
    // nothing is produced and the loop reads again rather than returning 0, which would look like
    // the end.
    while (true) {
        // No read is made while raw already holds enough, so undecoded bytes don't pile up.
        const bool reading = !in->eof && in->raw->use < want;
        if (reading && readSource(in, in->raw, want) < 0) return -1;
        long produced = decodeRaw(in, want, in->eof != 0);
        // Text decoded before an error is handed out first; the error then shows on the next call,
        // through the check at the top.
        if (produced > 0) return static_cast<int>(std::min<long>(produced, INT_MAX));
        if (in->error != 0) return -1;
        if (in->eof) {
            if (in->raw->use == 0) return 0;
            // Only a sequence cut short is left; decoding it as final reports it.
            decodeRaw(in, in->raw->use, true);
            return in->error != 0 ? -1 : 0;
        }
        // Nothing was read and nothing came out, so another round would find the same bytes and
        // loop forever.
        if (!reading) return 0;
    }
}

// The comparison is exact and case-sensitive, and a handler without a name counts as not UTF-8.
bool isUtf8Handler(const xmlCharEncodingHandler *handler) {
    const char *name = xmlCharEncodingHandlerName(handler);
    return name != nullptr && std::strcmp(name, "UTF-8") == 0;
}

// Opens a local file; 0 or an XML_IO_* code, errno kept for the message.
int openLocal(const char *path, int &fd) {
    // Close-on-exec keeps the descriptor from leaking into programs the process starts.
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ioCodeForErrno(errno);
    struct stat st;
    // A directory can be opened read-only and would fail only at the first read. Checking the open
    // descriptor, not the path, makes sure the answer is about the file actually opened.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        // Set after the close, which may itself change errno.
        errno = EISDIR;
        return XML_IO_EISDIR;
    }
    return 0;
}

// Turns a name into an open descriptor, returning 0 or an error code. owns becomes false only for
// standard input, which must stay open afterwards. err receives errno only for file URIs and plain
// paths; for other kinds it stays 0.
int openName(const char *URI, int &fd, bool &owns, int &err) {
    LocalName name;
    classifyName(URI, name);
    owns = true;
    err = 0;
    switch (name.kind) {
        case NameKind::kStdio:
            fd = STDIN_FILENO;
            owns = false;
            return 0;
        case NameKind::kRemote:
            return XML_IO_NETWORK_ATTEMPT;
        case NameKind::kForeignFile:
            return XML_IO_UNSUPPORTED_SCHEME;
        case NameKind::kOtherScheme: {
            // "name:with:colons" may just be a local file of that name.
            if (openLocal(URI, fd) == 0) return 0;
            // The failed open is only a fallback, so its own reason is dropped and the scheme is
            // blamed.
            return XML_IO_UNSUPPORTED_SCHEME;
        }
        case NameKind::kFileUri: {
            int code = openLocal(name.path.c_str(), fd);
            err = errno;
            return code;
        }
        case NameKind::kPath:
        default: {
            int code = openLocal(name.path.c_str(), fd);
            // Saved at once, because the second attempt below may change errno while the first
            // failure is the one reported.
            err = errno;
            // A path written with escapes ("my%20file.xml") names the decoded file.
            if (code == XML_IO_ENOENT && name.path.find('%') != core::String::npos) {
                LocalName decoded;
                core::String uri("file:");
                uri.append(name.path);
                classifyName(uri, decoded);
                // "my%20file.xml" is retried as "file:my%20file.xml", which decodes to "my
                // file.xml". This happens only after the literal name was not found, so a file
                // really named with the escape wins. If the retry fails too, the first code is
                // returned.
                if (decoded.kind == NameKind::kFileUri && openLocal(decoded.path.c_str(), fd) == 0)
                    return 0;
            }
            return code;
        }
    }
}

// Common to the reporting and the quiet variant: code may be null, and report decides whether
// failures go to the error handler.
xmlParserInputBufferPtr createFilename(const char *URI, xmlCharEncoding enc, int *code,
                                       bool report) {
    if (code != nullptr) *code = 0;
    if (URI == nullptr) {
        if (code != nullptr) *code = XML_ERR_ARGUMENT;
        return nullptr;
    }
    int fd = -1, err = 0;
    bool owns = true;
    int failure = 0;
    // Building the names can throw, and the exception must not pass through the C interface.
    try {
        failure = openName(URI, fd, owns, err);
    } catch (const std::bad_alloc &) {
        failure = XML_ERR_NO_MEMORY;
    }
    if (failure != 0) {
        if (code != nullptr) *code = failure;
        if (report && failure == XML_ERR_NO_MEMORY) {
            core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_IO, URI);
        } else if (report) {
            // The system's text is used only where errno explains the failure. Network and scheme
            // refusals get the library's own wording.
            const char *why = err != 0 && failure != XML_IO_NETWORK_ATTEMPT &&
                                      failure != XML_IO_UNSUPPORTED_SCHEME
                                  ? std::strerror(err)
                                  : ioErrorText(failure);
            reportIoError(failure, "failed to load \"%s\": %s", URI, why);
        }
        return nullptr;
    }
    FdSource *src = newFdSource(fd, owns);
    InputImpl *impl = src != nullptr ? newInput(enc) : nullptr;
    if (impl == nullptr) {
        if (src != nullptr) fdSourceClose(src);
        if (code != nullptr) *code = XML_ERR_NO_MEMORY;
        if (report) core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_IO, URI);
        return nullptr;
    }
    impl->pub.context = src;
    impl->pub.readcallback = fdSourceRead;
    impl->pub.closecallback = fdSourceClose;
    // Besides serving as the callback context, the typed pointer lets readSource ask the source
    // for its compression state and exact error code.
    impl->fdSource = src;
    return &impl->pub;
}

// With copy the bytes are taken over at once; without it only the pointer is kept, so mem must
// stay valid as long as the input may still read from it.
xmlParserInputBufferPtr createMemory(const char *mem, int size, xmlCharEncoding enc, bool copy) {
    if (mem == nullptr || size < 0) return nullptr;
    InputImpl *impl = newInput(enc);
    if (impl == nullptr) return nullptr;
    xmlParserInputBufferPtr in = &impl->pub;
    in->compressed = 0;
    if (copy) {
        // Bytes that need decoding wait in raw; others are finished text and go straight into
        // buffer.
        xmlBufPtr dst = in->encoder != nullptr ? in->raw : in->buffer;
        if (size > 0 && xmlBufAdd(dst, reinterpret_cast<const xmlChar *>(mem), size) != 0) {
            xmlFreeParserInputBuffer(in);
            return nullptr;
        }
        if (in->encoder == nullptr) in->rawconsumed = static_cast<unsigned long>(size);
        in->eof = 1;
    } else {
        impl->staticMem = mem;
        impl->staticLen = static_cast<std::size_t>(size);
        in->eof = size == 0;
    }
    // A memory input holds text from the start, as callers look at it before
    // asking for more; a failure here is kept in in->error for the first Grow.
    if (in->encoder != nullptr || !copy) growImpl(in, 0);
    return in;
}

}  // namespace
}  // namespace tessel::io

using namespace tessel::io;

extern "C" {

// The result has no callbacks: data comes in through xmlParserInputBufferPush, or from callbacks
// the caller sets.
xmlParserInputBufferPtr xmlAllocParserInputBuffer(xmlCharEncoding enc) {
    InputImpl *impl = newInput(enc);
    return impl != nullptr ? &impl->pub : nullptr;
}

void xmlFreeParserInputBuffer(xmlParserInputBufferPtr in) {
    if (in == nullptr) return;
    if (in->closecallback != nullptr) {
        xmlInputCloseCallback close = in->closecallback;
        // Cleared before the call, so the source can't be closed a second time through this input.
        in->closecallback = nullptr;
        close(in->context);
    }
    if (in->encoder != nullptr) xmlCharEncCloseFunc(in->encoder);
    if (in->buffer != nullptr) xmlBufFree(in->buffer);
    if (in->raw != nullptr) xmlBufFree(in->raw);
    InputImpl *impl = implOf(in);
    impl->~InputImpl();
    xmlFree(impl);
}

// Takes over ioctx whatever the outcome: on failure, including a null ioread, ioclose is called
// here, so the caller must not close it again.
xmlParserInputBufferPtr xmlParserInputBufferCreateIO(xmlInputReadCallback ioread,
                                                     xmlInputCloseCallback ioclose, void *ioctx,
                                                     xmlCharEncoding enc) {
    InputImpl *impl = ioread != nullptr ? newInput(enc) : nullptr;
    if (impl == nullptr) {
        if (ioclose != nullptr) ioclose(ioctx);
        return nullptr;
    }
    impl->pub.context = ioctx;
    impl->pub.readcallback = ioread;
    impl->pub.closecallback = ioclose;
    return &impl->pub;
}

// The source is created as not owning fd, so closing the descriptor stays with the caller.
xmlParserInputBufferPtr xmlParserInputBufferCreateFd(int fd, xmlCharEncoding enc) {
    if (fd < 0) return nullptr;
    FdSource *src = newFdSource(fd, false);
    if (src == nullptr) return nullptr;
    InputImpl *impl = newInput(enc);
    if (impl == nullptr) {
        fdSourceClose(src);
        return nullptr;
    }
    impl->pub.context = src;
    impl->pub.readcallback = fdSourceRead;
    impl->pub.closecallback = fdSourceClose;
    impl->fdSource = src;
    return &impl->pub;
}

// No close callback is set, so the FILE stays open when the input is freed and must outlive it.
xmlParserInputBufferPtr xmlParserInputBufferCreateFile(FILE *file, xmlCharEncoding enc) {
    if (file == nullptr) return nullptr;
    InputImpl *impl = newInput(enc);
    if (impl == nullptr) return nullptr;
    impl->pub.context = file;
    impl->pub.readcallback = stdioSourceRead;
    impl->pub.compressed = 0;
    return &impl->pub;
}

xmlParserInputBufferPtr xmlParserInputBufferCreateMem(const char *mem, int size,
                                                      xmlCharEncoding enc) {
    return createMemory(mem, size, enc, true);
}

// The bytes aren't copied up front, so the caller must keep mem alive and unchanged while the
// input is in use.
xmlParserInputBufferPtr xmlParserInputBufferCreateStatic(const char *mem, int size,
                                                         xmlCharEncoding enc) {
    return createMemory(mem, size, enc, false);
}

xmlParserInputBufferPtr xmlParserInputBufferCreateFilename(const char *URI, xmlCharEncoding enc) {
    return createFilename(URI, enc, nullptr, true);
}

xmlParserInputBufferPtr xmlParserInputBufferCreateFilenameQuiet(const char *URI,
                                                                xmlCharEncoding enc, int *code) {
    return createFilename(URI, enc, code, false);
}

// Exceptions stop here: running out of memory becomes a sticky error and -1.
int xmlParserInputBufferGrow(xmlParserInputBufferPtr in, int len) {
    if (in == nullptr || in->buffer == nullptr) return -1;
    try {
        return growImpl(in, len);
    } catch (const std::bad_alloc &) {
        setError(in, XML_ERR_NO_MEMORY);
        return -1;
    }
}

int xmlParserInputBufferRead(xmlParserInputBufferPtr in, int len) {
    return xmlParserInputBufferGrow(in, len);
}

// Returns len when bytes are stored unchanged, otherwise the number of UTF-8 bytes produced. That
// can be 0 without an error when the chunk ends inside a character.
int xmlParserInputBufferPush(xmlParserInputBufferPtr in, int len, const char *buf) {
    if (in == nullptr || in->buffer == nullptr || len < 0 || (buf == nullptr && len > 0)) return -1;
    if (in->error != 0) return -1;
    if (len == 0) return 0;
    if (in->encoder == nullptr) {
        if (xmlBufAdd(in->buffer, reinterpret_cast<const xmlChar *>(buf), len) != 0) {
            setError(in, XML_ERR_NO_MEMORY);
            return -1;
        }
        in->rawconsumed += static_cast<unsigned long>(len);
        return len;
    }
    if (xmlBufAdd(in->raw, reinterpret_cast<const xmlChar *>(buf), len) != 0) {
        setError(in, XML_ERR_NO_MEMORY);
        return -1;
    }
    long produced = decodeRaw(in, in->raw->use, false);
    // If some text came out before the error, its length is returned and the next call reports the
    // failure.
    if (produced == 0 && in->error != 0) return -1;
    return static_cast<int>(std::min<long>(produced, INT_MAX));
}

// Decodes what Push left waiting, as the end of the input, so a sequence cut short becomes an
// error. Unlike Push, it returns -1 on an error even if some text was produced.
int xmlParserInputBufferFlush(xmlParserInputBufferPtr in) {
    if (in == nullptr || in->buffer == nullptr) return -1;
    if (in->error != 0) return -1;
    if (in->encoder == nullptr || in->raw == nullptr || in->raw->use == 0) return 0;
    long produced = decodeRaw(in, in->raw->use, true);
    if (in->error != 0) return -1;
    return static_cast<int>(std::min<long>(produced, INT_MAX));
}

// Takes over handler on every path, so the caller must not close it afterwards. keep is how many
// bytes at the start of buffer stay as they are; the rest is decoded again with the new encoding.
int xmlParserInputBufferSwitchEncoding(xmlParserInputBufferPtr in,
                                       xmlCharEncodingHandlerPtr handler, size_t keep) {
    if (handler == nullptr) return -1;
    if (in == nullptr || in->buffer == nullptr || keep > in->buffer->use) {
        xmlCharEncCloseFunc(handler);
        return -1;
    }
    if (in->encoder != nullptr) {
        // Already decoding: bytes from now on go through the new decoder.
        xmlCharEncCloseFunc(in->encoder);
        in->encoder = handler;
        return 0;
    }
    if (isUtf8Handler(handler)) {
        // The bytes copied unchanged already are UTF-8.
        xmlCharEncCloseFunc(handler);
        return 0;
    }
    // The copied bytes go back in front of whatever raw bytes wait.
    xmlBufPtr raw = xmlBufCreate();
    std::size_t moved = in->buffer->use - keep;
    // The new raw buffer is completed before the input is changed, so a failure loses no text,
    // though the error it sets blocks further reading.
    if (raw == nullptr ||
        (moved > 0 && xmlBufAdd(raw, in->buffer->content + keep, static_cast<int>(moved)) != 0) ||
        (in->raw != nullptr && in->raw->use > 0 &&
         xmlBufAdd(raw, in->raw->content, static_cast<int>(in->raw->use)) != 0)) {
        if (raw != nullptr) xmlBufFree(raw);
        xmlCharEncCloseFunc(handler);
        setError(in, XML_ERR_NO_MEMORY);
        return -1;
    }
    if (in->raw != nullptr) xmlBufFree(in->raw);
    in->raw = raw;
    in->buffer->use = keep;
    terminate(in->buffer);
    // The moved bytes no longer count as consumed; decodeRaw counts them again. With 100 bytes
    // copied and keep 4, 96 move back and the count drops to 4. The minimum stops the unsigned
    // value from wrapping below zero.
    in->rawconsumed -= std::min<unsigned long>(in->rawconsumed, moved);
    in->encoder = handler;
    // The limit is never below raw->use, so everything waiting is decoded in one go. A decoding
    // error is left in in->error while the switch itself still returns 0.
    decodeRaw(in, std::max(raw->use, kChunk), in->eof != 0);
    return 0;
}

}  // extern "C"
