// The default tree-building handler table, document events, subset and entity queries.
#include <tessel/sax2.h>

#include <tessel/globals.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include "parser/internal.h"

namespace tessel::parser::sax2 {

// Turns parser events into a document tree and fills the handler table that routes those events
// here. The handlers receive an untyped pointer, cast it to the parser context and work on its
// myDoc, which the start-of-document handler creates; handlers that need a document return a
// neutral result when there is none. The document type handlers attach the two subsets, and the
// entity queries later search them under rules set by inSubset and the standalone flag. Failures
// go through the two reporting helpers, so handlers signal trouble by reporting and returning
// early.
xmlParserCtxtPtr contextOf(void *ctx) {
    return static_cast<xmlParserCtxtPtr>(ctx);
}

// Every message of the tree builder goes through the parser's own reporting,
// so that it reaches the channel the caller chose and updates the context's
// well-formedness and validity state.
void builderError(xmlParserCtxtPtr ctxt, int domain, int code, xmlErrorLevel level, const char *fmt,
                  const xmlChar *str) {
    if (ctxt == nullptr) return;
    // A format with a %s would otherwise receive a null pointer. The format may consume at most
    // this one string, since nothing else is passed on.
    if (str == nullptr) str = reinterpret_cast<const xmlChar *>("");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    tessel::parser::reportError(ctxt, domain, code, level, fmt, str);
#pragma GCC diagnostic pop
}

// The parser's report stops the parse; what was built stays linked in the
// tree, which the caller frees with the document.
void noMemory(xmlParserCtxtPtr ctxt, const char *what) {
    if (ctxt == nullptr) return;
    tessel::parser::reportOutOfMemory(ctxt);
}

void forgetText(xmlParserCtxtPtr ctxt);

}  // namespace tessel::parser::sax2

using tessel::parser::sax2::builderError;
using tessel::parser::sax2::contextOf;
using tessel::parser::sax2::noMemory;

extern "C" {

const xmlChar *xmlSAX2GetPublicId(void *ctx) {
    return nullptr;
}

const xmlChar *xmlSAX2GetSystemId(void *ctx) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
    return reinterpret_cast<const xmlChar *>(ctxt->input->filename);
}

// The locator is the context itself: nothing to keep.
void xmlSAX2SetDocumentLocator(void *ctx, xmlSAXLocatorPtr loc) {}

int xmlSAX2GetLineNumber(void *ctx) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->input == nullptr) return 0;
    // Line numbers are kept up to date on the input, while the column is worked out on request by
    // currentColumn.
    return ctxt->input->line;
}

int xmlSAX2GetColumnNumber(void *ctx) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->input == nullptr) return 0;
    return tessel::parser::currentColumn(ctxt);
}

int xmlSAX2IsStandalone(void *ctx) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) return 0;
    // The field has more than two states: parseXMLDecl stores 1 for "yes" and 0 for "no", while
    // settleEncoding leaves -1 for a declaration without the attribute and -2 for no declaration.
    // Comparing with 1 keeps the negative values from reading as true.
    return ctxt->myDoc->standalone == 1;
}

int xmlSAX2HasInternalSubset(void *ctx) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) return 0;
    return ctxt->myDoc->intSubset != nullptr;
}

int xmlSAX2HasExternalSubset(void *ctx) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) return 0;
    // This can be 0 even when the DOCTYPE names an external subset, because xmlSAX2ExternalSubset
    // attaches a node only if validation or subset loading is on.
    return ctxt->myDoc->extSubset != nullptr;
}

// parseStart settles the encoding before raising this event, so the version, encoding and
// standalone values copied here already reflect the XML declaration.
void xmlSAX2StartDocument(void *ctx) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr) return;
    // A fresh document starts with no text node to extend.
    ctxt->nodelen = 0;
    ctxt->nodemem = 0;
    tessel::parser::sax2::forgetText(ctxt);
    // A document already set on the context is kept; it only gains an encoding and URL below if it
    // has none.
    if (ctxt->myDoc == nullptr) {
        xmlDocPtr doc = xmlNewDoc(ctxt->version);
        if (doc == nullptr) {
            noMemory(ctxt, "creating the document");
            return;
        }
        if (ctxt->html) {
            doc->type = XML_HTML_DOCUMENT_NODE;
            doc->properties = XML_DOC_HTML | XML_DOC_INTERNAL;
        } else {
            doc->properties = XML_DOC_INTERNAL;
        }
        doc->parseFlags = ctxt->options;
        doc->standalone = ctxt->standalone;
        if (ctxt->dictNames && ctxt->dict != nullptr) {
            doc->dict = ctxt->dict;
            // The document takes its own reference, so strings held in the dictionary stay valid
            // after the context drops its own.
            xmlDictReference(ctxt->dict);
        }
        ctxt->myDoc = doc;
    }
    xmlDocPtr doc = ctxt->myDoc;
    if (doc->encoding == nullptr && ctxt->encoding != nullptr) {
        doc->encoding = xmlStrdup(ctxt->encoding);
        if (doc->encoding == nullptr) {
            noMemory(ctxt, "recording the encoding");
            return;
        }
    }
    if (doc->URL == nullptr && ctxt->input != nullptr && ctxt->input->filename != nullptr) {
        doc->URL = xmlPathToURI(reinterpret_cast<const xmlChar *>(ctxt->input->filename));
        if (doc->URL == nullptr) noMemory(ctxt, "recording the document URL");
    }
}

