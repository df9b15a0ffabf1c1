// tessel schemas: the public calls: compilation contexts, validation contexts, tree walks, SAX streams
// and the push interface.
#include <tessel/parser.h>
#include <tessel/xmlschemas.h>

#include <cstdarg>
#include <cstdio>

#include "parser/internal.h"
#include "schemas/compile.h"
#include "schemas/validate.h"

using namespace tessel;
using namespace tessel::schemas;
using core::cc;
using core::xc;

// Validates a document held as a tree, parsed from a stream or pushed event by event, by turning
// each form into the same validator calls: startElement, characters, endElement and at last
// finish. The validator lives in ctxt->run: restart makes it, and the entry point that ends the
// validation frees it and sets the pointer back to null. For a stream, a handler table feeds the
// validator first and then hands the event to the caller's own table. Pushed events need
// xmlSchemaPushStartDocument first. A refused allocation is caught by guarded and comes back as
// -1.
struct _xmlSchemaParserCtxt {
    core::String url;
    core::String buffer;
    // Picks the source: true means buffer holds the schema text, false means url names it.
    // xmlSchemaParse hands on just the one picked.
    bool memory = false;
    xmlSchemaValidityErrorFunc error = nullptr;
    xmlSchemaValidityWarningFunc warning = nullptr;
    void *data = nullptr;
};

namespace {

// Reports through an empty sink, since the context that would supply callbacks may be the very
// argument that is null.
void argumentError(const char *fn) {
    core::ErrorSink sink;
    core::reportError(sink, XML_FROM_SCHEMASV, XML_ERR_ARGUMENT, XML_ERR_ERROR, nullptr, 0, 0,
                      nullptr, "%s: invalid argument", fn);
}

// A null ctxt is accepted and leaves the sink empty; otherwise the message goes to the context's
// own error callback.
void outOfMemory(xmlSchemaValidCtxtPtr ctxt) {
    core::ErrorSink sink;
    if (ctxt != nullptr) {
        sink.error = reinterpret_cast<xmlGenericErrorFunc>(ctxt->error);
        sink.data = ctxt->data;
    }
    core::reportOutOfMemory(sink, XML_FROM_SCHEMASV, "validating");
}

// Runs fn, turning a refused allocation into an internal error of the run.
template <class Fn>
int guarded(xmlSchemaValidCtxtPtr ctxt, Fn &&fn) {
    // Only std::bad_alloc is caught here; fn's own result passes through unchanged.
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        outOfMemory(ctxt);
        // The run is null when restart itself ran out of memory. When it exists it is marked but
        // not freed, so the caller of guarded still has to dispose of it.
        if (ctxt->run != nullptr) noteOutOfMemory(ctxt->run);
        return -1;
    }
}

