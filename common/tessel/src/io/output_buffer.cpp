// Output buffers: encoding UTF-8 text for the destination, character
// references for what the encoding cannot hold, and handing bytes to files,
// descriptors, streams, callbacks or memory.
#include <fcntl.h>
#include <tessel/error.h>
#include <tessel/io.h>
#include <tessel/xmlmemory.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "core/error_internal.h"
#include "io/io_internal.h"
#include "io/local_names.h"

namespace tessel::io {
namespace {

// Gathers UTF-8 text, encodes it if asked, and delivers it to a callback or a caller's memory
// buffer. xmlOutputBufferWrite appends to `buffer`; with an encoder, encodePending moves the text
// into `conv`; writePending hands the last stage to the callback once a chunk has gathered, or on
// flush and close. The create functions differ in the callbacks and context they install, and they
// consume the encoder even when they fail. The first error is kept and blocks later writes, and
// xmlOutputBufferClose must be called to send the rest and free the record.
void setError(xmlOutputBufferPtr out, int code) {
    if (out->error == 0) out->error = code;
}

// Null when refused; the encoder is released then, as the caller gave it away.
OutputImpl *newOutput(xmlCharEncodingHandlerPtr encoder) {
    auto *impl = static_cast<OutputImpl *>(xmlMalloc(sizeof(OutputImpl)));
    if (impl == nullptr) {
        if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
        return nullptr;
    }
    new (impl) OutputImpl();
    // Callbacks, buffers and error start at zero, which the null tests in freeOutput and
    // writePending rely on.
    std::memset(&impl->pub, 0, sizeof(impl->pub));
    impl->pub.encoder = encoder;
    return impl;
}

void freeOutput(OutputImpl *impl) {
    xmlOutputBufferPtr out = &impl->pub;
    if (out->encoder != nullptr) xmlCharEncCloseFunc(out->encoder);
    // Whichever of buffer and conv is the caller's target is left alone, since the caller still
    // owns it. The null tests let this run on a half-built record.
    if (out->buffer != nullptr && out->buffer != impl->target) xmlBufFree(out->buffer);
    if (out->conv != nullptr && out->conv != impl->target) xmlBufFree(out->conv);
    impl->~OutputImpl();
    xmlFree(impl);
}

// The buffers a destination needs: UTF-8 in `buffer`, and with an encoder
// the encoded bytes in `conv`. A buffer output writes straight into the
// caller's buffer, so nothing is copied twice.
bool setUpBuffers(OutputImpl *impl, xmlBufPtr target) {
    xmlOutputBufferPtr out = &impl->pub;
    impl->target = target;
    // Remembers how much the caller's buffer held, so `written` counts only new bytes: 100 before
    // and 130 after gives 30.
    if (target != nullptr) impl->targetStart = target->use;
    if (out->encoder == nullptr) {
        out->buffer = target != nullptr ? target : xmlBufCreate();
        return out->buffer != nullptr;
    }
    out->buffer = xmlBufCreate();
    out->conv = target != nullptr ? target : xmlBufCreate();
    return out->buffer != nullptr && out->conv != nullptr;
}

// Length of the UTF-8 sequence led by c (1 for a stray byte).
std::size_t utf8Length(unsigned char c) {
    // Continuation bytes, 80 to BF, also land here.
    if (c < 0xC0) return 1;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    return 4;
}

// Encodes in[0..*inlen) into conv; on return *inlen is what was consumed.
int encodeInto(xmlOutputBufferPtr out, const unsigned char *in, std::size_t *inlen, int *cp) {
    xmlBufPtr conv = out->conv;
    // A first guess, doubled whenever the encoder reports XML_ENC_ERR_SPACE: ten input bytes ask
    // for 52, then 104.
    std::size_t room = *inlen * 2 + 32;
    std::size_t total = *inlen, done = 0;
    while (true) {
        if (xmlBufGrow(conv, room) != 0) return XML_ENC_ERR_INTERNAL;
        std::size_t outlen = conv->size - conv->use;
        // Goes in as the bytes still to encode and comes back as the bytes used, so a retry
        // resumes at done and encodes nothing twice.
        std::size_t len = total - done;
        int ret =
            xmlCharEncOutput(out->encoder, conv->content + conv->use, &outlen, in + done, &len, cp);
        conv->use += outlen;
        conv->content[conv->use] = 0;
        done += len;
        if (ret == XML_ENC_ERR_SPACE) {
            room *= 2;
            continue;
        }
        *inlen = done;
        return ret;
    }
}

// Moves the UTF-8 in `buffer` through the encoder into `conv`, writing
// &#N; for characters the encoding lacks; an incomplete sequence at the end
// waits for the rest.
bool encodePending(xmlOutputBufferPtr out) {
    xmlBufPtr buf = out->buffer;
    std::size_t consumed = 0;
    while (consumed < buf->use) {
        std::size_t inlen = buf->use - consumed;
        int cp = 0;
        int ret = encodeInto(out, buf->content + consumed, &inlen, &cp);
        consumed += inlen;
        // XML_ENC_ERR_PARTIAL is no error here: the unfinished sequence is not counted in
        // consumed, so it stays at the front of buffer for the next write to complete.
        if (ret == XML_ENC_ERR_SUCCESS || ret == XML_ENC_ERR_PARTIAL) break;
        if (ret == XML_ENC_ERR_UNENCODABLE) {
            char ref[24];
            int n = std::snprintf(ref, sizeof(ref), "&#%d;", cp);
            std::size_t reflen = static_cast<std::size_t>(n);
            int dummy = 0;
            // The reference goes through the encoder too, since the output need not be
            // ASCII-based; UTF-16 is one such case.
            if (encodeInto(out, reinterpret_cast<const unsigned char *>(ref), &reflen, &dummy) !=
                XML_ENC_ERR_SUCCESS) {
                setError(out, XML_I18N_CONV_FAILED);
                break;
            }
            // Steps over the character the reference replaced. U+20AC is written as &#8364; and
            // its lead byte E2 gives 3 bytes to skip; the minimum keeps consumed within the
            // buffer.
            consumed += std::min(utf8Length(buf->content[consumed]), buf->use - consumed);
            continue;
        }
        // XML_ENC_ERR_INTERNAL alone does not tell the cause; an error recorded on conv marks it
        // as failed growth.
        const bool noMemory = ret == XML_ENC_ERR_INTERNAL && out->conv->error != 0;
        setError(out, noMemory ? int{XML_ERR_NO_MEMORY} : int{XML_I18N_CONV_FAILED});
        break;
    }
    xmlBufShrink(buf, consumed);
    return out->error == 0;
}

// Hands pending bytes to the write callback; all of them, or an error.
bool writePending(xmlOutputBufferPtr out) {
    // Without a callback the bytes stay put, in the caller's target or in the record's own
    // buffers, where xmlOutputBufferGetContent finds them.
    if (out->writecallback == nullptr) return true;
    xmlBufPtr src = out->encoder != nullptr ? out->conv : out->buffer;
    std::size_t done = 0;
    while (done < src->use) {
        // The callback takes its length as an int, so very large blocks are cut up.
        std::size_t len = std::min<std::size_t>(src->use - done, INT_MAX / 2);
        int n =
            out->writecallback(out->context, reinterpret_cast<const char *>(src->content + done),
                               static_cast<int>(len));
        // A short count is accepted and the loop offers the rest: 100 bytes may go as 60 and then
        // 40. Zero must count as failure or the loop might never end, and a count above len would
        // push done past the data.
        if (n <= 0 || static_cast<std::size_t>(n) > len) {
            setError(out, XML_IO_WRITE_FAILED);
            break;
        }
        done += static_cast<std::size_t>(n);
        out->written += n;
    }
    // Drops only what was delivered, even after a failure.
    xmlBufShrink(src, done);
    return out->error == 0;
}

// Returns 0 with fd set, or an error code. owns ends up false only for standard output, so closing
// the output leaves the process's own descriptor open. classifyName may throw std::bad_alloc,
// which the caller has to catch.
int openForWriting(const char *URI, int &fd, bool &owns) {
    LocalName name;
    classifyName(URI, name);
    owns = true;
    switch (name.kind) {
        case NameKind::kStdio:
            fd = STDOUT_FILENO;
            owns = false;
            return 0;
        case NameKind::kPath:
        case NameKind::kFileUri:
            // O_TRUNC empties an existing file at this point, before any text is written.
            fd = ::open(name.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            return fd < 0 ? ioCodeForErrno(errno) : 0;
        case NameKind::kRemote:
            return XML_IO_NETWORK_ATTEMPT;
        case NameKind::kForeignFile:
            return XML_IO_UNSUPPORTED_SCHEME;
        default:
            // "name:with:colons" is a local file name.
            fd = ::open(URI, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            return fd < 0 ? ioCodeForErrno(errno) : 0;
    }
}

xmlOutputBufferPtr wrapCallbacks(xmlOutputWriteCallback iowrite, xmlOutputCloseCallback ioclose,
                                 void *ioctx, xmlCharEncodingHandlerPtr encoder) {
    OutputImpl *impl = newOutput(encoder);
    if (impl == nullptr) return nullptr;
    impl->pub.writecallback = iowrite;
    impl->pub.closecallback = ioclose;
    impl->pub.context = ioctx;
    if (!setUpBuffers(impl, nullptr)) {
        // On failure the context stays with whoever called wrapCallbacks; xmlOutputBufferCreateIO
        // then runs the close callback itself.
        impl->pub.closecallback = nullptr;
        freeOutput(impl);
        return nullptr;
    }
    return &impl->pub;
}

}  // namespace
}  // namespace tessel::io

using namespace tessel::io;

extern "C" {

xmlOutputBufferPtr xmlAllocOutputBuffer(xmlCharEncodingHandlerPtr encoder) {
    return wrapCallbacks(nullptr, nullptr, nullptr, encoder);
}

xmlOutputBufferPtr xmlOutputBufferCreateIO(xmlOutputWriteCallback iowrite,
                                           xmlOutputCloseCallback ioclose, void *ioctx,
                                           xmlCharEncodingHandlerPtr encoder) {
    xmlOutputBufferPtr out =
        iowrite != nullptr ? wrapCallbacks(iowrite, ioclose, ioctx, encoder) : nullptr;
    if (out == nullptr) {
        // With a non-null iowrite, wrapCallbacks has already released the encoder on failure, and
        // closing it here again would free it twice.
        if (iowrite == nullptr && encoder != nullptr) xmlCharEncCloseFunc(encoder);
        // The context is taken over even on failure, so xmlOutputBufferCreateFd need not release
        // its sink.
        if (ioclose != nullptr) ioclose(ioctx);
    }
    return out;
}

xmlOutputBufferPtr xmlOutputBufferCreateFd(int fd, xmlCharEncodingHandlerPtr encoder) {
    if (fd < 0) {
        if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
        return nullptr;
    }
    // The sink does not own fd, so the caller's descriptor stays open after the output is closed.
    FdSink *sink = newFdSink(fd, false, 0);
    if (sink == nullptr) {
        if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
        return nullptr;
    }
    return xmlOutputBufferCreateIO(fdSinkWrite, fdSinkClose, sink, encoder);
}

xmlOutputBufferPtr xmlOutputBufferCreateFile(FILE *file, xmlCharEncodingHandlerPtr encoder) {
    if (file == nullptr) {
        if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
        return nullptr;
    }
    // Calls wrapCallbacks directly, so a failure here does not run the close callback on the
    // caller's stream.
    return wrapCallbacks(stdioSinkWrite, stdioSinkClose, file, encoder);
}

xmlOutputBufferPtr xmlOutputBufferCreateFilename(const char *URI, xmlCharEncodingHandlerPtr encoder,
                                                 int compression) {
    if (URI != nullptr && std::strcmp(URI, "-") == 0) {
        // Standard output goes through its stdio stream, so what the program
        // printed there before stays in front of the document.
        if (compression <= 0) return xmlOutputBufferCreateFile(stdout, encoder);
        // Compressed output goes to the descriptor, past stdio, so text still held in the stdout
        // buffer has to leave first to keep its place.
        std::fflush(stdout);
    }
    int fd = -1;
    bool owns = true;
    int failure = URI == nullptr ? XML_ERR_ARGUMENT : 0;
    int openErrno = 0;
    if (failure == 0) {
        try {
            failure = openForWriting(URI, fd, owns);
            if (failure != 0) openErrno = errno;
        } catch (const std::bad_alloc &) {
            failure = XML_ERR_NO_MEMORY;
        }
    }
    // A file that cannot be created is the caller's to report only by its
    // result; the user needs to hear which file and why.
    if (failure == XML_ERR_NO_MEMORY) {
        tessel::core::reportOutOfMemory(tessel::core::ErrorSink{}, XML_FROM_IO, URI);
    } else if (failure != 0 && failure != XML_ERR_ARGUMENT) {
        // A network or scheme refusal never reached open, so errno holds a leftover value then and
        // the fixed text is used instead of strerror.
        const char *why = openErrno != 0 && failure != XML_IO_NETWORK_ATTEMPT &&
                                  failure != XML_IO_UNSUPPORTED_SCHEME
                              ? std::strerror(openErrno)
                              : ioErrorText(failure);
        reportIoError(failure, "failed to open %s: %s", URI, why);
    }
    FdSink *sink = failure == 0 ? newFdSink(fd, owns, compression) : nullptr;
    if (sink == nullptr) {
        if (failure == 0 && owns) ::close(fd);
        if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
        return nullptr;
    }
    return xmlOutputBufferCreateIO(fdSinkWrite, fdSinkClose, sink, encoder);
}

xmlOutputBufferPtr xmlOutputBufferCreateBuffer(xmlBufPtr buffer,
                                               xmlCharEncodingHandlerPtr encoder) {
    if (buffer == nullptr) {
        if (encoder != nullptr) xmlCharEncCloseFunc(encoder);
        return nullptr;
    }
    OutputImpl *impl = newOutput(encoder);
    if (impl == nullptr) return nullptr;
    // A failure here leaves the caller's buffer intact, because setUpBuffers records it as target
    // before allocating and freeOutput skips the target.
    if (!setUpBuffers(impl, buffer)) {
        freeOutput(impl);
        return nullptr;
    }
    return &impl->pub;
}

int xmlOutputBufferWrite(xmlOutputBufferPtr out, int len, const char *buf) {
    if (out == nullptr || len < 0 || (buf == nullptr && len > 0)) return -1;
    if (out->error != 0) return -1;
    if (len == 0) return 0;
    if (xmlBufAdd(out->buffer, reinterpret_cast<const xmlChar *>(buf), len) != 0) {
        setError(out, XML_ERR_NO_MEMORY);
        return -1;
    }
    OutputImpl *impl = implOf(out);
    if (out->encoder != nullptr) {
        if (!encodePending(out)) return -1;
    }
    // The caller's buffer already holds the new bytes, so nothing is handed on; written is
    // recomputed from its size and capped at INT_MAX.
    if (impl->target != nullptr) {
        out->written =
            static_cast<int>(std::min<std::size_t>(impl->target->use - impl->targetStart, INT_MAX));
        return len;
    }
    xmlBufPtr pending = out->encoder != nullptr ? out->conv : out->buffer;
    // Waits for at least 65536 pending bytes. Of two unencoded writes of 40000, the first leaves
    // 40000 pending and the second sends 80000. The returned len therefore means accepted, not
    // delivered.
    if (out->writecallback != nullptr && pending->use >= kChunk && !writePending(out)) return -1;
    return len;
}

int xmlOutputBufferWriteString(xmlOutputBufferPtr out, const char *str) {
    if (out == nullptr || str == nullptr) return -1;
    std::size_t len = std::strlen(str);
    if (len > INT_MAX) return -1;
    return xmlOutputBufferWrite(out, static_cast<int>(len), str);
}

int xmlOutputBufferFlush(xmlOutputBufferPtr out) {
    if (out == nullptr) return -1;
    if (out->error != 0) return -1;
    if (out->encoder != nullptr && !encodePending(out)) return -1;
    // written runs from the creation of the output, so the difference is what this flush
    // delivered.
    int before = out->written;
    if (!writePending(out)) return -1;
    return out->written - before;
}

int xmlOutputBufferClose(xmlOutputBufferPtr out) {
    if (out == nullptr) return -1;
    // The result can be ignored, because a failure is also left in out->error, which the steps
    // below check.
    if (out->error == 0) xmlOutputBufferFlush(out);
    // Bytes of an unfinished UTF-8 sequence can never be written.
    if (out->error == 0 && out->encoder != nullptr && out->buffer->use > 0)
        setError(out, XML_I18N_CONV_FAILED);
    if (out->closecallback != nullptr) {
        xmlOutputCloseCallback close = out->closecallback;
        out->closecallback = nullptr;
        // Closing comes before the result is worked out, so that a failure to close also turns it
        // into -1.
        if (close(out->context) < 0) setError(out, XML_IO_WRITE_FAILED);
    }
    int ret = out->error != 0 ? -1 : out->written;
    freeOutput(implOf(out));
    return ret;
}

const xmlChar *xmlOutputBufferGetContent(xmlOutputBufferPtr out) {
    if (out == nullptr) return nullptr;
    // Picks the last stage: encoded bytes when there is an encoder. Bytes already sent to a
    // callback are no longer in it. The pointer is borrowed from the buffer, so a later write or
    // close may invalidate it.
    xmlBufPtr b = out->encoder != nullptr ? out->conv : out->buffer;
    if (b == nullptr) return nullptr;
    return b->content != nullptr ? b->content : reinterpret_cast<const xmlChar *>("");
}

size_t xmlOutputBufferGetSize(xmlOutputBufferPtr out) {
    if (out == nullptr) return 0;
    // The same choice as in xmlOutputBufferGetContent, so size and content match. For a caller's
    // buffer the count includes what it held before.
    xmlBufPtr b = out->encoder != nullptr ? out->conv : out->buffer;
    return b != nullptr ? b->use : 0;
}

}  // extern "C"
