// Parsing pieces outside a document: an external DTD on its own, a balanced
// chunk of content in the context of a node or document, and an external
// parsed entity.
#include <tessel/dict.h>
#include <tessel/hash.h>
#include <tessel/sax2.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {

// Parses an external subset from in (which the context takes over) into a
// fresh document's external subset.
xmlDtdPtr parseDtdInput(xmlParserCtxtPtr ctxt, xmlParserInputPtr in, const xmlChar *ExternalID,
                        const xmlChar *SystemID) {
    Parser *ps = parserOf(ctxt);
    xmlDtdPtr ret = nullptr;
    bool mine = true;  // in is this function's to free until the stack takes it
    try {
        ps->internNames();
        // The DTD returned from here outlives the context, so its names must not depend on the
        // context's dictionary.
        ctxt->dictNames = 0;
        // Any other handler gets no document from here; unless such a handler sets myDoc itself,
        // the result is null even after a clean parse.
        if (isTreeBuilder(ctxt)) {
            ctxt->myDoc = xmlNewDoc(BAD_CAST "1.0");
            if (ctxt->myDoc == nullptr) throw std::bad_alloc();
            ctxt->myDoc->extSubset = xmlNewDtd(ctxt->myDoc, BAD_CAST "none", ExternalID, SystemID);
            if (ctxt->myDoc->extSubset == nullptr) throw std::bad_alloc();
        }
        // The value 2 tells the declaration handlers that what they receive belongs to the
        // external subset, not the internal one.
        ctxt->inSubset = 2;
        ctxt->hasExternalSubset = 1;
        // The DTD input becomes the bottom of the stack.
        auto *x = static_cast<InputExtra *>(in->impl);
        x->external = true;
        mine = false;  // pushInput frees it itself when it cannot be pushed
        ps->pushInput(in);
        while (!x->final) ps->refill(in);
        ps->settleEncoding(in, true);
        // The input was on the stack just for reading and decoding. It is taken off by hand, which
        // clears the slot but leaves the input alive, because parseExternalSubsetInput is given it
        // next. From one input, inputNr goes back to 0 and inputTab[0] to null.
        --ctxt->inputNr;
        ctxt->inputTab[ctxt->inputNr] = nullptr;
        ctxt->input = nullptr;
        ps->parseExternalSubsetInput(in);
    } catch (Halt &) {
    } catch (RecoverSkip &) {
    } catch (NeedMore &) {
    } catch (std::bad_alloc &) {
        reportOutOfMemory(ctxt);
    }
    if (mine) freeInput(in);
    if (ctxt->myDoc != nullptr) {
        // A DTD with errors is not handed out: it stays attached and goes with the document below.
        // The exceptions caught above also end up here, so wellFormed alone decides.
        if (ctxt->wellFormed) {
            ret = ctxt->myDoc->extSubset;
            // xmlFreeDoc frees an attached external subset, so the DTD must be detached first. The
            // doc pointers cleared after this would otherwise dangle once the document is gone.
            ctxt->myDoc->extSubset = nullptr;
            if (ret != nullptr) {
                ret->doc = nullptr;
                ret->parent = nullptr;
                for (xmlNodePtr n = ret->children; n != nullptr; n = n->next) n->doc = nullptr;
                // Elements that only an attribute-list declaration names are
                // in the table but not among the children.
                if (ret->elements != nullptr)
                    xmlHashScan(
                        static_cast<xmlHashTablePtr>(ret->elements),
                        [](void *payload, void *, const xmlChar *) {
                            static_cast<xmlElementPtr>(payload)->doc = nullptr;
                        },
                        nullptr);
            }
        }
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    return ret;
}

}  // namespace

}  // namespace tessel::parser

using namespace tessel;
using namespace tessel::parser;