// Walks the tree without recursion, feeding the validator.
int walkTree(xmlSchemaValidCtxtPtr ctxt, xmlDocPtr doc) {
    // Needs a run already made by restart; the caller frees it, because finish does not clear
    // ctxt->run.
    Validator *v = ctxt->run;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr) {
        // With no root there is nothing to feed the validator, so the problem is sent straight to
        // the callbacks and the result is 1 without calling finish.
        core::String msg = "The document has no document element.";
        sendDiagnostic(ctxt->error, ctxt->warning, ctxt->data, XML_FROM_SCHEMASV, XML_SCHEMAV_NO_DECL,
                       false, ctxt->filename.empty() ? nullptr : ctxt->filename.c_str(), 0, nullptr,
                       nullptr, msg);
        return 1;
    }
    core::Vector<AttrIn> attrs;
    // Owns the attribute strings that attrs points into, so it must stay filled until startElement
    // has returned.
    core::Vector<core::Owned<xmlChar>> values;
    core::Vector<const xmlChar *> nss;
    xmlNodePtr n = root;
    while (n != nullptr) {
        bool descend = false;
        switch (n->type) {
            case XML_ELEMENT_NODE: {
                attrs.clear();
                values.clear();
                nss.clear();
                for (xmlNsPtr d = n->nsDef; d != nullptr; d = d->next) {
                    // Declarations are stored flat as prefix, href pairs, which is why the count
                    // passed below is half the size: two declarations give four entries and a
                    // count of 2.
                    nss.push_back(d->prefix);
                    nss.push_back(d->href);
                }
                for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                    core::Owned<xmlChar> hold(xmlNodeListGetString(doc, a->children, 1));
                    // A null string is normal for an attribute without children, whose value is
                    // empty. With children present it can only mean that memory ran out, so
                    // guarded is made to handle it.
                    if (!hold && a->children != nullptr) throw std::bad_alloc();
                    // The raw pointer is taken before the owner moves into values. Moving the
                    // owner, or growing the vector, does not move the string itself, so the
                    // pointer stays good.
                    xmlChar *val = hold.get();
                    values.push_back(std::move(hold));
                    AttrIn in;
                    in.local = a->name;
                    in.ns = a->ns != nullptr ? a->ns->href : nullptr;
                    // The validator gets an empty string here, not null, for an attribute with no
                    // value.
                    in.value = val != nullptr ? val : xc("");
                    attrs.push_back(in);
                }
                startElement(v, n->name, n->ns != nullptr ? n->ns->href : nullptr,
                             static_cast<int>(xmlGetLineNo(n)), nss.data(),
                             static_cast<int>(nss.size() / 2), attrs.data(),
                             static_cast<int>(attrs.size()));
                // A childless element is closed at once. One with children is closed later, when
                // the climb below returns to it from its last child.
                descend = n->children != nullptr;
                if (!descend) endElement(v);
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (n->content != nullptr)
                    characters(v, n->content, static_cast<int>(xmlStrlen(n->content)));
                break;
            // The reference contributes its text content as characters; descend stays false, so
            // the walk goes on to the next sibling.
            case XML_ENTITY_REF_NODE: {
                core::Owned<xmlChar> text(xmlNodeGetContent(n));
                if (text) characters(v, text.get(), static_cast<int>(xmlStrlen(text.get())));
                break;
            }
            // Other nodes, such as comments and processing instructions, send nothing to the
            // validator.
            default:
                break;
        }
        // Going down skips the climb, so the element stays open while its children are visited.
        if (descend) {
            n = n->children;
            continue;
        }
        // Climbs from a last sibling, closing each parent on the way. In <a><b><c/></b><d/></a>, c
        // has no next sibling, so b is closed and the walk goes on to d; after d, the climb closes
        // a and stops there. Testing for root before next keeps the walk from moving on to nodes
        // that follow the document element, such as a trailing comment.
        while (n != nullptr && n != root && n->next == nullptr) {
            n = n->parent;
            if (n->type == XML_ELEMENT_NODE) endElement(v);
        }
        // The root is closed by now, either by the climb or, if it had no children, in the switch.
        if (n == nullptr || n == root) break;
        n = n->next;
    }
    return finish(v);
}

// The stream's handler table: every event goes to the validator, then on to the caller's table.
struct StreamRelay {
    xmlSchemaValidCtxtPtr ctxt = nullptr;
    xmlSAXHandlerPtr user = nullptr;
    void *userData = nullptr;
    // Null until the parser context exists, since that context is created with the address of this
    // relay. currentLine gives 0 in the meantime.
    xmlParserCtxtPtr parser = nullptr;
    // The entries point into values, so both are cleared and refilled together for each start tag.
    core::Vector<AttrIn> attrs;
    // The start tag's values, each ended by a NUL, in one buffer kept from
    // tag to tag so that values cost no allocation.
    core::String values;
};

StreamRelay *relayOf(void *ctx) {
    return static_cast<StreamRelay *>(ctx);
}

// The line of the event's start, as a tree built from the same text records it.
int currentLine(StreamRelay *r) {
    return r->parser != nullptr ? parser::eventLine(r->parser) : 0;
}

