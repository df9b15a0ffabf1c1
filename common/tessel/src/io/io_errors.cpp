// I/O diagnostics: the codes for errno values, their texts, and reporting on the generic channel.
#include <tessel/error.h>
#include <tessel/io.h>

#include <cerrno>
#include <cstdarg>

#include "core/error_internal.h"
#include "io/io_internal.h"

namespace tessel::io {

// Turns I/O failures into codes and texts and sends them out as diagnostics. ioCodeForErrno
// narrows an errno value to a code, ioErrorText gives the fixed English text for a code, and
// reportIoError formats a message and passes it on at error level with a default-built sink. None
// of them keeps state between calls.
void reportIoError(int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    core::ErrorSink sink;
    core::ErrorDetails details;
    core::reportErrorV(sink, XML_FROM_IO, code, XML_ERR_ERROR, nullptr, 0, 0, nullptr, details, fmt,
                       ap);
    va_end(ap);
}

// Returns string literals, so the caller must not free them. XML_IO_UNKNOWN has no case of its own
// and gets the default text.
const char *ioErrorText(int code) {
    switch (code) {
        case XML_IO_ENOENT:
            return "No such file or directory";
        case XML_IO_EACCES:
            return "Permission denied";
        case XML_IO_EISDIR:
            return "Is a directory";
        case XML_IO_READ_FAILED:
            return "Read error";
        case XML_IO_WRITE_FAILED:
            return "Write error";
        case XML_IO_NETWORK_ATTEMPT:
            return "Attempt to load network entity";
        case XML_IO_UNSUPPORTED_SCHEME:
            return "Unsupported URL scheme";
        case XML_IO_GZIP_FAILED:
            return "Invalid or truncated gzip data";
        case XML_IO_ENCODER:
            return "Encoding conversion failed";
        case XML_IO_LOAD_ERROR:
            return "Failed to load resource";
        case XML_ERR_NO_MEMORY:
            return "Memory allocation failed";
        case XML_I18N_CONV_FAILED:
            return "Invalid byte sequence for the encoding";
        default:
            return "Unknown I/O error";
    }
}

// ENOTDIR, where part of a path is not a directory, counts as not found. ENOMEM maps to a code
// that xmlOutputBufferCreateFilename reports separately.
int ioCodeForErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return XML_IO_ENOENT;
        case EACCES:
        case EPERM:
            return XML_IO_EACCES;
        case EISDIR:
            return XML_IO_EISDIR;
        case ENOMEM:
            return XML_ERR_NO_MEMORY;
        default:
            return XML_IO_UNKNOWN;
    }
}

}  // namespace tessel::io

extern "C" const char *xmlIOErrorString(int code) {
    return tessel::io::ioErrorText(code);
}
