// Raising diagnostics on a parser context: the record, its delivery through
// the context's channel, the state it changes, and the default printf-style
// receivers of the handler table.
#include <tessel/dtd.h>
#include <tessel/error.h>
#include <tessel/globals.h>
#include <tessel/xmlmemory.h>

#include <cstdio>
#include <cstring>

#include "core/error_internal.h"
#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {

char *dupOrNull(const char *s) {
    return s ? xmlMemStrdup(s) : nullptr;
}

// The input a message is located in: an entity's replacement text has no
// file name, so its location is that of the input that referenced it.
xmlParserInputPtr locatingInput(xmlParserCtxtPtr ctxt) {
    // With three inputs stacked and only the bottom one named, the walk starts at index 1, finds
    // no name and ends at index 0. The bottom input is returned even when it is nameless too, so a
    // non-empty stack always gives a location.
    xmlParserInputPtr in = ctxt->input;
    if (in != nullptr && in->filename == nullptr && ctxt->inputNr > 1) {
        for (int i = ctxt->inputNr - 2; i >= 0; --i) {
            if (ctxt->inputTab[i]->filename != nullptr || i == 0) return ctxt->inputTab[i];
        }
    }
    return in;
}

// XML_PARSE_NOWARNING wins over everything. Otherwise one text receiver, on the validation context
// or the SAX table, is enough, and the process-wide default decides when neither is set.
bool warningsOn(xmlParserCtxtPtr ctxt) {
    if (ctxt->options & XML_PARSE_NOWARNING) return false;
    return ctxt->vctxt.warning != nullptr || (ctxt->sax && ctxt->sax->warning) ||
           *__xmlGetWarningsDefaultValue() != 0;
}

// Fills ctxt->lastError and delivers it.
void raise(xmlParserCtxtPtr ctxt, int domain, int code, xmlErrorLevel level, const char *file,
           int line, int col, const char *msg, const xmlChar *str1) {
    bool isValidity = domain == XML_FROM_VALID;
    if (level == XML_ERR_WARNING) {
        // Leaving here keeps lastError and errNo as the previous message set them. A warning that
        // is delivered replaces lastError but still leaves errNo alone.
        if (!warningsOn(ctxt)) return;
    } else {
        ctxt->errNo = code;
    }
    // Validity errors clear only the two valid flags, so a document can be invalid and still
    // well-formed. Namespace errors match neither branch; Parser::nsError keeps their flag.
    if (isValidity && level != XML_ERR_WARNING) {
        ctxt->valid = 0;
        ctxt->vctxt.valid = 0;
    } else if (domain == XML_FROM_PARSER || domain == XML_FROM_IO || domain == XML_FROM_I18N ||
               domain == XML_FROM_MEMORY || domain == XML_FROM_DTD) {
        if (level >= XML_ERR_ERROR) ctxt->wellFormed = 0;
        if (level == XML_ERR_FATAL && ctxt->recovery == 0) ctxt->disableSAX = 1;
    }
    // Applies whatever the domain or recovery setting, and comes after the branch above so that 2
    // replaces the 1 a fatal error may have stored.
    if (code == XML_ERR_NO_MEMORY) {
        ctxt->wellFormed = 0;
        ctxt->disableSAX = 2;
    }
    xmlError &err = ctxt->lastError;
    // The record owns its strings: the old ones are released before the fields are overwritten,
    // and the new ones are copies because msg usually points into a caller's stack buffer.
    xmlResetError(&err);
    err.domain = domain;
    err.code = code;
    err.level = level;
    err.message = dupOrNull(msg);
    err.file = dupOrNull(file);
    err.line = line;
    err.int2 = col;
    err.str1 = dupOrNull(reinterpret_cast<const char *>(str1));
    err.ctxt = ctxt;
    // Running out of memory is no complaint about the document: silencing
    // errors does not hide it, or callers could not tell it from one.
    bool suppressed = (level != XML_ERR_WARNING && code != XML_ERR_NO_MEMORY &&
                       (ctxt->options & XML_PARSE_NOERROR));
    core::ErrorSink sink;
    sink.ctxt = ctxt;
    if (!suppressed) {
        if (isValidity) {
            sink.error = ctxt->vctxt.error;
            sink.warning = ctxt->vctxt.warning;
            sink.data = ctxt->vctxt.userData;
            // The serror member may be read only when the table carries the SAX2 magic, since
            // older tables end before it. The context's own record handler takes precedence over
            // the process-wide one.
            if (ctxt->sax && ctxt->sax->initialized == XML_SAX2_MAGIC && ctxt->sax->serror) {
                sink.structured = ctxt->sax->serror;
                sink.structuredData = ctxt->userData;
            } else if (*__xmlStructuredError() != nullptr) {
                sink.structured = *__xmlStructuredError();
                sink.structuredData = *__xmlStructuredErrorContext();
            }
        } else if (ctxt->sax != nullptr) {
            if (ctxt->sax->initialized == XML_SAX2_MAGIC && ctxt->sax->serror != nullptr) {
                sink.structured = ctxt->sax->serror;
                sink.structuredData = ctxt->userData;
            } else if (*__xmlStructuredError() != nullptr) {
                // A process-wide record handler asks for every parser
                // diagnostic as a record, ahead of the table's text receivers.
                sink.structured = *__xmlStructuredError();
                sink.structuredData = *__xmlStructuredErrorContext();
            }
            sink.warning = ctxt->sax->warning;
            sink.error = ctxt->sax->error;
            // fatalError is a fallback only: a table that sets both receivers gets its fatal
            // messages through error.
            if (level == XML_ERR_FATAL && sink.error == nullptr) sink.error = ctxt->sax->fatalError;
            sink.data = ctxt->userData;
        }
    }
    core::ErrorDetails details;
    xmlParserInputPtr in = locatingInput(ctxt);
    // The excerpt is taken around the cur of the locating input. For a message in the current
    // input, that is the position deliverAt has put there temporarily.
    if (in != nullptr && in->base != nullptr) {
        details.src.base = in->base;
        details.src.cur = in->cur;
        details.src.end = in->end;
    }
    // Suppressed messages stay recorded on the context only.
    if (suppressed) return;
    core::deliverError(sink, err, details);
}

}  // namespace

