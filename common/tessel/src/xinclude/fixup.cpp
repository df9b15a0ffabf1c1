// Fix-ups of included content: xml:base and xml:lang on top-level copies,
// and the entity declarations the copies may refer to.
#include <tessel/entities.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <new>

#include "xinclude/internal.h"

namespace tessel::xinclude {

namespace {

using core::Owned;
using core::xc;

const xmlChar kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// The node's base URI; null when it has none. A null answer from the tree
// where a base exists means memory ran out.
xmlChar *baseOf(xmlNodePtr node) {
    if (node == nullptr) return nullptr;
    xmlDocPtr doc = node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE
                        ? reinterpret_cast<xmlDocPtr>(node)
                        : node->doc;
    xmlChar *base = doc == reinterpret_cast<xmlDocPtr>(node)
                        ? (doc->URL != nullptr ? xmlStrdup(doc->URL) : nullptr)
                        : xmlNodeGetBase(doc, node);
    if (base == nullptr && doc != nullptr && doc->URL != nullptr) throw std::bad_alloc();
    return base;
}

// The xml:lang in scope, read in place; null when none is.
const xmlChar *langOf(xmlNodePtr node) {
    for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
        xmlAttrPtr a = xmlHasNsProp(node, xc("lang"), kXmlNamespace);
        if (a == nullptr) continue;
        xmlNodePtr t = a->children;
        if (t == nullptr) return xc("");
        if (t->next == nullptr && t->type == XML_TEXT_NODE)
            return t->content != nullptr ? t->content : xc("");
        return nullptr;  // a value made of entity references: not met in practice
    }
    return nullptr;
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
    const xmlChar *srcLang = langOf(src);
    const xmlChar *parentLang = langOf(includeParent);
    // An empty xml:lang says "no language", the same as none at all.
    if (srcLang != nullptr && srcLang[0] == 0) srcLang = nullptr;
    if (parentLang != nullptr && parentLang[0] == 0) parentLang = nullptr;
    if (!sameText(srcLang, parentLang)) {
        core::XString lang(srcLang != nullptr ? srcLang : xc(""));
        if (!setXmlAttr(copy, "lang", lang.c_str())) return false;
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
