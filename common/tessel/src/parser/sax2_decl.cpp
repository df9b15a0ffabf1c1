// The tree builder's DTD handlers: entity, attribute-list, element and notation declarations.
#include <tessel/sax2.h>

#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include "parser/state.h"

namespace tessel::parser::sax2 {
xmlParserCtxtPtr contextOf(void *ctx);
void builderError(xmlParserCtxtPtr ctxt, int domain, int code, xmlErrorLevel level, const char *fmt,
                  const xmlChar *str);
void noMemory(xmlParserCtxtPtr ctxt, const char *what);
}  // namespace tessel::parser::sax2

namespace {

using tessel::parser::sax2::builderError;
using tessel::parser::sax2::contextOf;

// The subset that declarations now being read belong to, or null outside one.
xmlDtdPtr currentSubset(xmlParserCtxtPtr ctxt) {
    if (ctxt->myDoc == nullptr) return nullptr;
    if (ctxt->inSubset == 1) return ctxt->myDoc->intSubset;
    if (ctxt->inSubset == 2) return ctxt->myDoc->extSubset;
    return nullptr;
}

// Redefinitions and similar findings of the declaration tables are validity
// matters: only a validating parse hears about them.
xmlValidCtxtPtr validityContext(xmlParserCtxtPtr ctxt) {
    return ctxt->validate ? &ctxt->vctxt : nullptr;
}

void noteValidity(xmlParserCtxtPtr ctxt) {
    if (ctxt->validate && ctxt->vctxt.valid == 0) ctxt->valid = 0;
}

// An entity's system identifier is relative to the entity that declares it,
// which may be an external subset or parameter entity elsewhere.
void resolveEntityURI(xmlParserCtxtPtr ctxt, xmlEntityPtr ent, const xmlChar *systemId) {
    if (ent == nullptr || systemId == nullptr) return;
    const xmlChar *base = nullptr;
    if (ctxt->input != nullptr && ctxt->input->filename != nullptr)
        base = reinterpret_cast<const xmlChar *>(ctxt->input->filename);
    else if (ctxt->directory != nullptr)
        base = reinterpret_cast<const xmlChar *>(ctxt->directory);
    if (base == nullptr) return;
    xmlChar *uri = xmlBuildURI(systemId, base);
    if (uri == nullptr) return;
    if (xmlStrEqual(uri, ent->URI)) {
        xmlFree(uri);
        return;
    }
    if (ent->URI != nullptr) {
        xmlDictPtr dict = ctxt->myDoc != nullptr ? ctxt->myDoc->dict : nullptr;
        if (dict == nullptr || xmlDictOwns(dict, ent->URI) != 1)
            xmlFree(const_cast<xmlChar *>(ent->URI));
    }
    ent->URI = uri;
}

// Whether elem's attribute local:prefix already has a declaration that binds
// in dtd: its own, or the internal subset's when dtd is the external one.
bool attributeDeclared(xmlDocPtr doc, xmlDtdPtr dtd, const xmlChar *elem, const xmlChar *local,
                       const xmlChar *prefix) {
    if (xmlGetDtdQAttrDesc(dtd, elem, local, prefix) != nullptr) return true;
    return doc != nullptr && doc->extSubset == dtd && doc->intSubset != nullptr &&
           xmlGetDtdQAttrDesc(doc->intSubset, elem, local, prefix) != nullptr;
}

xmlEntityPtr addEntity(xmlParserCtxtPtr ctxt, const xmlChar *name, int type,
                       const xmlChar *publicId, const xmlChar *systemId, const xmlChar *content) {
    xmlEntityPtr ent = nullptr;
    if (ctxt->inSubset == 1) {
        ent = xmlAddDocEntity(ctxt->myDoc, name, type, publicId, systemId, content);
    } else if (ctxt->inSubset == 2) {
        ent = xmlAddDtdEntity(ctxt->myDoc, name, type, publicId, systemId, content);
    } else {
        builderError(ctxt, XML_FROM_PARSER, XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL,
                     "Entity declaration of %s outside a document type declaration", name);
        return nullptr;
    }
    // A null result is a redefinition, which XML resolves in favour of the
    // first declaration, or memory that ran out: then the entity would be
    // missing later and its references blamed on the document.
    if (ent == nullptr) {
        bool parameter = type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
        xmlEntityPtr first = parameter ? xmlGetParameterEntity(ctxt->myDoc, name)
                                       : xmlGetDocEntity(ctxt->myDoc, name);
        if (first == nullptr) tessel::parser::sax2::noMemory(ctxt, "declaring an entity");
        return nullptr;
    }
    resolveEntityURI(ctxt, ent, systemId);
    return ent;
}

}  // namespace