void xmlSAX2EndDocument(void *ctx) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr) return;
    tessel::parser::sax2::forgetText(ctxt);
    xmlDocPtr doc = ctxt->myDoc;
    if (doc == nullptr) return;
    // The declared encoding may only be known once the declaration was read.
    if (doc->encoding == nullptr) {
        const xmlChar *enc = ctxt->encoding;
        // With a forced encoding, settleEncoding does not copy the declared name to the context
        // but still records it on the input, where this fallback finds it.
        if (enc == nullptr && ctxt->input != nullptr) enc = ctxt->input->encoding;
        if (enc != nullptr) doc->encoding = xmlStrdup(enc);
    }
    // Copied again because a document that existed before the start event did not receive the
    // options there.
    doc->parseFlags = ctxt->options;
    // Read at the end of the parse, so that errors reported along the way count. The bit is only
    // ever added here, not cleared.
    if (ctxt->wellFormed) doc->properties |= XML_DOC_WELLFORMED;
}

void xmlSAX2InternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                           const xmlChar *SystemID) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) return;
    xmlDocPtr doc = ctxt->myDoc;
    xmlDtdPtr old = xmlGetIntSubset(doc);
    if (old != nullptr) {
        // An HTML document keeps its first document type; for XML the newer one replaces it.
        if (ctxt->html) return;
        // Unlinking comes before freeing so that the tree keeps no link to the freed node, and the
        // pointer is cleared before a new subset is created.
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(old));
        xmlFreeDtd(old);
        doc->intSubset = nullptr;
    }
    doc->intSubset = xmlCreateIntSubset(doc, name, ExternalID, SystemID);
    if (doc->intSubset == nullptr) noMemory(ctxt, "creating the document type");
}

void xmlSAX2ExternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                           const xmlChar *SystemID) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr) return;
    if (ExternalID == nullptr && SystemID == nullptr) return;
    // Only a subset that will be read needs a node to receive its declarations;
    // the parser does the reading.
    if (!(ctxt->validate || ctxt->loadsubset != 0)) return;
    xmlDocPtr doc = ctxt->myDoc;
    if (doc->extSubset != nullptr) return;
    xmlDtdPtr dtd = xmlNewDtd(doc, name, ExternalID, SystemID);
    if (dtd == nullptr) {
        noMemory(ctxt, "creating the external subset");
        return;
    }
    doc->extSubset = dtd;
}

xmlEntityPtr xmlSAX2GetEntity(void *ctx, const xmlChar *name) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || name == nullptr) return nullptr;
    // Predefined names such as "lt" are answered directly only outside the DTD. While inSubset is
    // 1 or 2 the lookup goes to the document's own declarations.
    if (ctxt->inSubset == 0) {
        xmlEntityPtr pre = xmlGetPredefinedEntity(name);
        if (pre != nullptr) return pre;
    }
    xmlDocPtr doc = ctxt->myDoc;
    if (doc == nullptr) return nullptr;
    // Past this line the flag is known to be 1, which is why the code below can restore it with a
    // constant instead of a saved value.
    if (doc->standalone != 1) return xmlGetDocEntity(doc, name);
    // A standalone document may not rely on declarations of the external
    // subset, except from inside that subset itself.
    if (ctxt->inSubset == 2) {
        // The flag is lowered only for the lookup, so that external declarations are visible, and
        // must be raised again before returning.
        doc->standalone = 0;
        xmlEntityPtr ent = xmlGetDocEntity(doc, name);
        doc->standalone = 1;
        return ent;
    }
    xmlEntityPtr ent = xmlGetDocEntity(doc, name);
    if (ent == nullptr) {
        // A second lookup with the flag lowered tells an undeclared name from one declared only
        // externally. An undeclared name yields null without a report here; an external one is
        // reported as fatal, yet the entity is still returned.
        doc->standalone = 0;
        ent = xmlGetDocEntity(doc, name);
        doc->standalone = 1;
        if (ent != nullptr) {
            builderError(ctxt, XML_FROM_PARSER, XML_ERR_NOT_STANDALONE, XML_ERR_FATAL,
                         "Entity(%s) document marked standalone but requires external subset",
                         name);
        }
    }
    return ent;
}