int eventLine(xmlParserCtxtPtr ctxt) {
    return eventLineOf(ctxt);
}

int eventColumn(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return 0;
    Parser *ps = parserOf(ctxt);
    return ps ? ps->eventColumn() : 0;
}

// With a Parser the column is recounted in characters from the start of the line, because the
// stored col may lag behind cur. Without one the stored value is all there is.
int currentColumn(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->input == nullptr) return 0;
    Parser *ps = parserOf(ctxt);
    return ps ? ps->columnOf(ctxt->input) : ctxt->input->col;
}

// Entry point for callers without a Parser position at hand. The text is cut at 1023 bytes and
// loses its trailing newlines, and nothing is thrown, so the caller decides whether to go on.
void reportError(xmlParserCtxtPtr ctxt, int domain, int code, xmlErrorLevel level, const char *fmt,
                 ...) {
    if (ctxt == nullptr) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    buf[0] = 0;
    if (fmt != nullptr) std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    size_t n = std::strlen(buf);
    while (n > 0 && buf[n - 1] == '\n') buf[--n] = 0;
    xmlParserInputPtr in = locatingInput(ctxt);
    int line = in ? in->line : 0;
    int col = 0;
    Parser *ps = parserOf(ctxt);
    // lineAt works on ctxt->input alone, so it is used only if the message is located there. When
    // an entity's message is attributed to the referencing input, that input's stored line is used
    // and the column stays 0.
    if (ps != nullptr && ctxt->input != nullptr && ctxt->input->impl != nullptr &&
        in == ctxt->input)
        line = ps->lineAt(ctxt->input->cur, &col);
    raise(ctxt, domain, code, level, in ? in->filename : nullptr, line, col, buf, nullptr);
}

// This code makes raise set disableSAX to 2 and deliver the message even under XML_PARSE_NOERROR.
void reportOutOfMemory(xmlParserCtxtPtr ctxt) {
    reportError(ctxt, XML_FROM_PARSER, XML_ERR_NO_MEMORY, XML_ERR_FATAL, "%s",
                "Memory allocation failed");
}

void Parser::report(const xmlChar *at, int domain, int code, xmlErrorLevel level, const char *fmt,
                    va_list ap) {
    xmlParserInputPtr in = ctxt->input;
    // A construct retried after more input arrived raises the same messages
    // again up to the point where it stopped; those were delivered already.
    if (in != nullptr) {
        const xmlChar *where = (at == nullptr || at < in->base || at > in->end) ? in->cur : at;
        // The offset counts from the start of the input, so it survives shrinking of the buffer:
        // byte 9000 is 0 + 9000 at first, and 8000 + 1000 once 8000 bytes have been dropped. The
        // text is not part of the key, so two messages with the same code and level at one place
        // count as one.
        Delivered d{in->id, in->consumed + static_cast<unsigned long>(where - in->base), code,
                    static_cast<int>(level)};
        for (const Delivered &e : attemptDelivered)
            if (e == d) return;
        attemptDelivered.push_back(d);
    }
    char buf[2048];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    deliverAt(at, domain, code, level, buf);
}