// Attributes arrive in groups of five: local name, prefix, namespace URI, start of value and end
// of value. The value is not ended by a NUL, so it has to be copied before it can serve as a C
// string.
void relayStartNs(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *URI,
                  int nbNamespaces, const xmlChar **namespaces, int nbAttributes, int nbDefaulted,
                  const xmlChar **attributes) {
    StreamRelay *r = relayOf(ctx);
    guarded(r->ctxt, [&] {
        r->attrs.clear();
        r->values.clear();
        // The buffer is filled completely before any pointer into it is taken, because an append
        // may reallocate it and leave earlier pointers dangling.
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar **a = attributes + 5 * i;
            r->values.append(reinterpret_cast<const char *>(a[3]), static_cast<size_t>(a[4] - a[3]));
            r->values.push_back('\0');
        }
        // Retraces the offsets of the first pass. Values "ab" and "c" are stored as ab, NUL, c,
        // NUL, so at is 0 for the first and 0 + 2 + 1 = 3 for the second.
        size_t at = 0;
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar **a = attributes + 5 * i;
            AttrIn in;
            in.local = a[0];
            in.ns = a[2];
            in.value = xc(r->values.data() + at);
            at += static_cast<size_t>(a[4] - a[3]) + 1;
            r->attrs.push_back(in);
        }
        startElement(r->ctxt->run, localname, URI, currentLine(r), namespaces, nbNamespaces,
                     r->attrs.data(), nbAttributes);
        return 0;
    });
    // Runs outside guarded and whatever its result, so the caller still gets the event after the
    // validator has run out of memory.
    xmlSAXHandlerPtr u = r->user;
    if (u == nullptr) return;
    // The newer table members are read only when the SAX2 mark is set. A SAX2 table without
    // startElementNs gets no start event, even if it has a startElement entry.
    if (u->initialized == XML_SAX2_MAGIC && u->startElementNs != nullptr) {
        u->startElementNs(r->userData, localname, prefix, URI, nbNamespaces, namespaces,
                          nbAttributes, nbDefaulted, attributes);
    } else if (u->initialized != XML_SAX2_MAGIC && u->startElement != nullptr) {
        // A SAX1 table gets the prefixed name and name/value pairs.
        auto build = [](const xmlChar *pfx, const xmlChar *local) {
            core::String q;
            if (pfx != nullptr) {
                q += cc(pfx);
                q += ':';
            }
            q += cc(local);
            return q;
        };
        try {
            core::Vector<core::String> strs;
            // SAX1 has no separate list of namespaces, so declarations go first as ordinary
            // attributes, named xmlns:p for a prefix p and plain xmlns for the default namespace.
            for (int i = 0; i < nbNamespaces; ++i) {
                strs.push_back(namespaces[2 * i] != nullptr ? "xmlns:" + core::String(cc(namespaces[2 * i]))
                                                            : core::String("xmlns"));
                strs.push_back(cc(namespaces[2 * i + 1]));
            }
            for (int i = 0; i < nbAttributes; ++i) {
                strs.push_back(build(attributes[5 * i + 1], attributes[5 * i]));
                // Built from pointer and length, because the value runs on into the rest of the
                // parser's buffer.
                strs.emplace_back(cc(attributes[5 * i + 3]),
                                  static_cast<size_t>(attributes[5 * i + 4] - attributes[5 * i + 3]));
            }
            core::Vector<const xmlChar *> atts;
            // Pointers are collected only once strs is complete, since growing the vector can move
            // short strings that are stored inside their objects.
            for (auto &s : strs) atts.push_back(xc(s.c_str()));
            // A SAX1 attribute list ends with a null entry. When there are no attributes at all,
            // null is passed in place of the list.
            atts.push_back(nullptr);
            core::String q = build(prefix, localname);
            u->startElement(r->userData, xc(q.c_str()), strs.empty() ? nullptr : atts.data());
        } catch (const std::bad_alloc &) {
            // The failure is reported but not noted on the run: the validator has already taken
            // this element, and only the caller's copy of the event was being built.
            outOfMemory(r->ctxt);
        }
    }
}

