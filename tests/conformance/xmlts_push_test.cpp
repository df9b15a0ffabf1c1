// Push parsing of every valid W3C case at several chunk sizes must report what a whole-file parse
// reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/sax2.h>
#include <tessel/tree.h>

#include "fixtures.h"
#include "xmlts.h"
#include "xmlts_results.h"

namespace {

using xmlts::Case;
using xmlts::Outcome;

// The events of one parse as text, one line each. Queries (getEntity and
// the like) are left out: how often a parser asks is its own business.
thread_local std::string *trace = nullptr;
xmlSAXHandler builder;  // the default handlers the recorder forwards to

// Does nothing while no trace is being recorded, so a handler called outside wholeTrace and
// pushTrace leaves no mark.
void put(const std::string &line) {
    if (trace != nullptr) *trace += line + "\n";
}
// Null is written as "-", which keeps an absent identifier apart from an empty one in the trace.
std::string s(const xmlChar *v) {
    return v != nullptr ? reinterpret_cast<const char *>(v) : "-";
}
// For text that comes with a length and need not be null-terminated, such as character data and
// attribute values.
std::string s(const xmlChar *v, int len) {
    return len > 0 ? std::string(reinterpret_cast<const char *>(v), static_cast<size_t>(len)) : "";
}

// Like the recorders below, this writes its line and then forwards the same arguments to the
// default handler. The forwarding matters: the tree and the declarations in it have to be built as
// usual, or later parts of the parse would behave differently from a normal one.
void recInternalSubset(void *ctx, const xmlChar *n, const xmlChar *e, const xmlChar *sy) {
    put("internalSubset " + s(n) + " " + s(e) + " " + s(sy));
    builder.internalSubset(ctx, n, e, sy);
}
void recExternalSubset(void *ctx, const xmlChar *n, const xmlChar *e, const xmlChar *sy) {
    put("externalSubset " + s(n) + " " + s(e) + " " + s(sy));
    builder.externalSubset(ctx, n, e, sy);
}
void recEntityDecl(void *ctx, const xmlChar *n, int t, const xmlChar *p, const xmlChar *sy,
                   xmlChar *c) {
    put("entityDecl " + s(n) + " " + std::to_string(t) + " " + s(p) + " " + s(sy) + " " + s(c));
    builder.entityDecl(ctx, n, t, p, sy, c);
}
void recNotationDecl(void *ctx, const xmlChar *n, const xmlChar *p, const xmlChar *sy) {
    put("notationDecl " + s(n) + " " + s(p) + " " + s(sy));
    builder.notationDecl(ctx, n, p, sy);
}
void recAttributeDecl(void *ctx, const xmlChar *e, const xmlChar *n, int t, int d,
                      const xmlChar *dv, xmlEnumerationPtr tree) {
    std::string line = "attributeDecl " + s(e) + " " + s(n) + " " + std::to_string(t) + " " +
                       std::to_string(d) + " " + s(dv);
    // The enumeration is read before the list is handed on to the default handler, so the recorder
    // does not depend on what becomes of it there.
    for (xmlEnumerationPtr en = tree; en != nullptr; en = en->next) line += " |" + s(en->name);
    put(line);
    builder.attributeDecl(ctx, e, n, t, d, dv, tree);
}
void recElementDecl(void *ctx, const xmlChar *n, int t, xmlElementContentPtr c) {
    char model[500];
    // Starting from an empty string makes a declaration without a content model print nothing
    // after its type.
    model[0] = 0;
    if (c != nullptr) xmlSnprintfElementContent(model, sizeof model, c, 1);
    put("elementDecl " + s(n) + " " + std::to_string(t) + " " + model);
    builder.elementDecl(ctx, n, t, c);
}
void recUnparsedEntityDecl(void *ctx, const xmlChar *n, const xmlChar *p, const xmlChar *sy,
                           const xmlChar *no) {
    put("unparsedEntityDecl " + s(n) + " " + s(p) + " " + s(sy) + " " + s(no));
    builder.unparsedEntityDecl(ctx, n, p, sy, no);
}
void recStartDocument(void *ctx) {
    put("startDocument");
    builder.startDocument(ctx);
}
void recEndDocument(void *ctx) {
    put("endDocument");
    builder.endDocument(ctx);
}
void recStartElementNs(void *ctx, const xmlChar *l, const xmlChar *p, const xmlChar *u, int nn,
                       const xmlChar **ns, int na, int nd, const xmlChar **a) {
    std::string line = "startElementNs " + s(l) + " " + s(p) + " " + s(u);
    // Namespaces arrive as pairs of prefix and URI, so declaration i sits at ns[2 * i] and ns[2 *
    // i + 1]. A default namespace has a null prefix and shows as "xmlns:-".
    for (int i = 0; i < nn; i++) line += " xmlns:" + s(ns[2 * i]) + "=" + s(ns[2 * i + 1]);
    line += " " + std::to_string(nd) + "d";
    for (int i = 0; i < na; i++) {
        // An attribute takes five pointers: local name, prefix, URI, start of the value and end of
        // the value. The second attribute therefore starts at a[5], and the length of its value is
        // the distance between the last two.
        const xmlChar **at = a + 5 * i;
        line += " " + s(at[1]) + ":" + s(at[0]) + "{" + s(at[2]) +
                "}=" + s(at[3], static_cast<int>(at[4] - at[3]));
    }
    put(line);
    builder.startElementNs(ctx, l, p, u, nn, ns, na, nd, a);
}
void recEndElementNs(void *ctx, const xmlChar *l, const xmlChar *p, const xmlChar *u) {
    put("endElementNs " + s(l) + " " + s(p) + " " + s(u));
    builder.endElementNs(ctx, l, p, u);
}
void recReference(void *ctx, const xmlChar *n) {
    put("reference " + s(n));
    builder.reference(ctx, n);
}
void recCharacters(void *ctx, const xmlChar *ch, int len) {
    // A call makes a line of its own, so text delivered in two pieces differs from the same text
    // delivered in one. The comparison therefore also covers where the parser splits character
    // data.
    put("characters " + s(ch, len));
    builder.characters(ctx, ch, len);
}
void recIgnorable(void *ctx, const xmlChar *ch, int len) {
    put("ignorableWhitespace " + s(ch, len));
    builder.ignorableWhitespace(ctx, ch, len);
}
void recPI(void *ctx, const xmlChar *t, const xmlChar *d) {
    put("pi " + s(t) + " " + s(d));
    builder.processingInstruction(ctx, t, d);
}
void recComment(void *ctx, const xmlChar *v) {
    put("comment " + s(v));
    builder.comment(ctx, v);
}
void recCData(void *ctx, const xmlChar *v, int len) {
    put("cdata " + s(v, len));
    builder.cdataBlock(ctx, v, len);
}
// Errors belong to the trace with their line number and message, so push parsing has to report the
// same ones at the same points among the other events. They are not forwarded.
void recError(void *, xmlErrorPtr e) {
    if (e == nullptr) return;
    put("error " + std::to_string(e->domain) + "/" + std::to_string(e->code) + "/" +
        std::to_string(e->level) + " line " + std::to_string(e->line) + ": " +
        (e->message != nullptr ? e->message : ""));
}

// Fills builder first, because the recorders call through it, and then replaces entries in a copy.
// Handlers not replaced here go straight to the defaults. Version 2 is needed for the
// startElementNs and endElementNs callbacks.
xmlSAXHandler recorderTable() {
    xmlSAXVersion(&builder, 2);
    xmlSAXHandler h = builder;
    h.internalSubset = recInternalSubset;
    h.externalSubset = recExternalSubset;
    h.entityDecl = recEntityDecl;
    h.notationDecl = recNotationDecl;
    h.attributeDecl = recAttributeDecl;
    h.elementDecl = recElementDecl;
    h.unparsedEntityDecl = recUnparsedEntityDecl;
    h.startDocument = recStartDocument;
    h.endDocument = recEndDocument;
    h.startElementNs = recStartElementNs;
    h.endElementNs = recEndElementNs;
    h.reference = recReference;
    h.characters = recCharacters;
    h.ignorableWhitespace = recIgnorable;
    h.processingInstruction = recPI;
    h.comment = recComment;
    h.cdataBlock = recCData;
    h.serror = recError;
    return h;
}

// Releases the document that the context still holds and clears the pointer before the context
// itself goes, so the context never refers to a freed tree.
void freeContext(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
}

// Parses the data in one call and returns its events. The recorders find the string through the
// trace pointer, which is cleared before returning because it points at a local variable.
std::string wholeTrace(xmlSAXHandler &table, const std::string &data, const Case &c, int options) {
    std::string out;
    trace = &out;
    xmlParserCtxtPtr ctxt = xmlNewSAXParserCtxt(&table, nullptr);
    if (ctxt != nullptr) {
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data.data(), static_cast<int>(data.size()),
                                          c.file.string().c_str(), nullptr, options);
        // If the read call has handed the document over, the context no longer refers to it and it
        // is freed here. If both still name the same document, freeContext does it, and freeing it
        // here too would be a double free.
        if (doc != ctxt->myDoc) xmlFreeDoc(doc);
        freeContext(ctxt);
    } else {
        out += "(no context)\n";
    }
    trace = nullptr;
    return out;
}

