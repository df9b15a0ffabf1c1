// The recording handler table used by the parser's tests.
#include "parse_recorder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace parsetest {

namespace {

// The context is the user data; the recorder hangs from its _private.
Recorder *rec(void *ctx) {
    return static_cast<Recorder *>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}
// Null is written as "-", so an absent prefix or identifier reads differently from an empty
// string, which adds nothing to the event.
std::string s(const xmlChar *p) {
    return p ? reinterpret_cast<const char *>(p) : "-";
}

void startDocument(void *ctx) {
    rec(ctx)->events += "startDocument\n";
}
void endDocument(void *ctx) {
    rec(ctx)->events += "endDocument\n";
}
void startNs(void *ctx, const xmlChar *l, const xmlChar *p, const xmlChar *u, int nn,
             const xmlChar **ns, int na, int nd, const xmlChar **a) {
    std::string e = "start(" + s(p) + ":" + s(l) + " {" + s(u) + "}";
    // Namespace declarations arrive as pairs of prefix and URI, so nn counts pairs and ns holds 2
    // * nn pointers. The default namespace has a null prefix and shows up as "xmlns:-=".
    for (int i = 0; i < nn; ++i) e += " xmlns:" + s(ns[2 * i]) + "=" + s(ns[2 * i + 1]);
    // Each attribute takes five pointers: local name, prefix, URI, start of value and end of
    // value. The second attribute thus begins at a[5]. The value is not terminated at its end, so
    // its length has to come from the difference of the last two pointers.
    for (int i = 0; i < na; ++i)
        e += " " + s(a[5 * i + 1]) + ":" + s(a[5 * i]) + "{" + s(a[5 * i + 2]) + "}='" +
             std::string(reinterpret_cast<const char *>(a[5 * i + 3]),
                         static_cast<size_t>(a[5 * i + 4] - a[5 * i + 3])) +
             "'";
    e += " def=" + std::to_string(nd) + ")\n";
    rec(ctx)->events += e;
}
void endNs(void *ctx, const xmlChar *l, const xmlChar *p, const xmlChar *u) {
    rec(ctx)->events += "end(" + s(p) + ":" + s(l) + ")\n";
}
void start1(void *ctx, const xmlChar *name, const xmlChar **atts) {
    std::string e = "start1(" + s(name);
    // SAX1 attributes are name and value pairs closed by a null name. The array itself may be null
    // when there are no attributes, hence the test on atts first.
    for (int i = 0; atts && atts[i]; i += 2) e += " " + s(atts[i]) + "='" + s(atts[i + 1]) + "'";
    rec(ctx)->events += e + ")\n";
}
void end1(void *ctx, const xmlChar *name) {
    rec(ctx)->events += "end1(" + s(name) + ")\n";
}
void characters(void *ctx, const xmlChar *ch, int len) {
    // Adjacent pieces are merged: how text is split is not part of the contract.
    std::string &ev = rec(ctx)->events;
    std::string t(reinterpret_cast<const char *>(ch), static_cast<size_t>(len));
    const std::string tag = "text(";
    // Finds where the last event line starts. The search begins at size - 2 in order to step over
    // the newline that ends that line; otherwise it would find that newline and the line would
    // seem empty.
    size_t last = ev.rfind('\n', ev.size() >= 2 ? ev.size() - 2 : 0);
    size_t lineStart = last == std::string::npos ? 0 : last + 1;
    if (ev.size() > lineStart && ev.compare(lineStart, tag.size(), tag) == 0 && ev.size() >= 2) {
        // Drops the closing ")" and newline so that the new piece continues the old event.
        // "text(ab)" followed by the piece "cd" becomes "text(abcd)".
        ev.erase(ev.size() - 2);
        ev += t + ")\n";
    } else {
        ev += tag + t + ")\n";
    }
}
void blanks(void *ctx, const xmlChar *ch, int len) {
    // Only the length is kept, and neighbouring runs of blanks are not merged as they are in
    // characters.
    rec(ctx)->events += "blank(" + std::to_string(len) + ")\n";
}
void cdata(void *ctx, const xmlChar *v, int len) {
    rec(ctx)->events += "cdata(" + std::string(reinterpret_cast<const char *>(v), len) + ")\n";
}
void comment(void *ctx, const xmlChar *v) {
    rec(ctx)->events += "comment(" + s(v) + ")\n";
}
void pi(void *ctx, const xmlChar *t, const xmlChar *d) {
    rec(ctx)->events += "pi(" + s(t) + "," + s(d) + ")\n";
}
void reference(void *ctx, const xmlChar *name) {
    rec(ctx)->events += "ref(" + s(name) + ")\n";
}
void internalSubset(void *ctx, const xmlChar *n, const xmlChar *e, const xmlChar *sy) {
    rec(ctx)->events += "doctype(" + s(n) + "," + s(e) + "," + s(sy) + ")\n";
    // After recording, the default handler creates the internal subset in the context's document.
    // entityDecl needs that subset to store its declarations, so without this call later entity
    // lookups would find nothing.
    xmlSAX2InternalSubset(ctx, n, e, sy);
}
void entityDecl(void *ctx, const xmlChar *n, int type, const xmlChar *pub, const xmlChar *sys,
                xmlChar *content) {
    rec(ctx)->events += "entity(" + s(n) + "," + std::to_string(type) + "," + s(content) + ")\n";
    // Forwarded so that the default getEntity and getParameterEntity handlers in the table can
    // find the entity when it is referenced.
    xmlSAX2EntityDecl(ctx, n, type, pub, sys, content);
}
void attributeDecl(void *ctx, const xmlChar *e, const xmlChar *n, int type, int def,
                   const xmlChar *v, xmlEnumerationPtr tree) {
    std::string t;
    // Lists the allowed values of an enumerated type, so (x|y) adds "|x|y". Other types have a
    // null tree and add nothing.
    for (xmlEnumerationPtr x = tree; x; x = x->next) t += "|" + s(x->name);
    rec(ctx)->events += "attlist(" + s(e) + "," + s(n) + "," + std::to_string(type) + "," +
                        std::to_string(def) + "," + s(v) + t + ")\n";
    // The handler owns the enumeration it is given. The declaration is not passed on to a default
    // handler, so it has to be released here.
    xmlFreeEnumeration(tree);
}
void elementDecl(void *ctx, const xmlChar *n, int type, xmlElementContentPtr c) {
    // Stays an empty string when there is no content model, as for EMPTY or ANY.
    char buf[256] = "";
    if (c) xmlSnprintfElementContent(buf, sizeof buf, c, 1);
    rec(ctx)->events += "element(" + s(n) + "," + std::to_string(type) + "," + buf + ")\n";
}
// Common part of error and warning, which turn their variable arguments into a va_list first.
// Code, line and column are read from the context's lastError, so that has to be filled in before
// the handler is called.
void diag(void *ctx, const char *level, const char *msg, va_list ap) {
    auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, msg, ap);
    // The length is measured rather than taken from vsnprintf, whose return value can exceed the
    // buffer when the message is cut at 511 characters. Trailing newlines are then removed to keep
    // one event on one line.
    size_t n = std::strlen(buf);
    while (n && buf[n - 1] == '\n') buf[--n] = 0;
    const xmlError &e = ctxt->lastError;
    rec(ctx)->events += std::string(level) + "(" + std::to_string(e.code) + " " +
                        std::to_string(e.line) + ":" + std::to_string(e.int2) + ") " + buf + "\n";
    // Warnings raise this count as well, since both handlers end up here.
    rec(ctx)->errors++;
}
void error(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    diag(ctx, "error", msg, ap);
    va_end(ap);
}
void warning(void *ctx, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    diag(ctx, "warning", msg, ap);
    va_end(ap);
}

