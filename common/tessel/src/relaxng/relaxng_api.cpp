// tessel relaxng: the public entry points: compilation and validation contexts, tree and
// streaming validation, turning internal failures into results.
#include <tessel/relaxng.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <new>

#include "validator.h"

using namespace tessel;
using namespace tessel::relaxng;

namespace {

// Where a context's messages go when the caller gave a printf-style pair.
struct Route {
    // err and warn share ctx, while serror has its own sctx. Both styles can be set at once, and
    // sinkFor then picks serror.
    xmlRelaxNGValidityErrorFunc err = nullptr;
    xmlRelaxNGValidityWarningFunc warn = nullptr;
    void *ctx = nullptr;
    xmlStructuredErrorFunc serror = nullptr;
    void *sctx = nullptr;
};

// Printf-style receivers get one self-contained line, with the file, line
// and element a user needs to find the fault.
void routeThunk(void *data, xmlErrorPtr e) {
    const Route *r = static_cast<const Route *>(data);
    auto fn = e->level == XML_ERR_WARNING ? r->warn : r->err;
    // With only one of the two functions set, messages of the other level are dropped.
    if (fn == nullptr) return;
    const char *level = e->level == XML_ERR_WARNING ? "warning" : "error";
    const char *domain = xmlErrorDomainName(e->domain);
    const char *msg = e->message != nullptr ? e->message : "";
    const xmlNode *node = static_cast<const xmlNode *>(e->node);
    // Without a positive line number only the file name is given, which avoids output such as
    // "a.xml:0:".
    if (e->file != nullptr && e->line <= 0) {
        fn(r->ctx, "%s: %s %s : %s\n", e->file, domain, level, msg);
    } else if (e->file != nullptr && node != nullptr && node->type == XML_ELEMENT_NODE) {
        fn(r->ctx, "%s:%d: element %s: %s %s : %s\n", e->file, e->line, core::cc(node->name),
           domain, level, msg);
    } else if (e->file != nullptr) {
        fn(r->ctx, "%s:%d: %s %s : %s\n", e->file, e->line, domain, level, msg);
    } else {
        fn(r->ctx, "%s %s : %s\n", domain, level, msg);
    }
}

// In the printf-style case the sink keeps a pointer to r itself, so r must outlive every copy of
// the sink. The routes used here live inside their contexts.
core::ErrorSink sinkFor(const Route &r, void *owner) {
    core::ErrorSink s;
    s.ctxt = owner;
    if (r.serror != nullptr) {
        s.structured = r.serror;
        s.structuredData = r.sctx;
    } else if (r.err != nullptr || r.warn != nullptr) {
        s.structured = routeThunk;
        s.structuredData = const_cast<Route *>(&r);
    }
    return s;
}

}  // namespace

// Holds either a url or a copy of the schema text; inMemory tells which one xmlRelaxNGParse reads.
struct _xmlRelaxNGParserCtxt {
    String url;
    String buffer;
    bool inMemory = false;
    Route route;
};

struct _xmlRelaxNG {
    Schema *schema = nullptr;
};

// schema is borrowed and validator is owned. The validator is built on the schema's contents, so
// the schema must outlive this context.
struct _xmlRelaxNGValidCtxt {
    xmlRelaxNG *schema = nullptr;
    Route route;
    Validator *validator = nullptr;
    bool streaming = false;
    bool broken = false;  // an internal error happened in the current stream
};

extern "C" {

// Only stores the URL; nothing is compiled until xmlRelaxNGParse. No handler can be set yet, so
// lack of memory is reported through an empty sink.
xmlRelaxNGParserCtxtPtr xmlRelaxNGNewParserCtxt(const char *URL) {
    if (URL == nullptr) return nullptr;
    try {
        auto *c = core::newObject<xmlRelaxNGParserCtxt>();
        try {
            c->url = URL;
        } catch (...) {
            core::deleteObject(c);
            throw;
        }
        return c;
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_RELAXNGP, "creating a parser context");
        return nullptr;
    }
}