xmlEntityPtr xmlSAX2GetParameterEntity(void *ctx, const xmlChar *name) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr || name == nullptr) return nullptr;
    return xmlGetParameterEntity(ctxt->myDoc, name);
}

xmlParserInputPtr xmlSAX2ResolveEntity(void *ctx, const xmlChar *publicId,
                                       const xmlChar *systemId) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr) return nullptr;
    const xmlChar *base = nullptr;
    // Relative identifiers resolve against the input being read, so "a.ent" named in "dir/doc.xml"
    // becomes "dir/a.ent". The context's directory serves when the input has no filename.
    if (ctxt->input != nullptr && ctxt->input->filename != nullptr)
        base = reinterpret_cast<const xmlChar *>(ctxt->input->filename);
    else
        base = reinterpret_cast<const xmlChar *>(ctxt->directory);
    xmlChar *uri = nullptr;
    if (systemId != nullptr) {
        uri = xmlBuildURI(systemId, base);
        // An identifier that does not parse as a URI reference is handed on as written.
        if (uri == nullptr) uri = xmlStrdup(systemId);
        if (uri == nullptr) {
            noMemory(ctxt, "resolving an entity");
            return nullptr;
        }
    }
    xmlParserInputPtr in = xmlLoadExternalEntity(reinterpret_cast<const char *>(uri),
                                                 reinterpret_cast<const char *>(publicId), ctxt);
    // The built URI belongs to this function and is released whether or not loading succeeded; the
    // input goes to the caller.
    xmlFree(uri);
    return in;
}

int xmlSAXVersion(xmlSAXHandler *hdlr, int version) {
    if (hdlr == nullptr) return -1;
    // Rejected before any assignment, so a bad version leaves the caller's table untouched.
    if (version != 1 && version != 2) return -1;
    if (version == 2) {
        hdlr->startElementNs = xmlSAX2StartElementNs;
        hdlr->endElementNs = xmlSAX2EndElementNs;
        hdlr->serror = nullptr;
        hdlr->initialized = XML_SAX2_MAGIC;
    } else {
        // Version 1 clears the namespace-aware handlers, leaving only the plain element pair,
        // which both versions install below.
        hdlr->startElementNs = nullptr;
        hdlr->endElementNs = nullptr;
        hdlr->serror = nullptr;
        hdlr->initialized = 1;
    }
    hdlr->startElement = xmlSAX2StartElement;
    hdlr->endElement = xmlSAX2EndElement;
    hdlr->internalSubset = xmlSAX2InternalSubset;
    hdlr->externalSubset = xmlSAX2ExternalSubset;
    hdlr->isStandalone = xmlSAX2IsStandalone;
    hdlr->hasInternalSubset = xmlSAX2HasInternalSubset;
    hdlr->hasExternalSubset = xmlSAX2HasExternalSubset;
    hdlr->resolveEntity = xmlSAX2ResolveEntity;
    hdlr->getEntity = xmlSAX2GetEntity;
    hdlr->getParameterEntity = xmlSAX2GetParameterEntity;
    hdlr->entityDecl = xmlSAX2EntityDecl;
    hdlr->attributeDecl = xmlSAX2AttributeDecl;
    hdlr->elementDecl = xmlSAX2ElementDecl;
    hdlr->notationDecl = xmlSAX2NotationDecl;
    hdlr->unparsedEntityDecl = xmlSAX2UnparsedEntityDecl;
    hdlr->setDocumentLocator = xmlSAX2SetDocumentLocator;
    hdlr->startDocument = xmlSAX2StartDocument;
    hdlr->endDocument = xmlSAX2EndDocument;
    hdlr->reference = xmlSAX2Reference;
    hdlr->characters = xmlSAX2Characters;
    hdlr->cdataBlock = xmlSAX2CDataBlock;
    // Blank text is kept by default; dropping it is an option of the parser.
    hdlr->ignorableWhitespace = xmlSAX2Characters;
    hdlr->processingInstruction = xmlSAX2ProcessingInstruction;
    hdlr->comment = xmlSAX2Comment;
    hdlr->warning = xmlParserWarning;
    hdlr->error = xmlParserError;
    hdlr->fatalError = xmlParserError;
    return 0;
}

int xmlSAX2InitDefaultSAXHandler(xmlSAXHandler *hdlr, int warning) {
    if (hdlr == nullptr) return -1;
    int version = xmlGetSAXDefaultVersion();
    // Any default other than 1 selects version 2, so xmlSAXVersion is never handed a version it
    // rejects.
    if (xmlSAXVersion(hdlr, version == 1 ? 1 : 2) != 0) return -1;
    // Must follow xmlSAXVersion, which installs the warning handler each time.
    if (warning == 0) hdlr->warning = nullptr;
    return 0;
}

}  // extern "C"