void Parser::deliverAt(const xmlChar *at, int domain, int code, xmlErrorLevel level,
                       const char *buf) {
    xmlParserInputPtr in = ctxt->input;
    // Expose the position of the problem to the receivers, which read the
    // current input's cur and line.
    const xmlChar *savedCur = nullptr;
    int savedLine = 0, savedCol = 0;
    int line = 0, col = 0;
    if (in != nullptr) {
        if (at == nullptr || at < in->base || at > in->end) at = in->cur;
        line = lineAt(at, &col);
        savedCur = in->cur;
        savedLine = in->line;
        savedCol = columnOf(in);
        in->cur = at;
        in->line = line;
        in->col = col;
    }
    xmlParserInputPtr loc = locatingInput(ctxt);
    int rline = line, rcol = col;
    // Inside a nameless entity the message carries the line and column of the input that supplies
    // the file name, so the three always belong together.
    if (loc != in && loc != nullptr) {
        rline = loc->line;
        rcol = columnOf(loc);
    }
    raise(ctxt, domain, code, level, loc ? loc->filename : nullptr, rline, rcol, buf, nullptr);
    // Parsing resumes from these fields, so they must be put back once the receivers have run.
    if (in != nullptr) {
        in->cur = savedCur;
        in->line = savedLine;
        in->col = savedCol;
    }
}

// Returns normally whatever the level, so the caller carries on after it; fatal and
// fatalRecoverable are the ones that can unwind.
void Parser::error(const xmlChar *at, int code, xmlErrorLevel level, int domain, const char *fmt,
                   ...) {
    va_list ap;
    va_start(ap, fmt);
    report(at, domain, code, level, fmt, ap);
    va_end(ap);
}

// Never returns: it throws Halt to end the parse, or RecoverSkip with the position to resume from.
// Callers such as atEof rely on this and have no break after the call. The throw happens even when
// report drops the message as a repeat.
void Parser::fatal(const xmlChar *at, int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report(at, XML_FROM_PARSER, code, XML_ERR_FATAL, fmt, ap);
    va_end(ap);
    // These codes end the parse even in recovery mode.
    if (!recovering() || code == XML_ERR_NO_MEMORY || code == XML_ERR_ENTITY_AMPLIFICATION ||
        code == XML_ERR_DEPTH_LIMIT || code == XML_ERR_INVALID_ENCODING ||
        code == XML_ERR_UNSUPPORTED_ENCODING) {
        halted = true;
        throw Halt{};
    }
    throw RecoverSkip{at};
}

// Returns in recovery mode, so the caller must be able to continue from where it stands. The
// document has been marked not well-formed by then, unless the message was a repeat, in which case
// the first one did so.
void Parser::fatalRecoverable(const xmlChar *at, int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report(at, XML_FROM_PARSER, code, XML_ERR_FATAL, fmt, ap);
    va_end(ap);
    if (!recovering()) {
        halted = true;
        throw Halt{};
    }
}

void Parser::warning(const xmlChar *at, int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report(at, XML_FROM_PARSER, code, XML_ERR_WARNING, fmt, ap);
    va_end(ap);
}

void Parser::nsError(const xmlChar *at, int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report(at, XML_FROM_NAMESPACE, code, XML_ERR_ERROR, fmt, ap);
    va_end(ap);
    // Set here because raise changes no well-formedness flag for the namespace domain; wellFormed
    // stays as it was.
    nsWellFormed = false;
}

void Parser::nsWarning(const xmlChar *at, int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report(at, XML_FROM_NAMESPACE, code, XML_ERR_WARNING, fmt, ap);
    va_end(ap);
}

void Parser::validityError(const xmlChar *at, int code, const char *fmt, ...) {
    // Validity is reported only to a validating parse; others are not judged by it.
    if (!ctxt->validate) return;
    va_list ap;
    va_start(ap, fmt);
    report(at, XML_FROM_VALID, code, XML_ERR_ERROR, fmt, ap);
    va_end(ap);
}

