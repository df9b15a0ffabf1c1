// The xpointer attribute: the nodes a pointer identifies, through the
// XPointer evaluator, with the rules XInclude adds on top of it.
#include <tessel/error.h>
#include <tessel/xpointer.h>

#include <cstring>
#include <new>

#include "xinclude/internal.h"

namespace tessel::xinclude {

namespace {

using core::cc;

// Walked without recursion: the document may be deep.
bool hasEntityReferences(xmlDocPtr doc) {
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr cur = doc->children;
    while (cur != nullptr) {
        if (cur->type == XML_ENTITY_REF_NODE) return true;
        if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        cur = nextOutside(cur, top);
    }
    return false;
}

bool usesXPath(const xmlChar *pointer) {
    return std::strstr(cc(pointer), "xpointer(") != nullptr ||
           std::strstr(cc(pointer), "xpath1(") != nullptr;
}

}  // namespace

Fetch locate(xmlNodePtr inc, xmlDocPtr doc, const xmlChar *pointer,
             core::Vector<xmlNodePtr> *out) {
    out->clear();
    if (usesXPath(pointer) && hasEntityReferences(doc)) {
        report(inc, XML_XINCLUDE_XPTR_FAILED, XML_ERR_ERROR,
               "XPointer \"%s\": the xpointer() scheme cannot be used on a document holding "
               "unexpanded entity references",
               cc(pointer));
        return Fetch::FatalError;
    }
    xmlXPathContextPtr ctxt = xmlXPtrNewContext(doc, nullptr, inc);
    if (ctxt == nullptr) throw std::bad_alloc();
    xmlResetLastError();
    xmlXPathObjectPtr res = xmlXPtrEval(pointer, ctxt);
    xmlXPathFreeContext(ctxt);
    if (res == nullptr) {
        xmlErrorPtr last = xmlGetLastError();
        if (last != nullptr && last->code == XML_ERR_NO_MEMORY) throw std::bad_alloc();
        // A malformed pointer identifies nothing: a resource error, which
        // a fallback may answer.
        report(inc, XML_XINCLUDE_XPTR_FAILED, XML_ERR_ERROR, "XPointer \"%s\" is malformed",
               cc(pointer));
        return Fetch::ResourceError;
    }
    xmlNodeSetPtr set = res->type == XPATH_NODESET ? res->nodesetval : nullptr;
    if (set == nullptr || set->nodeNr <= 0) {
        xmlXPathFreeObject(res);
        report(inc, XML_XINCLUDE_XPTR_FAILED, XML_ERR_WARNING, "XPointer \"%s\" selects nothing",
               cc(pointer));
        return Fetch::ResourceError;
    }
    for (int i = 0; i < set->nodeNr; ++i) {
        // Namespace nodes of a result are the result's own copies: they
        // cannot be included, and they go when the result is freed.
        if (set->nodeTab[i]->type == XML_NAMESPACE_DECL) {
            xmlXPathFreeObject(res);
            report(inc, XML_XINCLUDE_XPTR_RESULT, XML_ERR_ERROR,
                   "XPointer \"%s\" selects a namespace node, which cannot be included",
                   cc(pointer));
            return Fetch::FatalError;
        }
    }
    try {
        for (int i = 0; i < set->nodeNr; ++i) out->push_back(set->nodeTab[i]);
    } catch (...) {
        xmlXPathFreeObject(res);
        throw;
    }
    xmlXPathFreeObject(res);
    return Fetch::Ok;
}

}  // namespace tessel::xinclude