std::string pushTrace(xmlSAXHandler &table, const std::string &data, const Case &c, int options,
                      size_t chunk) {
    std::string out;
    trace = &out;
    // The context is created without any initial bytes, so the whole input goes through the loop
    // below in pieces of the chosen size. The file name matches the one given to the whole parse,
    // since messages and relative identifiers can depend on it.
    xmlParserCtxtPtr ctxt =
        xmlCreatePushParserCtxt(&table, nullptr, nullptr, 0, c.file.string().c_str());
    if (ctxt != nullptr) {
        // Options have to be set before the first chunk to govern the entire document.
        xmlCtxtUseOptions(ctxt, options);
        for (size_t off = 0; off < data.size(); off += chunk) {
            // The last piece may be shorter: 10 bytes at a chunk size of 7 are fed as 7 and 3.
            size_t n = std::min(chunk, data.size() - off);
            xmlParseChunk(ctxt, data.data() + off, static_cast<int>(n), 0);
        }
        // The final call carries no data and tells the parser that the input has ended. Without it
        // the parser would go on waiting for more and could not finish the document.
        xmlParseChunk(ctxt, nullptr, 0, 1);
        freeContext(ctxt);
    } else {
        out += "(no context)\n";
    }
    trace = nullptr;
    return out;
}