extern "C" {

xmlDtdPtr xmlSAXParseDTD(xmlSAXHandlerPtr sax, const xmlChar *ExternalID, const xmlChar *SystemID) {
    if (ExternalID == nullptr && SystemID == nullptr) return nullptr;
    xmlParserCtxtPtr ctxt = makeContext(sax, nullptr);
    if (ctxt == nullptr) return nullptr;
    xmlDtdPtr ret = nullptr;
    try {
        // A null SystemID stays null here, which leaves the loader with ExternalID alone.
        core::Owned<xmlChar> uri(SystemID ? xmlStrdup(SystemID) : nullptr);
        xmlParserInputPtr in = nullptr;
        // The handler's own resolver takes precedence; the library's loader is used when there is
        // none. If either yields no input, the result is null.
        if (ctxt->sax && ctxt->sax->resolveEntity)
            in = ctxt->sax->resolveEntity(ctxt->userData, ExternalID, SystemID);
        else
            in = xmlLoadExternalEntity(reinterpret_cast<const char *>(uri.get()),
                                       reinterpret_cast<const char *>(ExternalID), ctxt);
        if (in != nullptr) {
            // This must come before parseDtdInput, which uses in->impl without a test. If it
            // throws, the input is already freed, so the handler below has just the error to
            // report.
            adoptInput(in);
            ret = parseDtdInput(ctxt, in, ExternalID, SystemID);
        }
    } catch (...) {
        reportOutOfMemory(ctxt);
    }
    xmlFreeParserCtxt(ctxt);
    return ret;
}

xmlDtdPtr xmlParseDTD(const xmlChar *ExternalID, const xmlChar *SystemID) {
    return xmlSAXParseDTD(nullptr, ExternalID, SystemID);
}

xmlDtdPtr xmlIOParseDTD(xmlSAXHandlerPtr sax, xmlParserInputBufferPtr input, xmlCharEncoding enc) {
    if (input == nullptr) return nullptr;
    xmlParserCtxtPtr ctxt = makeContext(sax, nullptr);
    if (ctxt == nullptr) {
        // The buffer belongs to this function from the call on, so it is released even when no
        // context could be made.
        xmlFreeParserInputBuffer(input);
        return nullptr;
    }
    xmlDtdPtr ret = nullptr;
    xmlParserInputPtr in = xmlNewIOInputStream(ctxt, input, enc);
    if (in != nullptr) {
        try {
            adoptInput(in);
            ret = parseDtdInput(ctxt, in, nullptr, nullptr);
        } catch (...) {
            reportOutOfMemory(ctxt);
        }
    }
    xmlFreeParserCtxt(ctxt);
    return ret;
}

// Parses data as element content under a temporary element of doc; the
// resulting nodes are handed back in *lst.
static int parseChunk(xmlDocPtr doc, xmlNodePtr parent, xmlSAXHandlerPtr sax, void *user_data,
                      const xmlChar *data, int len, int options, xmlNodePtr *lst) {
    // Cleared before any test, so that the caller finds null in *lst after every failure.
    if (lst) *lst = nullptr;
    if (data == nullptr || len < 0) return -1;
    xmlParserCtxtPtr ctxt = makeContext(sax, user_data);
    if (ctxt == nullptr) return -1;
    xmlCtxtUseOptions(ctxt, options);
    int ret = -1;
    bool ownDoc = false;
    Parser *ps = parserOf(ctxt);
    xmlNodePtr root = nullptr;
    try {
        ps->internNames();
        if (doc == nullptr) {
            doc = xmlNewDoc(BAD_CAST "1.0");
            if (doc == nullptr) throw std::bad_alloc();
            ownDoc = true;
        }
        // The new nodes will live in doc, so their names must come from its dictionary. The
        // context swaps its own for a counted reference to that one; a document without a
        // dictionary gets names that do not rely on one.
        if (doc->dict != nullptr) {
            xmlDictFree(ctxt->dict);
            ctxt->dict = doc->dict;
            xmlDictReference(ctxt->dict);
            // The names interned earlier came from the dictionary just released. Names are
            // compared by pointer, so they have to be looked up again in the new one.
            ps->internNames();
        } else {
            ctxt->dictNames = 0;
        }
        ctxt->myDoc = doc;
        // This element carries doc as its document but is not linked into its tree, so the
        // caller's document is unchanged if the parse fails.
        root = xmlNewDocNode(doc, nullptr, BAD_CAST "pseudoroot", nullptr);
        if (root == nullptr) throw std::bad_alloc();
        // The node stack is filled by hand with root as its single entry, so that a tree builder
        // attaches the top-level nodes of the chunk to it.
        ctxt->nodeTab = static_cast<xmlNodePtr *>(xmlMalloc(16 * sizeof(xmlNodePtr)));
        if (ctxt->nodeTab == nullptr) throw std::bad_alloc();
        ctxt->nodeMax = 16;
        ctxt->nodeTab[0] = root;
        ctxt->nodeNr = 1;
        ctxt->node = root;
        // In-scope namespaces of the context node.
        for (xmlNodePtr n = parent; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent)
            for (xmlNsPtr d = n->nsDef; d != nullptr; d = d->next) {
                // Interned because bindings are matched by pointer, both in the test below and in
                // the nsTop index.
                const xmlChar *pfx =
                    d->prefix ? ps->intern(d->prefix,
                                           std::strlen(reinterpret_cast<const char *>(d->prefix)))
                              : nullptr;
                // The walk goes from the context node outwards, so the first binding met for a
                // prefix is the one in scope. If the node binds p to "urn:b" and its parent binds
                // p to "urn:a", the second is skipped.
                bool seen = false;
                for (auto &b : ps->ns)
                    if (b.prefix == pfx) seen = true;
                if (!seen)
                    ps->ns.insert(
                        ps->ns.begin(),
                        NsBinding{pfx,
                                  ps->intern(d->href,
                                             std::strlen(reinterpret_cast<const char *>(d->href))),
                                  -1});
            }
        // The bindings were inserted at the front rather than through pushNs, which shifts the
        // positions that nsTop records; the index is rebuilt before any lookup.
        ps->reindexNs();
        xmlParserInputPtr in = newStringInput(ctxt, data, static_cast<size_t>(len));
        // Copy so the data need not be NUL-terminated.
        xmlChar *copy = static_cast<xmlChar *>(xmlMalloc(static_cast<size_t>(len) + 1));
        // The input is not on the stack yet, so nothing else would free it.
        if (copy == nullptr) {
            freeInput(in);
            throw std::bad_alloc();
        }
        std::memcpy(copy, data, static_cast<size_t>(len));
        copy[len] = 0;
        in->base = in->cur = copy;
        in->end = copy + len;
        // The bottom input now owns the copy. The top input, pushed next, reads the same bytes, so
        // the bottom one has to stay until the top one is finished.
        static_cast<InputExtra *>(in->impl)->ownsBase = true;
        ps->pushInput(in);
        ps->pushInput(newStringInput(ctxt, copy, static_cast<size_t>(len)));
        // The bottom input stands for the document; content comes from the top.
        ps->stage = Stage::Content;
        ps->prepared = true;
        ctxt->inputNr = 2;
        try {
            while (ctxt->inputNr >= 2) {
                // The position is taken before each step so that resync can tell whether the
                // failed construct consumed anything. When resync gives up it throws Halt, which
                // the outer handler catches.
                Parser::Mark before = ps->mark();
                try {
                    ps->parseContentStep();
                } catch (RecoverSkip &r) {
                    ps->resync(r.at, before);
                }
                ps->checkStop();
            }
        } catch (Halt &) {
        }
        // Recovery does not make a chunk succeed: once wellFormed is cleared the result stays -1,
        // and the nodes built so far are freed with root.
        if (ctxt->wellFormed) ret = 0;
    } catch (...) {
        reportOutOfMemory(ctxt);
    }
    if (root != nullptr) {
        if (ret == 0 && lst != nullptr) {
            xmlNodePtr c = root->children;
            // The top-level siblings are cut loose from root, and root is emptied, before it is
            // freed; otherwise xmlFreeNode would take the returned list with it. Without lst the
            // nodes are freed too.
            for (xmlNodePtr n = c; n; n = n->next) n->parent = nullptr;
            root->children = root->last = nullptr;
            *lst = c;
        }
        xmlFreeNode(root);
    }
    // The document is the caller's or is freed below, and root is gone, so the context must not
    // keep pointers to them when it is freed.
    ctxt->myDoc = nullptr;
    ctxt->node = nullptr;
    ctxt->nodeNr = 0;
    xmlFreeParserCtxt(ctxt);
    if (ownDoc) {
        // The returned nodes still point to the temporary document, so this has to happen before
        // it is freed.
        if (lst && *lst) xmlSetListDoc(*lst, nullptr);
        xmlFreeDoc(doc);
    }
    return ret;
}

int xmlParseBalancedChunkMemory(xmlDocPtr doc, xmlSAXHandlerPtr sax, void *user_data, int depth,
                                const xmlChar *string, xmlNodePtr *lst) {
    if (string == nullptr) return -1;
    // With no parent node, no namespace declarations from the document are in scope for the chunk.
    return parseChunk(doc, nullptr, sax, user_data, string, xmlStrlen(string), 0, lst);
}

int xmlParseInNodeContext(xmlNodePtr node, const char *data, int datalen, int options,
                          xmlNodePtr *lst) {
    // Needed here as well, since the argument test below can return before parseChunk clears it.
    if (lst) *lst = nullptr;
    if (node == nullptr || data == nullptr || datalen < 0) return -1;
    xmlDocPtr doc = node->doc;
    // Namespaces are taken from the nearest element: for a text node, that is its parent element.
    // If there is none, ctx ends up null and the chunk starts without inherited bindings.
    xmlNodePtr ctx = node;
    while (ctx != nullptr && ctx->type != XML_ELEMENT_NODE) ctx = ctx->parent;
    return parseChunk(doc, ctx, nullptr, nullptr, reinterpret_cast<const xmlChar *>(data), datalen,
                      options, lst) == 0
               ? 0
               : XML_ERR_SYNTAX;
}

int xmlParseExtParsedEnt(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr || ctxt->impl == nullptr || ctxt->inputNr < 1) return -1;
    Parser *ps = parserOf(ctxt);
    try {
        ps->prepare();
        xmlParserInputPtr in = ctxt->inputTab[0];
        // The input is read to its end before parsing starts, so the end test in the loop sees the
        // real end of the entity.
        auto *x = static_cast<InputExtra *>(in->impl);
        while (!x->final) ps->refill(in);
        ps->settleEncoding(in, true);
        if (ctxt->sax && ctxt->sax->startDocument && ps->events())
            ctxt->sax->startDocument(ctxt->userData);
        ps->stage = Stage::Content;
        // A pseudo-element frame keeps content at depth 0 legal.
        while (true) {
            const xmlChar *p = in->cur;
            // A zero byte counts as the end only at or past in->end, where the sentinel stands;
            // one inside the data goes on to the parser.
            if (*p == 0 && p >= in->end) break;
            // Unlike parseChunk, this loop does not resync: a RecoverSkip leaves it and ends the
            // parse.
            ps->parseContentStep();
            ps->checkStop();
        }
        // Elements still open at the end make the entity unbalanced: "<a>x" leaves one frame in
        // elems.
        if (!ps->elems.empty())
            ps->fatal(in->cur, XML_ERR_NOT_WELL_BALANCED, "%s", "chunk is not well balanced");
    } catch (Halt &) {
    } catch (RecoverSkip &) {
    } catch (NeedMore &) {
    } catch (std::bad_alloc &) {
        reportOutOfMemory(ctxt);
    }
    // Reached after a normal end and after each exception caught above, so the closing work is
    // done in both cases.
    ps->finish();
    return ctxt->wellFormed ? 0 : -1;
}
}