xmlRelaxNGParserCtxtPtr xmlRelaxNGNewMemParserCtxt(const char *buffer, int size) {
    if (buffer == nullptr || size < 0) return nullptr;
    try {
        auto *c = core::newObject<xmlRelaxNGParserCtxt>();
        try {
            // Copies size bytes, so the caller may release the buffer at once and the text needs
            // no terminator. A size of 0 is accepted here.
            c->buffer.assign(buffer, static_cast<std::size_t>(size));
            c->inMemory = true;
        } catch (...) {
            core::deleteObject(c);
            throw;
        }
        return c;
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_RELAXNGP, "creating a parser context");
        return nullptr;
    }
}

void xmlRelaxNGSetParserErrors(xmlRelaxNGParserCtxtPtr ctxt, xmlRelaxNGValidityErrorFunc err,
                               xmlRelaxNGValidityWarningFunc warn, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->route.err = err;
    ctxt->route.warn = warn;
    ctxt->route.ctx = ctx;
}

void xmlRelaxNGSetParserStructuredErrors(xmlRelaxNGParserCtxtPtr ctxt,
                                         xmlStructuredErrorFunc serror, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->route.serror = serror;
    ctxt->route.sctx = ctx;
}

// The result does not depend on the parser context, which stays with the caller and may be freed
// first. Null means the schema did not compile or memory ran out.
xmlRelaxNGPtr xmlRelaxNGParse(xmlRelaxNGParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return nullptr;
    core::ErrorSink sink = sinkFor(ctxt->route, ctxt);
    try {
        Schema *s = ctxt->inMemory ? compileSchema(nullptr, ctxt->buffer.data(),
                                                   static_cast<int>(ctxt->buffer.size()), sink)
                                   : compileSchema(ctxt->url.c_str(), nullptr, 0, sink);
        if (s == nullptr) return nullptr;
        auto *r = static_cast<xmlRelaxNG *>(xmlMalloc(sizeof(xmlRelaxNG)));
        if (r == nullptr) {
            // s has no owner yet, so it is released before the throw that leads to the common
            // report below.
            core::deleteObject(s);
            throw std::bad_alloc();
        }
        r->schema = s;
        return r;
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(sink, XML_FROM_RELAXNGP, "compiling a RELAX NG schema");
        return nullptr;
    }
}

void xmlRelaxNGFreeParserCtxt(xmlRelaxNGParserCtxtPtr ctxt) {
    core::deleteObject(ctxt);
}

void xmlRelaxNGFree(xmlRelaxNGPtr schema) {
    if (schema == nullptr) return;
    // The inner Schema was made as an object and the handle with xmlMalloc, so each needs its own
    // way of release.
    core::deleteObject(schema->schema);
    xmlFree(schema);
}

xmlRelaxNGValidCtxtPtr xmlRelaxNGNewValidCtxt(xmlRelaxNGPtr schema) {
    if (schema == nullptr) return nullptr;
    try {
        auto *c = core::newObject<xmlRelaxNGValidCtxt>();
        c->schema = schema;
        try {
            // The route is still empty at this point; the setters fill it in and rebuild the
            // validator through resink.
            c->validator = core::newObject<Validator>(*schema->schema, sinkFor(c->route, c));
        } catch (...) {
            core::deleteObject(c);
            throw;
        }
        return c;
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_RELAXNGV,
                                "creating a validation context");
        return nullptr;
    }
}

}  // extern "C"

