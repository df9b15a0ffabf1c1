// tessel core: diagnostic records, their delivery, the generic error channel and the last error.
#include <tessel/error.h>
#include <tessel/xmlmemory.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "error_internal.h"

namespace tessel::core {
namespace {

// Turns a printf-style report into an xmlError record, keeps a copy as the last error and hands
// the record to a receiver. The report functions meet in reportErrorV, which formats the message
// and fills a record of borrowed pointers; deliverError stores it and picks the receiver, with
// sendGeneric and its default text as the last resort. The handlers and the last error are
// process-wide state that the C functions further down set, expose or clear. Storing comes before
// delivery, so a handler can already query the last error.
void genericDefault(void *, const char *msg, ...) __attribute__((format(printf, 2, 3)));
void genericDefault(void *, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    std::vfprintf(stderr, msg, ap);
    va_end(ap);
}

// __xmlGenericError hands out the address of this pointer, so a caller can store null here
// directly; sendGeneric therefore tests it again before use.
xmlGenericErrorFunc g_generic = genericDefault;
void *g_genericCtx = nullptr;
xmlStructuredErrorFunc g_structured = nullptr;
void *g_structuredCtx = nullptr;

// The last error owns copies of its strings. They are released with the
// deallocator that was installed when they were made, so swapping memory
// functions between two errors never hands a block to the wrong allocator.
xmlError g_last{};
xmlFreeFunc g_lastFree = nullptr;

// Null comes back both for null input and for a failed allocation. storeLast accepts either as a
// missing string; xmlCopyError skips null sources first to tell them apart.
char *dupString(const char *s) {
    if (s == nullptr) return nullptr;
    std::size_t n = std::strlen(s);
    auto *p = static_cast<char *>(xmlMalloc(n + 1));
    if (p != nullptr) std::memcpy(p, s, n + 1);
    return p;
}

void clearRecord(xmlError &e, xmlFreeFunc freeFn) {
    if (freeFn != nullptr) {
        char *strs[] = {e.message, e.file, e.str1, e.str2, e.str3};
        for (char *s : strs)
            if (s != nullptr) freeFn(s);
    }
    e = xmlError{};
}

void storeLast(const xmlError &err) {
    // Storing the last error onto itself would free the strings about to be copied.
    if (&err == &g_last) return;
    clearRecord(g_last, g_lastFree);
    g_last = err;
    g_last.message = dupString(err.message);
    g_last.file = dupString(err.file);
    g_last.str1 = dupString(err.str1);
    g_last.str2 = dupString(err.str2);
    g_last.str3 = dupString(err.str3);
    g_lastFree = xmlFree;
}

// Indexed by the domain number, so the order must follow the XML_FROM_ constants. The assertion
// below checks only the count and would not notice two swapped names.
const char *const kDomainNames[] = {
    "",                     // XML_FROM_NONE
    "parser",               // XML_FROM_PARSER
    "tree",                 // XML_FROM_TREE
    "namespace",            // XML_FROM_NAMESPACE
    "parser",               // XML_FROM_DTD: DTD syntax is reported as parsing
    "HTML parser",          // XML_FROM_HTML
    "memory",               // XML_FROM_MEMORY
    "output",               // XML_FROM_OUTPUT
    "I/O",                  // XML_FROM_IO
    "FTP",                  // XML_FROM_FTP
    "HTTP",                 // XML_FROM_HTTP
    "XInclude",             // XML_FROM_XINCLUDE
    "XPath",                // XML_FROM_XPATH
    "parser",               // XML_FROM_XPOINTER: pointer syntax errors
    "regexp",               // XML_FROM_REGEXP
    "Schemas datatype",     // XML_FROM_DATATYPE
    "Schemas parser",       // XML_FROM_SCHEMASP
    "Schemas validity",     // XML_FROM_SCHEMASV
    "Relax-NG parser",      // XML_FROM_RELAXNGP
    "Relax-NG validity",    // XML_FROM_RELAXNGV
    "catalog",              // XML_FROM_CATALOG
    "C14N",                 // XML_FROM_C14N
    "XSLT",                 // XML_FROM_XSLT
    "validity",             // XML_FROM_VALID
    "checking",             // XML_FROM_CHECK
    "writer",               // XML_FROM_WRITER
    "module",               // XML_FROM_MODULE
    "encoding",             // XML_FROM_I18N
    "Schematron validity",  // XML_FROM_SCHEMATRONV
    "buffer",               // XML_FROM_BUFFER
    "URI",                  // XML_FROM_URI
    "pattern",              // XML_FROM_PATTERN
};
constexpr int kDomainCount = static_cast<int>(sizeof(kDomainNames) / sizeof(kDomainNames[0]));
static_assert(kDomainCount == XML_FROM_PATTERN + 1, "one name per domain");

// The bound is tested before the byte is read, so nothing is read at end. Unlike in atStop, a NUL
// does not count, so a position on the terminator of an unbounded text stays where it is.
bool atEol(const xmlChar *p, const xmlChar *end) {
    return (end != nullptr && p >= end) || *p == '\n' || *p == '\r';
}
bool atStop(const xmlChar *p, const xmlChar *end) {
    return (end != nullptr && p >= end) || *p == 0 || *p == '\n' || *p == '\r';
}

// A message without its trailing newlines: records hold the text alone.
void trimNewlines(char *msg) {
    // writeText and deliverError add the line end themselves, so one left here would print an
    // extra empty line. "bad\r\n" becomes "bad".
    std::size_t n = std::strlen(msg);
    while (n > 0 && (msg[n - 1] == '\n' || msg[n - 1] == '\r')) msg[--n] = '\0';
}

template <class Put>
void writeText(Put &&put, const xmlError &err, const SourceText *src, const xmlChar *element) {
    char num[64];
    if (err.file != nullptr) {
        put(err.file);
        std::snprintf(num, sizeof(num), ":%d: ", err.line);
        put(num);
    } else if (err.line != 0) {
        std::snprintf(num, sizeof(num), "Entity: line %d: ", err.line);
        put(num);
    }
    if (element != nullptr) {
        put("element ");
        put(reinterpret_cast<const char *>(element));
        put(": ");
    }
    const char *domain = xmlErrorDomainName(err.domain);
    if (*domain != '\0') {
        put(domain);
        put(" ");
    }
    put(xmlErrorLevelName(err.level));
    put(" : ");
    put(err.message != nullptr ? err.message : "");
    put("\n");
    if (src != nullptr && src->base != nullptr && src->cur != nullptr) {
        Excerpt ex;
        makeExcerpt(src->base, src->cur, src->end, true, ex);
        put(ex.line);
        put("\n");
        put(ex.caret);
        put("\n");
    }
}

void sendGeneric(const xmlError &err, const SourceText *src, const xmlChar *element) {
    xmlGenericErrorFunc fn = g_generic != nullptr ? g_generic : genericDefault;
    void *ctx = g_genericCtx;
    // One call per record where memory allows: a receiver that prefixes or
    // timestamps each call then sees whole messages.
    try {
        // The text is complete before fn is called, so running out of memory while building it has
        // sent nothing, and the fallback can start from the beginning.
        String text;
        appendErrorText(text, err, src, element);
        // Passing the text as an argument keeps a percent sign in a message or source line from
        // being read as a conversion.
        fn(ctx, "%s", text.c_str());
    } catch (const std::bad_alloc &) {
        writeText([&](const char *s) { fn(ctx, "%s", s); }, err, src, element);
    }
}

// The record only borrows its strings, and the column goes into int2. A receiver that wants to
// keep the record must copy it, for example with xmlCopyError. The caller sets the message.
void fillRecord(xmlError &err, int domain, int code, xmlErrorLevel level, const char *file,
                int line, int col, void *node, void *ctxt, const ErrorDetails &d) {
    err.domain = domain;
    err.code = code;
    err.level = level;
    err.file = const_cast<char *>(file);
    err.line = line;
    err.int2 = col;
    err.node = node;
    err.ctxt = ctxt;
    err.str1 = const_cast<char *>(d.str1);
    err.str2 = const_cast<char *>(d.str2);
    err.str3 = const_cast<char *>(d.str3);
    err.int1 = d.int1;
}

}  // namespace

// Walks back from the position to the line start, copies the line forward, then pads the caret
// line by the distance between the two. In the text "ab\n\tcd" with cur on the d, the line starts
// at the tab, so line is "\tcd" and caret is a tab, a space and '^'.
void makeExcerpt(const xmlChar *base, const xmlChar *cur, const xmlChar *end, bool tabsInCaret,
                 Excerpt &out) noexcept {
    out.line[0] = '\0';
    out.caret[0] = '^';
    out.caret[1] = '\0';
    if (base == nullptr || cur == nullptr || cur < base) return;
    if (end != nullptr && cur > end) cur = end;
    // A position at end counts as an end of line too, so the loop below steps back from it and the
    // caret lands under the text before it.
    const xmlChar *p = cur;
    while (p > base && atEol(p, end)) --p;
    const xmlChar *s = p;
    for (int n = 0; n < 80; ++n) {
        if (s == base || atEol(s, end)) break;
        --s;
    }
    if (atEol(s, end) && (end == nullptr || s < end)) ++s;
    std::size_t len = 0;
    const xmlChar *w = s;
    while (len < 79 && !atStop(w, end)) out.line[len++] = static_cast<char>(*w++);
    out.line[len] = '\0';
    const xmlChar *lineEnd = w;
    std::size_t spaces = 0;
    for (w = s; w != p && spaces < 80; ++w)
        out.caret[spaces++] = (tabsInCaret && w < lineEnd && *w == '\t') ? '\t' : ' ';
    // spaces is at most 80 here, so caret and terminator just fit the 82 bytes of the array.
    out.caret[spaces] = '^';
    out.caret[spaces + 1] = '\0';
}

void appendErrorText(String &out, const xmlError &err, const SourceText *src,
                     const xmlChar *elementName) {
    writeText([&](const char *s) { out.append(s); }, err, src, elementName);
}

namespace {
ErrorObserver g_observer = nullptr;
}  // namespace

void setErrorObserver(ErrorObserver observer) noexcept {
    g_observer = observer;
}

// Structured handlers get the caller's record and not g_last, so an error raised inside a handler
// replaces the last error without freeing the strings that handler is reading. A receiver that
// throws ends the program, because of noexcept.
void deliverError(const ErrorSink &sink, xmlError &err, const ErrorDetails &details) noexcept {
    if (g_observer != nullptr) g_observer(err);
    storeLast(err);
    if (sink.structured != nullptr) {
        sink.structured(sink.structuredData, &err);
        return;
    }
    // Only the function for this level is considered: a sink with just an error function lets its
    // warnings fall through to the process-wide handlers.
    xmlGenericErrorFunc fn = err.level == XML_ERR_WARNING ? sink.warning : sink.error;
    if (fn != nullptr) {
        // Callback pairs receive the message alone, newline-terminated; the
        // receiver knows its own context and decides how to place it.
        fn(sink.data, "%s\n", err.message != nullptr ? err.message : "");
        return;
    }
    if (g_structured != nullptr) {
        g_structured(g_structuredCtx, &err);
        return;
    }
    const SourceText *src = details.src.base != nullptr ? &details.src : nullptr;
    sendGeneric(err, src, details.elementName);
}

void reportErrorV(const ErrorSink &sink, int domain, int code, xmlErrorLevel level,
                  const char *file, int line, int col, void *node, const ErrorDetails &details,
                  const char *fmt, va_list ap) {
    // A message of up to 511 bytes fits here with its terminator; one of 512 takes a second pass
    // into a heap block of 513.
    char stackMsg[512];
    char *msg = stackMsg;
    char *heapMsg = nullptr;
    if (fmt == nullptr) {
        stackMsg[0] = '\0';
    } else {
        // vsnprintf uses up the list it is given, so the first pass runs on a copy and ap stays
        // fresh for the heap pass.
        va_list copy;
        va_copy(copy, ap);
        int n = std::vsnprintf(stackMsg, sizeof(stackMsg), fmt, copy);
        va_end(copy);
        if (n < 0) {
            stackMsg[0] = '\0';
        } else if (static_cast<std::size_t>(n) >= sizeof(stackMsg)) {
            heapMsg = static_cast<char *>(xmlMalloc(static_cast<std::size_t>(n) + 1));
            if (heapMsg != nullptr) {
                std::vsnprintf(heapMsg, static_cast<std::size_t>(n) + 1, fmt, ap);
                msg = heapMsg;
            }
            // Without memory the message is cut at the stack buffer.
        }
    }
    trimNewlines(msg);
    xmlError err{};
    fillRecord(err, domain, code, level, file, line, col, node, sink.ctxt, details);
    err.message = msg;
    deliverError(sink, err, details);
    // err.message points into this block, so it can be released only after delivery.
    if (heapMsg != nullptr) xmlFree(heapMsg);
}

void reportError(const ErrorSink &sink, int domain, int code, xmlErrorLevel level, const char *file,
                 int line, int col, void *node, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    reportErrorV(sink, domain, code, level, file, line, col, node, ErrorDetails{}, fmt, ap);
    va_end(ap);
}

void reportErrorDetails(const ErrorSink &sink, int domain, int code, xmlErrorLevel level,
                        const char *file, int line, int col, void *node,
                        const ErrorDetails &details, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    reportErrorV(sink, domain, code, level, file, line, col, node, details, fmt, ap);
    va_end(ap);
}

void reportOutOfMemory(const ErrorSink &sink, int domain, const char *what) {
    if (what != nullptr)
        reportError(sink, domain, XML_ERR_NO_MEMORY, XML_ERR_FATAL, nullptr, 0, 0, nullptr,
                    "Memory allocation failed : %s", what);
    else
        reportError(sink, domain, XML_ERR_NO_MEMORY, XML_ERR_FATAL, nullptr, 0, 0, nullptr,
                    "Memory allocation failed");
}

}  // namespace tessel::core