void reportValidity(xmlParserCtxtPtr ctxt, int code, xmlErrorLevel level, const char *msg) {
    if (ctxt == nullptr || msg == nullptr) return;
    Parser *ps = parserOf(ctxt);
    if (level == XML_ERR_ERROR) ctxt->valid = 0;
    // Without a Parser or an input there is no event position to point at. The "%s" keeps percent
    // signs in the finished message from being read as conversions.
    if (ps == nullptr || ctxt->input == nullptr) {
        reportError(ctxt, XML_FROM_VALID, code, level, "%s", msg);
        return;
    }
    // Not through report(): two messages of one kind at one tag (two
    // undeclared attributes, say) are both wanted, and the validator runs
    // once per event, so there is no retry to filter.
    xmlParserInputPtr in = ctxt->input;
    // evAt points into the buffer of evInput, so it means nothing once another input is current.
    // Null makes deliverAt fall back to the current position.
    const xmlChar *at = ps->evInput == in ? ps->evAt : nullptr;
    ps->deliverAt(at, XML_FROM_VALID, code, level, msg);
}

void Parser::stopNow() {
    halted = true;
    throw Halt{};
}

}  // namespace tessel::parser

namespace {

using namespace tessel;

// Rebuilds a full record from a bare printf-style call. The domain, level and location come from
// the context's lastError, which raise fills before it delivers; the force arguments apply when
// that record does not fit.
void printDefault(void *ctx, int forceDomain, xmlErrorLevel forceLevel, const char *msg,
                  va_list ap) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    char buf[2048];
    buf[0] = 0;
    if (msg != nullptr) std::vsnprintf(buf, sizeof buf, msg, ap);
    size_t n = std::strlen(buf);
    while (n > 0 && buf[n - 1] == '\n') buf[--n] = 0;
    xmlError err{};
    const xmlError *last = ctxt ? &ctxt->lastError : nullptr;
    // A forced domain accepts only a last record of the same domain, so a validity receiver does
    // not borrow the location of an earlier syntax error. Domain 0 accepts any record with a code.
    bool useLast =
        last != nullptr && last->code != 0 && (forceDomain == 0 || last->domain == forceDomain);
    err.domain = useLast ? last->domain : (forceDomain ? forceDomain : XML_FROM_PARSER);
    err.level = useLast ? last->level : forceLevel;
    if (forceDomain == 0 && !useLast) err.level = forceLevel;
    err.code = useLast ? last->code : 0;
    // The message and file are borrowed from the stack buffer, the context or the input, so this
    // record must not be passed to xmlResetError.
    err.message = buf;
    xmlParserInputPtr in = nullptr;
    if (ctxt != nullptr && ctxt->input != nullptr) {
        in = ctxt->input;
        if (in->filename == nullptr && ctxt->inputNr > 1) in = ctxt->inputTab[ctxt->inputNr - 2];
    }
    err.file = useLast ? last->file : (in ? const_cast<char *>(in->filename) : nullptr);
    err.line = useLast ? last->line : (in ? in->line : 0);
    err.int2 = useLast ? last->int2 : 0;
    core::SourceText src;
    core::SourceText *srcp = nullptr;
    if (in != nullptr && in->base != nullptr) {
        src.base = in->base;
        src.cur = in->cur;
        src.end = in->end;
        srcp = &src;
    }
    // Building the text can throw when memory runs out, and the callers are C functions, so the
    // exception stops here and the message is lost.
    try {
        core::String out;
        core::appendErrorText(out, err, srcp);
        xmlGenericErrorFunc fn = *__xmlGenericError();
        if (fn != nullptr) fn(*__xmlGenericErrorContext(), "%s", out.c_str());
    } catch (...) {
    }
}

}  // namespace

extern "C" {

void xmlParserError(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    printDefault(ctx, 0, XML_ERR_ERROR, msg, ap);
    va_end(ap);
}

void xmlParserWarning(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    printDefault(ctx, 0, XML_ERR_WARNING, msg, ap);
    va_end(ap);
}

void xmlParserValidityError(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    printDefault(ctx, XML_FROM_VALID, XML_ERR_ERROR, msg, ap);
    va_end(ap);
}

void xmlParserValidityWarning(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    printDefault(ctx, XML_FROM_VALID, XML_ERR_WARNING, msg, ap);
    va_end(ap);
}

// The result points into the context and is not a copy: the next diagnostic raised there
// overwrites it and frees its strings.
xmlErrorPtr xmlCtxtGetLastError(void *ctx) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (ctxt == nullptr || ctxt->lastError.code == 0) return nullptr;
    return &ctxt->lastError;
}

// Clears only the record and errNo. The wellFormed, valid and disableSAX flags keep what earlier
// errors did to them.
void xmlCtxtResetLastError(void *ctx) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (ctxt == nullptr) return;
    xmlResetError(&ctxt->lastError);
    ctxt->errNo = 0;
}
}