namespace {

void resink(xmlRelaxNGValidCtxtPtr ctxt) {
    // The validator copies its sink; remake it around the new route.
    Validator *old = ctxt->validator;
    // The new validator is made before the old one goes, so the context always has one. It starts
    // afresh and takes over no progress, so handlers belong before the first push of a stream.
    try {
        ctxt->validator =
            core::newObject<Validator>(*ctxt->schema->schema, sinkFor(ctxt->route, ctxt));
        core::deleteObject(old);
    } catch (const std::bad_alloc &) {
        // Keeps the old validator and its old route.
    }
}

int internalError(xmlRelaxNGValidCtxtPtr ctxt, bool memory) {
    core::ErrorSink sink = sinkFor(ctxt->route, ctxt);
    if (memory) {
        core::reportOutOfMemory(sink, XML_FROM_RELAXNGV, "validating");
    } else {
        core::reportError(sink, XML_FROM_RELAXNGV, XML_RNGV_INTERNAL, XML_ERR_ERROR, nullptr, 0, 0,
                          nullptr,
                          "validation stopped: this schema and document need more or deeper "
                          "patterns than the validator allows");
    }
    // Makes further pushes in this stream fail at once, since the validator may have stopped in
    // the middle of a step.
    ctxt->broken = true;
    return -1;
}

// Runs one validator step, turning exceptions into an internal error.
template <class Fn>
int guarded(xmlRelaxNGValidCtxtPtr ctxt, Fn &&fn) {
    // Only these two exception types become -1; a new type thrown by the validator would need its
    // own handler here.
    try {
        fn();
        return 0;
    } catch (const std::bad_alloc &) {
        return internalError(ctxt, true);
    } catch (const TooDeep &) {
        return internalError(ctxt, false);
    }
}

// Starts a stream on the first call of any streaming function and does nothing while one is
// running. broken is thus cleared for a new stream, not between pushes.
void beginStream(xmlRelaxNGValidCtxtPtr ctxt) {
    if (ctxt->streaming) return;
    ctxt->validator->reset();
    ctxt->streaming = true;
    ctxt->broken = false;
}

}  // namespace

extern "C" {

void xmlRelaxNGSetValidErrors(xmlRelaxNGValidCtxtPtr ctxt, xmlRelaxNGValidityErrorFunc err,
                              xmlRelaxNGValidityWarningFunc warn, void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->route.err = err;
    ctxt->route.warn = warn;
    ctxt->route.ctx = ctx;
    resink(ctxt);
}

void xmlRelaxNGSetValidStructuredErrors(xmlRelaxNGValidCtxtPtr ctxt, xmlStructuredErrorFunc serror,
                                        void *ctx) {
    if (ctxt == nullptr) return;
    ctxt->route.serror = serror;
    ctxt->route.sctx = ctx;
    resink(ctxt);
}

int xmlRelaxNGValidateDoc(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc) {
    if (ctxt == nullptr || doc == nullptr) return -1;
    Validator &v = *ctxt->validator;
    // A tree validation drops any stream in progress, as both use the same validator.
    ctxt->streaming = false;
    ctxt->broken = false;
    int rc = guarded(ctxt, [&] {
        v.reset();
        // Depth-first with one cursor per open element or entity reference,
        // so the content of unexpanded entity references is seen as if it
        // stood in their place.
        struct Level {
            xmlNodePtr next;
            bool element;  // the level closes an element
        };
        Vector<Level> levels;
        // The bottom level stands for the document and closes no element. Without a root its
        // cursor is null, and the loop ends with no event sent.
        levels.push_back({xmlDocGetRootElement(doc), false});
        bool rootSeen = false;
        int entityLevels = 0;  // the parser bounds entity nesting; so do we
        while (!levels.empty()) {
            Level &top = levels.back();
            xmlNodePtr n = top.next;
            // A level ends when its siblings run out. The bottom one also ends after the root, so
            // nodes that follow the root are not visited.
            if (n == nullptr || (levels.size() == 1 && rootSeen)) {
                // Copied first because pop_back destroys the level that top refers to.
                bool element = top.element;
                levels.pop_back();
                if (element) {
                    v.endElement();
                } else if (!levels.empty()) {
                    // A level that closes no element is an entity reference, except for the bottom
                    // one, whose removal leaves levels empty.
                    --entityLevels;
                }
                continue;
            }
            // Moves on before anything is pushed, because push_back may move the levels and leave
            // top dangling. For an a element holding the text x and an empty b, the calls are
            // start a, characters x, start b, end b, end a.
            top.next = n->next;
            if (levels.size() == 1) rootSeen = true;
            if (n->type == XML_ELEMENT_NODE) {
                v.startElement(doc, n);
                levels.push_back({n->children, true});
            } else if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                if (n->content != nullptr) v.characters(n->content, xmlStrlen(n->content));
            } else if (n->type == XML_ENTITY_REF_NODE && n->children != nullptr &&
                       entityLevels < 64) {
                ++entityLevels;
                // The child of a reference node is the entity declaration, and the content hangs
                // below that. A reference met with 64 entity levels open is passed over.
                levels.push_back({n->children->children, false});
            }
        }
    });
    if (rc < 0) return rc;
    int result = 0;
    rc = guarded(ctxt, [&] { result = v.finish(); });
    if (rc < 0) return rc;
    // The result is 0 for a valid document, the number of errors otherwise, and -1 if validation
    // could not be completed.
    return result == 0 ? 0 : v.errors();
}

int xmlRelaxNGValidatePushElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem) {
    if (ctxt == nullptr || elem == nullptr || elem->type != XML_ELEMENT_NODE) return -1;
    beginStream(ctxt);
    if (ctxt->broken) return -1;
    // The validator counts errors over the whole stream, so comparing before and after shows
    // whether this step added one. The result is then 1, not the count.
    int before = ctxt->validator->errors();
    int rc = guarded(ctxt, [&] { ctxt->validator->startElement(doc, elem); });
    if (rc < 0) return rc;
    return ctxt->validator->errors() == before ? 0 : 1;
}

int xmlRelaxNGValidatePushCData(xmlRelaxNGValidCtxtPtr ctxt, const xmlChar *data, int len) {
    if (ctxt == nullptr || data == nullptr || len < 0) return -1;
    beginStream(ctxt);
    if (ctxt->broken) return -1;
    // Gives 0 whenever the step ran to its end. Unlike the element calls it does not compare error
    // counts, so the verdict on text has to be taken from the later calls.
    return guarded(ctxt, [&] { ctxt->validator->characters(data, len); });
}

// The document and node are ignored: the validator closes the element it has open, so pops must
// mirror the pushes.
int xmlRelaxNGValidatePopElement(xmlRelaxNGValidCtxtPtr ctxt, xmlDocPtr, xmlNodePtr) {
    if (ctxt == nullptr) return -1;
    beginStream(ctxt);
    if (ctxt->broken) return -1;
    int before = ctxt->validator->errors();
    int rc = guarded(ctxt, [&] { ctxt->validator->endElement(); });
    if (rc < 0) return rc;
    return ctxt->validator->errors() == before ? 0 : 1;
}

int xmlRelaxNGValidateStreamEnd(xmlRelaxNGValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return -1;
    beginStream(ctxt);
    // Cleared before the check of broken, so that even a failed stream is closed and the next push
    // starts a new one.
    ctxt->streaming = false;
    if (ctxt->broken) return -1;
    int result = 0;
    int rc = guarded(ctxt, [&] { result = ctxt->validator->finish(); });
    if (rc < 0) return rc;
    // Reports the errors of the whole stream, including those already signalled by single pushes
    // and pops.
    return result == 0 ? 0 : ctxt->validator->errors();
}

void xmlRelaxNGFreeValidCtxt(xmlRelaxNGValidCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    // The validator's sink points into the context, so the validator goes first. The schema is
    // left to the caller.
    core::deleteObject(ctxt->validator);
    core::deleteObject(ctxt);
}

// Has no effect and may be called at any time.
void xmlRelaxNGCleanupTypes(void) {}

}  // extern "C"