using namespace tessel::core;

extern "C" {

void xmlSetGenericErrorFunc(void *ctx, xmlGenericErrorFunc handler) {
    g_genericCtx = ctx;
    g_generic = handler != nullptr ? handler : genericDefault;
}

void xmlSetStructuredErrorFunc(void *ctx, xmlStructuredErrorFunc handler) {
    g_structuredCtx = ctx;
    g_structured = handler;
}

xmlGenericErrorFunc *__xmlGenericError(void) {
    return &g_generic;
}
void **__xmlGenericErrorContext(void) {
    return &g_genericCtx;
}
xmlStructuredErrorFunc *__xmlStructuredError(void) {
    return &g_structured;
}
void **__xmlStructuredErrorContext(void) {
    return &g_structuredCtx;
}

// A record with code XML_ERR_OK counts as no error. The result points at the shared record, so its
// strings last only until the next error is stored or the record is reset.
xmlErrorPtr xmlGetLastError(void) {
    return g_last.code == XML_ERR_OK ? nullptr : &g_last;
}

void xmlResetLastError(void) {
    clearRecord(g_last, g_lastFree);
    g_lastFree = nullptr;
}

void xmlResetError(xmlErrorPtr err) {
    if (err == nullptr) return;
    // The last error's strings must go back through g_lastFree; another record is taken to hold
    // blocks for xmlFree, as xmlCopyError makes them.
    if (err == &g_last) {
        xmlResetLastError();
        return;
    }
    clearRecord(*err, xmlFree);
}

// The target must be zeroed or hold an earlier copy, since its old strings are freed. The new
// strings are made first, so a failed allocation returns -1 with the target unchanged.
int xmlCopyError(xmlErrorPtr from, xmlErrorPtr to) {
    if (from == nullptr || to == nullptr) return -1;
    if (from == to) return 0;
    char *src[] = {from->message, from->file, from->str1, from->str2, from->str3};
    char *copy[5] = {};
    for (int i = 0; i < 5; ++i) {
        if (src[i] == nullptr) continue;
        copy[i] = dupString(src[i]);
        if (copy[i] == nullptr) {
            for (int j = 0; j < i; ++j)
                if (copy[j] != nullptr) xmlFree(copy[j]);
            return -1;
        }
    }
    xmlError tmp = *from;
    tmp.message = copy[0];
    tmp.file = copy[1];
    tmp.str1 = copy[2];
    tmp.str2 = copy[3];
    tmp.str3 = copy[4];
    xmlResetError(to);
    *to = tmp;
    // The reset above cleared g_lastFree; left null, the new strings would never be released.
    if (to == &g_last) g_lastFree = xmlFree;
    return 0;
}

void xmlFormatError(const xmlError *err, const xmlChar *srcLine, int srcCol) {
    if (err == nullptr) return;
    SourceText src;
    const SourceText *srcp = nullptr;
    if (srcLine != nullptr) {
        std::size_t n = std::strlen(reinterpret_cast<const char *>(srcLine));
        // Columns count from 1: column 5 gives offset 4, while 0 and negative values give the line
        // start. A column past the end is cut to the terminator.
        std::size_t off = srcCol > 1 ? static_cast<std::size_t>(srcCol - 1) : 0;
        if (off > n) off = n;
        src.base = srcLine;
        src.cur = srcLine + off;
        srcp = &src;
    }
    sendGeneric(*err, srcp, nullptr);
}

// The result is never null, so writeText can look at its first character without a check.
const char *xmlErrorDomainName(int domain) {
    if (domain < 0 || domain >= kDomainCount) return "";
    return kDomainNames[domain];
}

const char *xmlErrorLevelName(xmlErrorLevel level) {
    switch (level) {
        case XML_ERR_WARNING:
            return "warning";
        case XML_ERR_ERROR:
        case XML_ERR_FATAL:
            return "error";
        default:
            return "";
    }
}

}  // extern "C"
