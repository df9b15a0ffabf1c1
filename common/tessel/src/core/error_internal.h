// tessel core: the internal interface for raising diagnostics and rendering their default text
// form.
#ifndef TESSEL_CORE_ERROR_INTERNAL_H
#define TESSEL_CORE_ERROR_INTERNAL_H

#include <tessel/error.h>

#include <cstdarg>

#include "alloc.h"

namespace tessel::core {

// Where a diagnostic goes. The first receiver present wins: the structured
// handler, then the printf-style function for the level (warning, or error
// for errors and fatal errors) with `data` as its first argument; with
// neither, the process-wide structured handler, and last the generic error
// channel in the default text form.
struct ErrorSink {
    xmlStructuredErrorFunc structured = nullptr;
    void *structuredData = nullptr;
    xmlGenericErrorFunc warning = nullptr;
    xmlGenericErrorFunc error = nullptr;
    void *data = nullptr;
    void *ctxt = nullptr;  // stored in the record's ctxt field
};

// The text a diagnostic points into, for the source excerpt of the default
// form. base..end is the input buffer (end null: the text ends at a NUL),
// cur the position of the problem.
struct SourceText {
    const xmlChar *base = nullptr;
    const xmlChar *cur = nullptr;
    const xmlChar *end = nullptr;
};

// Optional parts of a record.
struct ErrorDetails {
    const char *str1 = nullptr;
    const char *str2 = nullptr;
    const char *str3 = nullptr;
    int int1 = 0;
    // Shown as "element NAME: " before the domain in the default form.
    const xmlChar *elementName = nullptr;
    SourceText src;
};

// Raises one diagnostic: fills a record, stores it as the last error and
// delivers it through `sink`. Never throws; when memory runs out the record
// loses its strings but is still delivered.
void reportError(const ErrorSink &sink, int domain, int code, xmlErrorLevel level, const char *file,
                 int line, int col, void *node, const char *fmt, ...)
    __attribute__((format(printf, 9, 10)));
void reportErrorDetails(const ErrorSink &sink, int domain, int code, xmlErrorLevel level,
                        const char *file, int line, int col, void *node,
                        const ErrorDetails &details, const char *fmt, ...)
    __attribute__((format(printf, 10, 11)));
void reportErrorV(const ErrorSink &sink, int domain, int code, xmlErrorLevel level,
                  const char *file, int line, int col, void *node, const ErrorDetails &details,
                  const char *fmt, va_list ap) __attribute__((format(printf, 10, 0)));
// "Memory allocation failed" (plus what, when given) for the domain; builds
// nothing on the heap beyond the stored record's strings.
void reportOutOfMemory(const ErrorSink &sink, int domain, const char *what = nullptr);

// The source line around a position and a caret line under it: the line is
// at most 79 bytes, starting at most 80 bytes before the position; an error
// sitting on an end of line is shown on the line it ends. The caret line
// is one filler per byte before the position (at most 80), then '^'; with
// tabsInCaret a tab of the source stays a tab so a terminal lines it up.
struct Excerpt {
    char line[80];
    char caret[82];
};
void makeExcerpt(const xmlChar *base, const xmlChar *cur, const xmlChar *end, bool tabsInCaret,
                 Excerpt &out) noexcept;

// Appends the default text form of a record (header line, then excerpt and
// caret when src is given, each line ending in a newline) to out.
void appendErrorText(String &out, const xmlError &err, const SourceText *src,
                     const xmlChar *elementName = nullptr);

// Delivers a finished record as reportError would (also stores it as the
// last error).
void deliverError(const ErrorSink &sink, xmlError &err, const ErrorDetails &details) noexcept;

// For the test support: every record delivered is also shown to the observer
// (null: none), whatever channel it goes to.
using ErrorObserver = void (*)(const xmlError &err);
void setErrorObserver(ErrorObserver observer) noexcept;

}  // namespace tessel::core

#endif