// Closes the element in the validator before telling the caller, in the same order as for start
// tags. A SAX1 table gets the prefixed name rebuilt from its parts.
void relayEndNs(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *URI) {
    StreamRelay *r = relayOf(ctx);
    guarded(r->ctxt, [&] {
        endElement(r->ctxt->run);
        return 0;
    });
    xmlSAXHandlerPtr u = r->user;
    if (u == nullptr) return;
    if (u->initialized == XML_SAX2_MAGIC && u->endElementNs != nullptr) {
        u->endElementNs(r->userData, localname, prefix, URI);
    } else if (u->initialized != XML_SAX2_MAGIC && u->endElement != nullptr) {
        try {
            core::String q;
            if (prefix != nullptr) {
                q += cc(prefix);
                q += ':';
            }
            q += cc(localname);
            u->endElement(r->userData, xc(q.c_str()));
        } catch (const std::bad_alloc &) {
            outOfMemory(r->ctxt);
        }
    }
}

void relayText(void *ctx, const xmlChar *ch, int len) {
    StreamRelay *r = relayOf(ctx);
    guarded(r->ctxt, [&] {
        characters(r->ctxt->run, ch, len);
        return 0;
    });
    if (r->user != nullptr && r->user->characters != nullptr) r->user->characters(r->userData, ch, len);
}

// White space the parser calls ignorable still reaches the validator as characters; only the
// caller sees it as a separate kind of event.
void relayBlank(void *ctx, const xmlChar *ch, int len) {
    StreamRelay *r = relayOf(ctx);
    guarded(r->ctxt, [&] {
        characters(r->ctxt->run, ch, len);
        return 0;
    });
    if (r->user != nullptr && r->user->ignorableWhitespace != nullptr)
        r->user->ignorableWhitespace(r->userData, ch, len);
}

// The validator treats CDATA as plain text, while the caller's table still receives it as a CDATA
// block.
void relayCdata(void *ctx, const xmlChar *ch, int len) {
    StreamRelay *r = relayOf(ctx);
    guarded(r->ctxt, [&] {
        characters(r->ctxt->run, ch, len);
        return 0;
    });
    if (r->user != nullptr && r->user->cdataBlock != nullptr) r->user->cdataBlock(r->userData, ch, len);
}

// The remaining events pass straight on, with the caller's data.
#define TESSEL_RELAY(member, ret, params, args)                                       \
    ret relay_##member params {                                                       \
        StreamRelay *r = relayOf(ctx);                                                \
        return r->user->member args;                                                  \
    }
// These functions call through r->user without testing it, because buildRelayTable installs one
// only if the caller's table has that member set.
TESSEL_RELAY(internalSubset, void, (void *ctx, const xmlChar *a, const xmlChar *b, const xmlChar *c),
             (r->userData, a, b, c))
TESSEL_RELAY(externalSubset, void, (void *ctx, const xmlChar *a, const xmlChar *b, const xmlChar *c),
             (r->userData, a, b, c))
TESSEL_RELAY(isStandalone, int, (void *ctx), (r->userData))
TESSEL_RELAY(hasInternalSubset, int, (void *ctx), (r->userData))
TESSEL_RELAY(hasExternalSubset, int, (void *ctx), (r->userData))
TESSEL_RELAY(resolveEntity, xmlParserInputPtr, (void *ctx, const xmlChar *a, const xmlChar *b),
             (r->userData, a, b))
TESSEL_RELAY(getEntity, xmlEntityPtr, (void *ctx, const xmlChar *a), (r->userData, a))
TESSEL_RELAY(getParameterEntity, xmlEntityPtr, (void *ctx, const xmlChar *a), (r->userData, a))
TESSEL_RELAY(entityDecl, void,
             (void *ctx, const xmlChar *a, int b, const xmlChar *c, const xmlChar *d, xmlChar *e),
             (r->userData, a, b, c, d, e))
TESSEL_RELAY(notationDecl, void, (void *ctx, const xmlChar *a, const xmlChar *b, const xmlChar *c),
             (r->userData, a, b, c))