// Skips the common beginning of both traces and returns to the start of the line where they part.
// That offset is valid in both, because everything before it is equal. For "x\nab\n" and "x\nac\n"
// they differ at 3, the line starts at 2, and the result shows [ab] and [ac].
std::string firstDifference(const std::string &a, const std::string &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    // The search starts one before the difference, so a newline standing at the difference itself
    // is not taken for the start of the line.
    size_t lineStart = a.rfind('\n', i == 0 ? 0 : i - 1);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    auto lineAt = [](const std::string &t, size_t from) {
        size_t e = t.find('\n', from);
        return t.substr(from, e == std::string::npos ? std::string::npos : e - from);
    };
    return "whole: [" + lineAt(a, lineStart) + "] push: [" + lineAt(b, lineStart) + "]";
}

// GCC announces the address sanitizer with a macro, Clang through __has_feature. The inner test is
// nested because a compiler without __has_feature could not parse the call.
bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

TEST(XmlConformance, PushMatchesWholeParse) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    xmlSAXHandler table = recorderTable();
    xmlts::DiagnosticCollector quiet;  // anything not reaching the table stays off the console
    // Sizes 1, 2 and 3 cut through markup delimiters and multi-byte characters, while the larger
    // ones leave longer runs whole.
    const size_t chunks[] = {1, 2, 3, 7, 64, 4096};
    std::vector<Outcome> outcomes;
    int valid = 0;
    for (const Case &c : cases) {
        if (c.type != "valid" || !xmlts::appliesToFifthEdition(c)) continue;
        // The count also drives the sampling below: under the sanitizer, byte-at-a-time feeding
        // runs for cases whose number is divisible by 4.
        valid++;
        auto data = tessel::test::readFile(c.file);
        // An unreadable file produces no outcome. If the expected list names the case,
        // reportOutcomes then fails it as not run.
        if (!data) continue;
        int options = xmlts::optionsFor(c);
        std::string whole = wholeTrace(table, *data, c, options);
        Outcome o{c.id, "push", c.suite, true, ""};
        // A parse that reported nothing would make every comparison vacuous.
        if (whole.find("startElementNs") == std::string::npos) {
            o.pass = false;
            o.why = "the whole-file parse reported no element";
            outcomes.push_back(o);
            continue;
        }
        for (size_t chunk : chunks) {
            // Byte-at-a-time feeding is slow under the sanitizers; a sample keeps it covered.
            if (chunk == 1 && underSanitizer() && valid % 4 != 0) continue;
            std::string pushed = pushTrace(table, *data, c, options, chunk);
            if (pushed != whole) {
                o.pass = false;
                o.why = "chunk " + std::to_string(chunk) + ": " + firstDifference(whole, pushed);
                // One failing size settles the case, so the reason names the smallest size that
                // went wrong among those tried.
                break;
            }
        }
        outcomes.push_back(o);
    }
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const Outcome &o : outcomes)
            if (!o.pass) std::printf("FAIL %s %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "xmlts_push.txt", "push parsing against whole-file parsing");
}

}  // namespace
