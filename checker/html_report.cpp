// docprobe: parse and validity reporters that write HTML fragments to the
// generic error channel, for --htmlout.
#include <tessel/entities.h>
#include <tessel/xmlmemory.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "docprobe.h"

namespace {

constexpr size_t reportBufferSize = 50000;

// Text of the piece being built, always NUL-terminated; empty between reports.
char buffer[reportBufferSize];

// Appends formatted text at the end of buffer, cut at the room left.
void appendV(const char *fmt, va_list ap) {
    size_t len = std::strlen(buffer);
    if (len + 1 >= reportBufferSize) return;
    std::vsnprintf(buffer + len, reportBufferSize - len, fmt, ap);
}

void append(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void append(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    appendV(fmt, ap);
    va_end(ap);
}

bool isLineEnd(xmlChar c) {
    return c == '\n' || c == '\r';
}

// Sends the text collected so far, escaped, and empties the buffer. Text from
// the document or from a message never reaches the channel as a format.
void xmlHTMLEncodeSend(void) {
    xmlChar *escaped = xmlEncodeEntitiesReentrant(nullptr, reinterpret_cast<xmlChar *>(buffer));
    if (escaped != nullptr) {
        sendGeneric("%s", reinterpret_cast<const char *>(escaped));
        xmlFree(escaped);
    }
    buffer[0] = 0;
}

void xmlHTMLPrintFileInfo(xmlParserInputPtr input) {
    sendGeneric("<p>");
    if (input != nullptr) {
        if (input->filename != nullptr) {
            append("%s:%d: ", input->filename, input->line);
        } else {
            append("Entity: line %d: ", input->line);
        }
    }
    xmlHTMLEncodeSend();
}

void xmlHTMLPrintFileContext(xmlParserInputPtr input) {
    if (input == nullptr) return;
    const xmlChar *base = input->base;
    const xmlChar *cur = input->cur;
    if (base == nullptr || cur == nullptr) return;
    sendGeneric("<pre>\n");

    // An error reported on an end of line is shown on the line it ends.
    const xmlChar *errorAt = cur;
    while (errorAt > base && isLineEnd(*errorAt)) errorAt--;
    const xmlChar *start = errorAt;
    for (int n = 0; n < 80 && start != base && !isLineEnd(*start); n++) start--;
    if (isLineEnd(*start)) start++;

    int shown = 0;
    for (const xmlChar *p = start; *p != 0 && !isLineEnd(*p) && shown < 79; p++, shown++) {
        append("%c", *p);
    }
    append("\n");

    const xmlChar *caretAt = cur;
    while (caretAt > base && isLineEnd(*caretAt)) caretAt--;
    // The caret goes under the error byte, counted in bytes from the excerpt
    // start; when the excerpt starts after it (an input that begins with an
    // end of line) the walk never meets it and stops at the limit.
    long spaces = caretAt >= start ? caretAt - start : 80;
    if (spaces > 80) spaces = 80;
    for (long n = 0; n < spaces; n++) append(" ");
    append("^\n");
    xmlHTMLEncodeSend();
    sendGeneric("</pre>");
}

// When the problem lies in an entity's replacement text, show where the
// entity was referenced instead.
xmlParserInputPtr reportedInput(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return nullptr;
    xmlParserInputPtr input = ctxt->input;
    if (input != nullptr && input->filename == nullptr && ctxt->inputNr > 1 &&
        ctxt->inputTab != nullptr) {
        input = ctxt->inputTab[ctxt->inputNr - 2];
    }
    return input;
}

void report(void *ctx, const char *label, const char *msg, va_list ap) {
    buffer[0] = 0;
    xmlParserInputPtr input = reportedInput(static_cast<xmlParserCtxtPtr>(ctx));
    xmlHTMLPrintFileInfo(input);
    sendGeneric(label);
    appendV(msg, ap);
    xmlHTMLEncodeSend();
    sendGeneric("</p>\n");
    xmlHTMLPrintFileContext(input);
    xmlHTMLEncodeSend();
}

}  // namespace

void xmlHTMLError(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    report(ctx, "<b>error</b>: ", msg, ap);
    va_end(ap);
}

void xmlHTMLWarning(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    report(ctx, "<b>warning</b>: ", msg, ap);
    va_end(ap);
}

void xmlHTMLValidityError(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    report(ctx, "<b>validity error</b>: ", msg, ap);
    va_end(ap);
    progresult = DOCPROBE_ERR_VALID;
}

void xmlHTMLValidityWarning(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    report(ctx, "<b>validity warning</b>: ", msg, ap);
    va_end(ap);
}