TESSEL_RELAY(attributeDecl, void,
             (void *ctx, const xmlChar *a, const xmlChar *b, int c, int d, const xmlChar *e,
              xmlEnumerationPtr f),
             (r->userData, a, b, c, d, e, f))
TESSEL_RELAY(elementDecl, void, (void *ctx, const xmlChar *a, int b, xmlElementContentPtr c),
             (r->userData, a, b, c))
TESSEL_RELAY(unparsedEntityDecl, void,
             (void *ctx, const xmlChar *a, const xmlChar *b, const xmlChar *c, const xmlChar *d),
             (r->userData, a, b, c, d))
TESSEL_RELAY(setDocumentLocator, void, (void *ctx, xmlSAXLocatorPtr a), (r->userData, a))
TESSEL_RELAY(startDocument, void, (void *ctx), (r->userData))
TESSEL_RELAY(endDocument, void, (void *ctx), (r->userData))
TESSEL_RELAY(reference, void, (void *ctx, const xmlChar *a), (r->userData, a))
TESSEL_RELAY(processingInstruction, void, (void *ctx, const xmlChar *a, const xmlChar *b),
             (r->userData, a, b))
TESSEL_RELAY(comment, void, (void *ctx, const xmlChar *a), (r->userData, a))
#undef TESSEL_RELAY

// Parser messages pass on as one formatted string, through the caller's entry of that level.
enum class Level { Warning, Error, Fatal };
// The 0 in the format attribute says the arguments come as a va_list, so the compiler checks only
// the format string.
void relayMessage(void *ctx, Level level, const char *msg, va_list ap) __attribute__((format(printf, 3, 0)));
void relayMessage(void *ctx, Level level, const char *msg, va_list ap) {
    StreamRelay *r = relayOf(ctx);
    char buf[2048];
    // Cuts the text to fit: at most 2047 bytes and the closing NUL.
    std::vsnprintf(buf, sizeof buf, msg, ap);
    // The chosen entry is not null, since the matching relay is installed only when the caller has
    // set it.
    auto fn = level == Level::Warning ? r->user->warning : level == Level::Error ? r->user->error : r->user->fatalError;
    // The finished text goes through "%s" so that a percent sign in it is not read as a format a
    // second time.
    fn(r->userData, "%s", buf);
}
#define TESSEL_RELAY_MESSAGE(fn, level)                                       \
    void fn(void *ctx, const char *msg, ...) __attribute__((format(printf, 2, 3))); \
    void fn(void *ctx, const char *msg, ...) {                                \
        va_list ap;                                                           \
        va_start(ap, msg);                                                    \
        relayMessage(ctx, level, msg, ap);                                    \
        va_end(ap);                                                           \
    }
// The parser calls these with variable arguments, which cannot be forwarded as they are; each
// wrapper turns them into a va_list for relayMessage.
TESSEL_RELAY_MESSAGE(relayWarning, Level::Warning)
TESSEL_RELAY_MESSAGE(relayError, Level::Error)
TESSEL_RELAY_MESSAGE(relayFatal, Level::Fatal)
#undef TESSEL_RELAY_MESSAGE

