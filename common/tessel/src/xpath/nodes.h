// tessel xpath: navigation of the tree as XPath sees it (only elements, text, comments and PIs are
// children).
#ifndef TESSEL_XPATH_NODES_H
#define TESSEL_XPATH_NODES_H

#include "internal.h"

namespace tessel::xpath {

inline bool isDocument(const xmlNode *n) noexcept {
    return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}
// The parent in the XPath data model: an attribute's or namespace node's
// element, null above the root.
inline xmlNodePtr parentOf(xmlNodePtr n) noexcept {
    if (n == nullptr) return nullptr;
    switch (n->type) {
        case XML_NAMESPACE_DECL:
            return reinterpret_cast<xmlNodePtr>(reinterpret_cast<xmlNsPtr>(n)->next);
        case XML_ATTRIBUTE_NODE:
            return reinterpret_cast<xmlAttrPtr>(n)->parent;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return nullptr;
        default: {
            xmlNodePtr p = n->parent;
            if (p == nullptr) return nullptr;
            if (p->type == XML_ELEMENT_NODE || isDocument(p) || p->type == XML_DOCUMENT_FRAG_NODE)
                return p;
            return nullptr;
        }
    }
}

// True for the node kinds that are children in the XPath data model; the
// children and siblings below skip the others.
inline bool isTreeChild(const xmlNode *n) noexcept {
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            return true;
        default:
            return false;
    }
}

inline xmlNodePtr firstChild(xmlNodePtr n) noexcept {
    if (n->type != XML_ELEMENT_NODE && !isDocument(n) && n->type != XML_DOCUMENT_FRAG_NODE)
        return nullptr;
    xmlNodePtr c = n->children;
    while (c != nullptr && !isTreeChild(c)) c = c->next;
    return c;
}

inline xmlNodePtr lastChild(xmlNodePtr n) noexcept {
    if (n->type != XML_ELEMENT_NODE && !isDocument(n) && n->type != XML_DOCUMENT_FRAG_NODE)
        return nullptr;
    xmlNodePtr c = n->last;
    while (c != nullptr && !isTreeChild(c)) c = c->prev;
    return c;
}

inline xmlNodePtr nextSibling(xmlNodePtr n) noexcept {
    if (!isTreeChild(n)) return nullptr;
    xmlNodePtr c = n->next;
    while (c != nullptr && !isTreeChild(c)) c = c->next;
    return c;
}

inline xmlNodePtr prevSibling(xmlNodePtr n) noexcept {
    if (!isTreeChild(n)) return nullptr;
    xmlNodePtr c = n->prev;
    while (c != nullptr && !isTreeChild(c)) c = c->prev;
    return c;
}

// The node after cur in document order within top's subtree, or null.
inline xmlNodePtr nextInSubtree(xmlNodePtr cur, xmlNodePtr top) noexcept {
    if (xmlNodePtr c = firstChild(cur)) return c;
    while (cur != nullptr && cur != top) {
        if (xmlNodePtr s = nextSibling(cur)) return s;
        cur = parentOf(cur);
    }
    return nullptr;
}

}  // namespace tessel::xpath

#endif