// Last step of both record functions, after parsing is over. It takes over the context and frees
// it together with its document, returning a copy of the events.
std::string run(xmlParserCtxtPtr ctxt, Recorder &r) {
    std::string out = r.events;
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    // The document has just been freed, so the context must not keep a pointer to it.
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return out;
}

}  // namespace

xmlSAXHandler recorderTable(bool sax1) {
    xmlSAXHandler h;
    // Handlers that are not set below stay null, so their events leave no trace in the recording.
    std::memset(&h, 0, sizeof h);
    // The magic value is what makes the parser use the namespace-aware element handlers. With 1 it
    // calls startElement and endElement instead.
    h.initialized = sax1 ? 1 : XML_SAX2_MAGIC;
    h.startDocument = startDocument;
    h.endDocument = endDocument;
    if (sax1) {
        h.startElement = start1;
        h.endElement = end1;
    } else {
        h.startElementNs = startNs;
        h.endElementNs = endNs;
    }
    h.characters = characters;
    h.ignorableWhitespace = blanks;
    h.cdataBlock = cdata;
    h.comment = comment;
    h.processingInstruction = pi;
    h.reference = reference;
    h.internalSubset = internalSubset;
    h.entityDecl = entityDecl;
    h.attributeDecl = attributeDecl;
    h.elementDecl = elementDecl;
    h.getEntity = xmlSAX2GetEntity;
    h.getParameterEntity = xmlSAX2GetParameterEntity;
    h.error = error;
    h.warning = warning;
    return h;
}

// The recorder's handlers keep declarations in a document of their own, so
// the context gets one at start.
static void giveDoc(xmlParserCtxtPtr ctxt) {
    // The startDocument handler in the table only records, so it creates no document. The default
    // declaration handlers need one to exist before parsing starts.
    ctxt->myDoc = xmlNewDoc(BAD_CAST "1.0");
}

std::string recordMemory(const std::string &text, int options, bool sax1) {
    Recorder r;
    xmlSAXHandler h = recorderTable(sax1);
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
    if (ctxt == nullptr) return "no context";
    // The table is copied into the one the context already owns. This comes before the options are
    // applied, because a later copy would overwrite any handler the options had changed.
    std::memcpy(ctxt->sax, &h, sizeof h);
    // rec follows this pointer on each event, so it must be set before the parse starts. The
    // recorder is a local of this function and outlives the context, which run frees.
    ctxt->_private = &r;
    xmlCtxtUseOptions(ctxt, options);
    giveDoc(ctxt);
    xmlParseDocument(ctxt);
    return run(ctxt, r);
}

std::string recordPush(const std::string &text, int options, size_t chunk, bool sax1) {
    Recorder r;
    xmlSAXHandler h = recorderTable(sax1);
    // With null user data the context itself is passed to the handlers, which rec relies on. No
    // bytes are given here, so all input goes through the loop below.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&h, nullptr, nullptr, 0, nullptr);
    if (ctxt == nullptr) return "no context";
    ctxt->_private = &r;
    xmlCtxtUseOptions(ctxt, options);
    giveDoc(ctxt);
    // Ten bytes with a chunk of 4 are pushed as 4, 4 and 2. The chunk must be at least 1, since
    // with 0 the loop would never advance.
    for (size_t i = 0; i < text.size(); i += chunk) {
        size_t n = std::min(chunk, text.size() - i);
        xmlParseChunk(ctxt, text.data() + i, static_cast<int>(n), 0);
    }
    // An empty last chunk with the terminate flag tells the parser that the input is complete. It
    // is sent for empty text too.
    xmlParseChunk(ctxt, nullptr, 0, 1);
    return run(ctxt, r);
}

}  // namespace parsetest