void buildRelayTable(const xmlSAXHandler *u, xmlSAXHandler &t) {
    // Starts from an empty table, so an event the caller does not handle stays unset for the
    // parser as well.
    t = xmlSAXHandler{};
    // Set whatever the caller's version is, so that the parser delivers the namespace-aware events
    // the validator needs. relayStartNs and relayEndNs convert them for a SAX1 caller.
    t.initialized = XML_SAX2_MAGIC;
    t.startElementNs = relayStartNs;
    t.endElementNs = relayEndNs;
    t.characters = relayText;
    t.ignorableWhitespace = relayBlank;
    t.cdataBlock = relayCdata;
    // Without a caller's table, the five events above are all that validation needs.
    if (u == nullptr) return;
#define TESSEL_PASS(member) \
    if (u->member != nullptr) t.member = relay_##member;
    TESSEL_PASS(internalSubset)
    TESSEL_PASS(externalSubset)
    TESSEL_PASS(isStandalone)
    TESSEL_PASS(hasInternalSubset)
    TESSEL_PASS(hasExternalSubset)
    TESSEL_PASS(resolveEntity)
    TESSEL_PASS(getEntity)
    TESSEL_PASS(getParameterEntity)
    TESSEL_PASS(entityDecl)
    TESSEL_PASS(notationDecl)
    TESSEL_PASS(attributeDecl)
    TESSEL_PASS(elementDecl)
    TESSEL_PASS(unparsedEntityDecl)
    TESSEL_PASS(setDocumentLocator)
    TESSEL_PASS(startDocument)
    TESSEL_PASS(endDocument)
    TESSEL_PASS(reference)
    TESSEL_PASS(processingInstruction)
    TESSEL_PASS(comment)
#undef TESSEL_PASS
    if (u->warning != nullptr) t.warning = relayWarning;
    if (u->error != nullptr) t.error = relayError;
    if (u->fatalError != nullptr) t.fatalError = relayFatal;
    // Read only from a table with the SAX2 mark, as the older SAX1 layout ends before this member.
    // The function is installed directly, with no relay in between.
    t.serror = u->initialized == XML_SAX2_MAGIC ? u->serror : nullptr;
}

// Drops a run left over from an unfinished validation and makes a fresh one. The constant 0 lets
// guarded return it as success.
int restart(xmlSchemaValidCtxtPtr ctxt) {
    if (ctxt->run != nullptr) freeValidator(ctxt->run);
    // Cleared before newValidator, which may throw; otherwise the context would keep a pointer to
    // the freed run.
    ctxt->run = nullptr;
    ctxt->run = newValidator(ctxt);
    return 0;
}

// Needs a live run. If finish throws, the run is still set, so callers check ctxt->run afterwards
// and free it themselves.
int endRun(xmlSchemaValidCtxtPtr ctxt) {
    int r = finish(ctxt->run);
    freeValidator(ctxt->run);
    ctxt->run = nullptr;
    return r;
}

}  // namespace

extern "C" {

xmlSchemaParserCtxtPtr xmlSchemaNewParserCtxt(const char *URL) {
    if (URL == nullptr) return nullptr;
    xmlSchemaParserCtxtPtr c = nullptr;
    try {
        c = core::newObject<_xmlSchemaParserCtxt>();
        c->url = URL;
        return c;
    } catch (const std::bad_alloc &) {
        // Reached with c set when the object was made but copying the URL failed, so the
        // half-built context is released here.
        core::deleteObject(c);
        return nullptr;
    }
}

// Keeps its own copy of the bytes, so the caller's buffer is not needed after the call. A size of
// 0 is accepted, a negative one is refused.
xmlSchemaParserCtxtPtr xmlSchemaNewMemParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size < 0) return nullptr;
    xmlSchemaParserCtxtPtr c = nullptr;
    try {
        c = core::newObject<_xmlSchemaParserCtxt>();
        c->buffer.assign(buffer, static_cast<size_t>(size));
        c->memory = true;
        return c;
    } catch (const std::bad_alloc &) {
        core::deleteObject(c);
        return nullptr;
    }
}

// Stored only; xmlSchemaParse reads them, so they must be set before that call to have an effect.
void xmlSchemaSetParserErrors(xmlSchemaParserCtxtPtr ctxt, xmlSchemaValidityErrorFunc err,
                              xmlSchemaValidityWarningFunc warn, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->error = err;
    ctxt->warning = warn;
    ctxt->data = ctx;
}

xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr ctxt) {
    if (ctxt == nullptr) {
        argumentError("xmlSchemaParse");
        return nullptr;
    }
    CompileInput in;
    // Exactly one source is filled in from the context. Both point into the context's own strings,
    // so it must stay alive and unchanged during compilation.
    in.url = ctxt->memory ? nullptr : ctxt->url.c_str();
    if (ctxt->memory) {
        in.buffer = ctxt->buffer.data();
        in.size = static_cast<int>(ctxt->buffer.size());
    }
    in.error = ctxt->error;
    in.warning = ctxt->warning;
    in.data = ctxt->data;
    return compileSchema(in);
}

