// Fix-ups of included content: xml:base and xml:lang on top-level copies,
// and the entity declarations the copies may refer to.
#include <tessel/entities.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include <cstring>

#include "xinclude/internal.h"

namespace tessel::xinclude {

namespace {

using core::Owned;
using core::xc;

const xmlChar kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

xmlChar *baseOf(xmlNodePtr node) {
    if (node == nullptr) return nullptr;
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
        auto *d = reinterpret_cast<xmlDocPtr>(node);
        return d->URL != nullptr ? xmlStrdup(d->URL) : nullptr;
    }
    return xmlNodeGetBase(node->doc, node);
}

bool setXmlAttr(xmlNodePtr node, const char *name, const xmlChar *value) {
    xmlNsPtr ns = xmlSearchNsByHref(node->doc, node, kXmlNamespace);
    if (ns == nullptr) return false;
    return xmlSetNsProp(node, ns, xc(name), value) != nullptr;
}

bool sameText(const xmlChar *a, const xmlChar *b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(core::cc(a), core::cc(b)) == 0;
}

}  // namespace

bool fixupCopy(xmlNodePtr copy, xmlNodePtr src, xmlNodePtr includeParent, bool noBase) {
    if (!noBase) {
        Owned<xmlChar> srcBase(baseOf(src));
        Owned<xmlChar> parentBase(baseOf(includeParent));
        if (srcBase != nullptr && !sameText(srcBase.get(), parentBase.get())) {
            // Relative to the include's base, so a moved result still
            // points where the source did.
            Owned<xmlChar> rel(parentBase != nullptr
                                   ? xmlBuildRelativeURI(srcBase.get(), parentBase.get())
                                   : xmlStrdup(srcBase.get()));
            if (rel == nullptr) return false;
            if (!setXmlAttr(copy, "base", rel.get())) return false;
        }
    }
    Owned<xmlChar> srcLang(xmlNodeGetLang(src));
    Owned<xmlChar> parentLang(
        includeParent != nullptr && includeParent->type == XML_ELEMENT_NODE
            ? xmlNodeGetLang(includeParent)
            : nullptr);
    // An empty xml:lang says "no language", the same as none at all.
    if (srcLang != nullptr && srcLang.get()[0] == 0) srcLang.reset();
    if (parentLang != nullptr && parentLang.get()[0] == 0) parentLang.reset();
    if (!sameText(srcLang.get(), parentLang.get())) {
        if (!setXmlAttr(copy, "lang", srcLang != nullptr ? srcLang.get() : xc(""))) return false;
    }
    return true;
}

bool mergeDeclarations(xmlNodePtr inc, xmlDocPtr doc, xmlDocPtr from) {
    xmlDtdPtr dtd = from->intSubset;
    if (dtd == nullptr || doc == from) return true;
    for (xmlNodePtr n = dtd->children; n != nullptr; n = n->next) {
        if (n->type != XML_ENTITY_DECL) continue;
        auto *ent = reinterpret_cast<xmlEntityPtr>(n);
        xmlEntityPtr have = xmlGetDocEntity(doc, ent->name);
        if (have != nullptr) {
            if (ent->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) continue;
            if (have->etype != ent->etype || !sameText(have->SystemID, ent->SystemID) ||
                !sameText(have->ExternalID, ent->ExternalID) ||
                !sameText(have->content, ent->content)) {
                report(inc, XML_XINCLUDE_ENTITY_DEF_MISMATCH, XML_ERR_ERROR,
                       "the included unparsed entity \"%s\" conflicts with the declaration "
                       "of the including document",
                       core::cc(ent->name));
                return false;
            }
            continue;
        }
        if (doc->intSubset == nullptr) {
            xmlNodePtr root = xmlDocGetRootElement(doc);
            if (xmlCreateIntSubset(doc, root != nullptr ? root->name : xc("doc"), nullptr,
                                   nullptr) == nullptr) {
                reportNoMemory(inc);
                return false;
            }
        }
        if (xmlAddDocEntity(doc, ent->name, ent->etype, ent->ExternalID, ent->SystemID,
                            ent->content) == nullptr) {
            reportNoMemory(inc);
            return false;
        }
    }
    return true;
}

}  // namespace tessel::xinclude
