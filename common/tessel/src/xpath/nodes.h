// tessel xpath: navigation of the tree as XPath sees it (only elements, text, comments and PIs are
// children).
#ifndef TESSEL_XPATH_NODES_H
#define TESSEL_XPATH_NODES_H

#include "internal.h"

namespace tessel::xpath {

inline bool isDocument(const xmlNode *n) noexcept {
    return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}
// True for the node kinds that are children in the XPath data model.
bool isTreeChild(const xmlNode *n) noexcept;
// Children and siblings in the XPath data model, or null.
xmlNodePtr firstChild(xmlNodePtr n) noexcept;
xmlNodePtr lastChild(xmlNodePtr n) noexcept;
xmlNodePtr nextSibling(xmlNodePtr n) noexcept;
xmlNodePtr prevSibling(xmlNodePtr n) noexcept;
// The node after cur in document order within top's subtree, or null.
xmlNodePtr nextInSubtree(xmlNodePtr cur, xmlNodePtr top) noexcept;

}  // namespace tessel::xpath

#endif