void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt) {
    core::deleteObject(ctxt);
}

void xmlSchemaFree(xmlSchemaPtr schema) {
    core::deleteObject(schema);
}

// Makes no validator yet; restart does that for each validation, so one context can serve several
// documents in turn.
xmlSchemaValidCtxtPtr xmlSchemaNewValidCtxt(xmlSchemaPtr schema) {
    if (schema == nullptr) return nullptr;
    try {
        xmlSchemaValidCtxtPtr c = core::newObject<_xmlSchemaValidCtxt>();
        c->schema = schema;
        return c;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void xmlSchemaSetValidErrors(xmlSchemaValidCtxtPtr ctxt, xmlSchemaValidityErrorFunc err,
                             xmlSchemaValidityWarningFunc warn, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->error = err;
    ctxt->warning = warn;
    ctxt->data = ctx;
}

void xmlSchemaValidateSetFilename(xmlSchemaValidCtxtPtr ctxt, const char *filename) {
    if (ctxt == nullptr) return;
    try {
        // An empty name stands for "not set": xmlSchemaValidateDoc then falls back on the
        // document's URL.
        if (filename == nullptr)
            ctxt->filename.clear();
        else
            ctxt->filename = filename;
    } catch (const std::bad_alloc &) {
        // With no memory for the copy, the name falls back to the unset state, and no error is
        // reported.
        ctxt->filename.clear();
    }
}

int xmlSchemaValidateDoc(xmlSchemaValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (ctxt == nullptr || doc == nullptr) {
        argumentError("xmlSchemaValidateDoc");
        return -1;
    }
    int r = guarded(ctxt, [&] {
        restart(ctxt);
        // A name set by the caller wins over the document's own URL.
        if (ctxt->filename.empty() && doc->URL != nullptr) ctxt->filename = cc(doc->URL);
        return walkTree(ctxt, doc);
    });
    // Reached on success and after a caught failure alike. The run is null here only if restart
    // could not make one.
    if (ctxt->run != nullptr) freeValidator(ctxt->run);
    ctxt->run = nullptr;
    return r;
}

int xmlSchemaValidateStream(xmlSchemaValidCtxtPtr ctxt, xmlParserInputBufferPtr input,
                            xmlCharEncoding enc, xmlSAXHandlerPtr sax, void *user_data) {
    if (ctxt == nullptr || input == nullptr) {
        // The call takes over the input buffer, so it is released even when the arguments are
        // refused.
        if (input != nullptr) xmlFreeParserInputBuffer(input);
        argumentError("xmlSchemaValidateStream");
        return -1;
    }
    StreamRelay relay;
    xmlSAXHandler table;
    buildRelayTable(sax, table);
    relay.ctxt = ctxt;
    relay.user = sax;
    relay.userData = user_data;
    // The relay is the parser's user data, so each handler gets it back as ctx. It lives on this
    // stack frame, and the parser is freed on each path before the function returns.
    xmlParserCtxtPtr pctxt = xmlNewSAXParserCtxt(&table, &relay);
    if (pctxt == nullptr) {
        xmlFreeParserInputBuffer(input);
        outOfMemory(ctxt);
        return -1;
    }
    relay.parser = pctxt;
    xmlParserInputPtr stream = xmlNewIOInputStream(pctxt, input, enc);
    if (stream == nullptr || inputPush(pctxt, stream) < 0) {
        xmlFreeParserCtxt(pctxt);
        return -1;
    }
    // The run must exist before parsing begins, because the relay handlers use ctxt->run without
    // testing it.
    int r = guarded(ctxt, [&] { return restart(ctxt); });
    if (r < 0) {
        xmlFreeParserCtxt(pctxt);
        return -1;
    }
    xmlParseDocument(pctxt);
    // Both results are copied out now, since the parser context is gone before they are used.
    bool wellFormed = pctxt->wellFormed != 0;
    bool parserOutOfMemory = pctxt->errNo == XML_ERR_NO_MEMORY;
    // Freeing a parser context does not free the document attached to it, so that is done first.
    if (pctxt->myDoc != nullptr) xmlFreeDoc(pctxt->myDoc);
    pctxt->myDoc = nullptr;
    xmlFreeParserCtxt(pctxt);
    // Where the parse stopped, the elements still open were cut short, not
    // left incomplete by the document: they are not judged.
    if (!wellFormed && ctxt->run != nullptr) noteInternalError(ctxt->run);
    r = guarded(ctxt, [&] { return endRun(ctxt); });
    // endRun has already cleared the pointer unless finish threw.
    if (ctxt->run != nullptr) freeValidator(ctxt->run);
    ctxt->run = nullptr;
    // Tested before well-formedness: a parse stopped by lack of memory also ends as not well
    // formed, but must give -1 and not 1.
    if (parserOutOfMemory) return -1;
    // A document that is not well formed cannot be valid.
    if (!wellFormed) r = 1;
    return r;
}

void xmlSchemaFreeValidCtxt(xmlSchemaValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    // A run is still present here if pushing was started and never ended.
    if (ctxt->run != nullptr) freeValidator(ctxt->run);
    core::deleteObject(ctxt);
}

// Starting again in the middle of a document discards the unfinished run without a result.
int xmlSchemaPushStartDocument(xmlSchemaValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return -1;
    return guarded(ctxt, [&] { return restart(ctxt); });
}

// Attributes come in groups of three, local name, namespace URI and value, unlike the parser's
// five; the second attribute takes entries 3, 4 and 5. The result 0 says only that the event was
// taken; the verdict comes from xmlSchemaPushEndDocument.
int xmlSchemaPushStartElement(xmlSchemaValidCtxtPtr ctxt, const xmlChar *localname,
                              const xmlChar *URI, int nbNamespaces, const xmlChar **namespaces,
                              int nbAttributes, const xmlChar **attributes, int line) {
    // A null run means the document was not started or has already ended. Counts may be 0 with
    // null arrays.
    if (ctxt == nullptr || ctxt->run == nullptr || localname == nullptr || nbNamespaces < 0 ||
        nbAttributes < 0 || (nbNamespaces > 0 && namespaces == nullptr) ||
        (nbAttributes > 0 && attributes == nullptr))
        return -1;
    return guarded(ctxt, [&] {
        core::Vector<AttrIn> attrs;
        for (int i = 0; i < nbAttributes; ++i) {
            AttrIn a;
            a.local = attributes[3 * i];
            a.ns = attributes[3 * i + 1];
            a.value = attributes[3 * i + 2] != nullptr ? attributes[3 * i + 2] : xc("");
            // Leaves before startElement is called, so the validator has not seen the element and
            // no matching end should be pushed for it.
            if (a.local == nullptr) return -1;
            attrs.push_back(a);
        }
        startElement(ctxt->run, localname, URI, line, namespaces, nbNamespaces, attrs.data(),
                     nbAttributes);
        return 0;
    });
}

int xmlSchemaPushText(xmlSchemaValidCtxtPtr ctxt, const xmlChar *text, int len) {
    // Null text is allowed only with a length of 0.
    if (ctxt == nullptr || ctxt->run == nullptr || (text == nullptr && len > 0) || len < 0) return -1;
    return guarded(ctxt, [&] {
        characters(ctxt->run, text, len);
        return 0;
    });
}

int xmlSchemaPushEndElement(xmlSchemaValidCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->run == nullptr) return -1;
    return guarded(ctxt, [&] {
        endElement(ctxt->run);
        return 0;
    });
}

// Returns the result of finish. Afterwards the run is null, so further pushes give -1 until a new
// document is started.
int xmlSchemaPushEndDocument(xmlSchemaValidCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->run == nullptr) return -1;
    int r = guarded(ctxt, [&] { return endRun(ctxt); });
    // Still set only when finish ran out of memory inside endRun.
    if (ctxt->run != nullptr) freeValidator(ctxt->run);
    ctxt->run = nullptr;
    return r;
}

}  // extern "C"