extern "C" {

void xmlSAX2EntityDecl(void *ctx, const xmlChar *name, int type, const xmlChar *publicId,
                       const xmlChar *systemId, xmlChar *content) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr || name == nullptr) return;
    addEntity(ctxt, name, type, publicId, systemId, content);
}

void xmlSAX2UnparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                               const xmlChar *systemId, const xmlChar *notationName) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ctxt->myDoc == nullptr || name == nullptr) return;
    // An unparsed entity keeps its notation name where others keep their text.
    addEntity(ctxt, name, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, publicId, systemId, notationName);
}

void xmlSAX2AttributeDecl(void *ctx, const xmlChar *elem, const xmlChar *fullname, int type,
                          int def, const xmlChar *defaultValue, xmlEnumerationPtr tree) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || elem == nullptr || fullname == nullptr) {
        xmlFreeEnumeration(tree);
        return;
    }
    xmlDtdPtr dtd = currentSubset(ctxt);
    if (dtd == nullptr) {
        xmlFreeEnumeration(tree);
        return;
    }
    // Split without allocating the local part, so that a null can only mean
    // the prefix could not be copied.
    int plen = 0;
    const xmlChar *local = xmlSplitQName3(fullname, &plen);
    xmlChar *prefix = nullptr;
    if (local == nullptr) {
        local = fullname;
    } else if ((prefix = xmlStrndup(fullname, plen)) == nullptr) {
        xmlFreeEnumeration(tree);
        tessel::parser::sax2::noMemory(ctxt, "declaring an attribute");
        return;
    }
    // The table takes the enumeration over in every case.
    tessel::parser::Parser *ps = tessel::parser::parserOf(ctxt);
    xmlAttributePtr decl = tessel::tree::addAttributeDecl(
        validityContext(ctxt), dtd, elem, local, prefix, static_cast<xmlAttributeType>(type),
        static_cast<xmlAttributeDefault>(def), defaultValue, tree,
        ps != nullptr ? &ps->attrTails : nullptr);
    // A null result is an earlier declaration of the same attribute, which
    // binds, or memory that ran out: going on without the declaration would
    // blame its absence on the document later.
    if (decl == nullptr && !attributeDeclared(ctxt->myDoc, dtd, elem, local, prefix))
        tessel::parser::sax2::noMemory(ctxt, "declaring an attribute");
    noteValidity(ctxt);
    xmlFree(prefix);
}

void xmlSAX2ElementDecl(void *ctx, const xmlChar *name, int type, xmlElementContentPtr content) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || name == nullptr) return;
    xmlDtdPtr dtd = currentSubset(ctxt);
    if (dtd == nullptr) return;
    xmlElementPtr decl = xmlAddElementDecl(validityContext(ctxt), dtd, name,
                                           static_cast<xmlElementTypeVal>(type), content);
    if (decl == nullptr) {
        // Null is a redefinition, which keeps the first declaration, or
        // memory that ran out: then the element would later seem undeclared.
        xmlElementPtr first = xmlGetDtdElementDesc(dtd, name);
        if (first == nullptr || first->etype == XML_ELEMENT_TYPE_UNDEFINED) {
            tessel::parser::sax2::noMemory(ctxt, "declaring an element");
            return;
        }
        if (ctxt->validate) ctxt->valid = 0;
    }
    noteValidity(ctxt);
}

void xmlSAX2NotationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                         const xmlChar *systemId) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || name == nullptr) return;
    xmlDtdPtr dtd = currentSubset(ctxt);
    if (dtd == nullptr) return;
    xmlNotationPtr decl = xmlAddNotationDecl(validityContext(ctxt), dtd, name, publicId, systemId);
    // Null is a redefinition, which keeps the first, or memory that ran out.
    if (decl == nullptr && (publicId != nullptr || systemId != nullptr) &&
        xmlGetDtdNotationDesc(dtd, name) == nullptr) {
        tessel::parser::sax2::noMemory(ctxt, "declaring a notation");
        return;
    }
    noteValidity(ctxt);
}

}  // extern "C"
