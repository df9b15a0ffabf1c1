// tessel xpath: the XPath view of the tree (which nodes exist, their parents, string-values) and
// document order.
#include <tessel/xmlmemory.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "nodes.h"

namespace tessel::xpath {

bool isNamespaceNode(const xmlNode *n) noexcept {
    return n != nullptr && n->type == XML_NAMESPACE_DECL;
}

void freeNamespaceNode(xmlNodePtr n) noexcept {
    auto *ns = reinterpret_cast<xmlNsPtr>(n);
    xmlFree(const_cast<xmlChar *>(ns->href));
    xmlFree(const_cast<xmlChar *>(ns->prefix));
    xmlFree(ns);
}

xmlNodePtr copyNamespaceNode(const xmlNs *src, xmlNodePtr element) noexcept {
    auto *ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
    if (ns == nullptr) return nullptr;
    *ns = xmlNs{};
    ns->type = XML_NAMESPACE_DECL;
    ns->href = xmlStrdup(src->href != nullptr ? src->href : BAD_CAST "");
    ns->prefix = src->prefix != nullptr ? xmlStrdup(src->prefix) : nullptr;
    ns->next = reinterpret_cast<xmlNsPtr>(element);
    ns->context = element != nullptr ? element->doc : nullptr;
    if (ns->href == nullptr || (src->prefix != nullptr && ns->prefix == nullptr)) {
        freeNamespaceNode(reinterpret_cast<xmlNodePtr>(ns));
        return nullptr;
    }
    return reinterpret_cast<xmlNodePtr>(ns);
}

// Text reached through entity references belongs to the string-value too;
// a stack of the references entered stands in for recursion.
void appendStringValue(xmlNodePtr node, XString &out) {
    switch (node->type) {
        case XML_NAMESPACE_DECL: {
            const xmlChar *h = reinterpret_cast<xmlNsPtr>(node)->href;
            if (h != nullptr) out.append(h);
            return;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            if (node->content != nullptr) out.append(node->content);
            return;
        case XML_ATTRIBUTE_NODE:
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            break;
        default:
            return;
    }
    Vector<xmlNodePtr> resume;
    xmlNodePtr cur = node->children;
    for (;;) {
        while (cur == nullptr) {
            if (resume.empty()) return;
            cur = resume.back()->next;
            resume.pop_back();
        }
        switch (cur->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (cur->content != nullptr) out.append(cur->content);
                break;
            case XML_ENTITY_REF_NODE: {
                xmlNodePtr ent = cur->children;
                if (ent != nullptr && ent->children != nullptr && resume.size() < 64) {
                    resume.push_back(cur);
                    cur = ent->children;
                    continue;
                }
                break;
            }
            case XML_ELEMENT_NODE:
                if (cur->children != nullptr) {
                    cur = cur->children;
                    continue;
                }
                break;
            default:
                break;
        }
        // Move to the next node, climbing out of finished elements.
        while (cur != nullptr && cur->next == nullptr) {
            xmlNodePtr p = cur->parent;
            if (p == nullptr || p == node || p->type == XML_ENTITY_DECL) {
                cur = nullptr;
                break;
            }
            cur = p;
        }
        if (cur != nullptr) cur = cur->next;
    }
}

namespace {

// Depth of a node in the XPath tree (the root is 0).
std::size_t depthOf(xmlNodePtr n) noexcept {
    std::size_t d = 0;
    for (xmlNodePtr p = parentOf(n); p != nullptr; p = parentOf(p)) d++;
    return d;
}

int rankAmongAttrsAndNs(xmlNodePtr n) noexcept {
    if (n->type == XML_NAMESPACE_DECL) return 1;
    if (n->type == XML_ATTRIBUTE_NODE) return 2;
    return 3;
}

// Two distinct children-level nodes with the same parent.
int compareSiblings(xmlNodePtr a, xmlNodePtr b) noexcept {
    int ra = rankAmongAttrsAndNs(a), rb = rankAmongAttrsAndNs(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 1) {
        auto *na = reinterpret_cast<xmlNsPtr>(a);
        auto *nb = reinterpret_cast<xmlNsPtr>(b);
        int c = xmlStrcmp(na->prefix, nb->prefix);
        if (c != 0) return c < 0 ? -1 : 1;
        return a < b ? -1 : 1;
    }
    if (ra == 2) {
        for (xmlAttrPtr p = reinterpret_cast<xmlAttrPtr>(a)->next; p != nullptr; p = p->next)
            if (reinterpret_cast<xmlNodePtr>(p) == b) return -1;
        return 1;
    }
    // Walk both ways at once so the cost is the distance between them.
    xmlNodePtr fa = a, fb = a;
    for (;;) {
        if (fa != nullptr) fa = fa->next;
        if (fb != nullptr) fb = fb->prev;
        if (fa == b) return -1;
        if (fb == b) return 1;
        if (fa == nullptr && fb == nullptr) return a < b ? -1 : 1;
    }
}

}  // namespace

int compareNodes(xmlNodePtr a, xmlNodePtr b) noexcept {
    if (a == b) return 0;
    std::size_t da = depthOf(a), db = depthOf(b);
    xmlNodePtr pa = a, pb = b;
    while (da > db) {
        pa = parentOf(pa);
        da--;
    }
    while (db > da) {
        pb = parentOf(pb);
        db--;
    }
    if (pa == pb) return pa == a ? -1 : 1;  // one is an ancestor of the other
    for (;;) {
        xmlNodePtr qa = parentOf(pa), qb = parentOf(pb);
        if (qa == qb) {
            if (qa == nullptr) return pa < pb ? -1 : 1;  // different trees
            return compareSiblings(pa, pb);
        }
        pa = qa;
        pb = qb;
    }
}

namespace {

template <class K, class V>
using Map = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>,
                               core::Allocator<std::pair<const K, V>>>;

// The lowest node that is an ancestor-or-self of every member, or null.
xmlNodePtr commonAncestor(const Vector<xmlNodePtr> &nodes) {
    Vector<xmlNodePtr> chain;  // from the first node up to its root
    for (xmlNodePtr p = nodes[0]; p != nullptr; p = parentOf(p)) chain.push_back(p);
    Map<xmlNodePtr, std::size_t> where;
    for (std::size_t i = 0; i < chain.size(); i++) where.emplace(chain[i], i);
    std::size_t lowest = 0;
    for (xmlNodePtr n : nodes) {
        xmlNodePtr p = n;
        while (p != nullptr) {
            auto it = where.find(p);
            if (it != where.end()) {
                lowest = std::max(lowest, it->second);
                break;
            }
            p = parentOf(p);
        }
        if (p == nullptr) return nullptr;
    }
    return chain[lowest];
}

}  // namespace

// Small sets are sorted by comparison; larger ones by one walk of the
// subtree that holds them all, so the cost is that subtree, not a full
// comparison per pair.
void sortNodes(Vector<xmlNodePtr> &nodes) {
    if (nodes.size() < 2) return;
    if (nodes.size() <= 16) {
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](xmlNodePtr a, xmlNodePtr b) { return compareNodes(a, b) < 0; });
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        return;
    }
    xmlNodePtr top = commonAncestor(nodes);
    if (top != nullptr && (top->type == XML_ATTRIBUTE_NODE || top->type == XML_NAMESPACE_DECL))
        top = parentOf(top);
    if (top == nullptr) {
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](xmlNodePtr a, xmlNodePtr b) { return compareNodes(a, b) < 0; });
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        return;
    }
    // Members by the tree node they hang from (attributes and namespace
    // nodes hang from their element).
    Map<xmlNodePtr, bool> members;
    Map<xmlNodePtr, Vector<xmlNodePtr>> extras;
    for (xmlNodePtr n : nodes) {
        if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL) {
            auto &v = extras[parentOf(n)];
            if (std::find(v.begin(), v.end(), n) == v.end()) v.push_back(n);
        } else {
            members.emplace(n, true);
        }
    }
    Vector<xmlNodePtr> out;
    out.reserve(members.size() + extras.size());
    for (xmlNodePtr cur = top; cur != nullptr; cur = nextInSubtree(cur, top)) {
        if (members.count(cur) != 0) out.push_back(cur);
        if (cur->type == XML_ELEMENT_NODE && !extras.empty()) {
            auto it = extras.find(cur);
            if (it != extras.end()) {
                auto &v = it->second;
                std::stable_sort(v.begin(), v.end(), [](xmlNodePtr a, xmlNodePtr b) {
                    return compareSiblings(a, b) < 0;
                });
                out.insert(out.end(), v.begin(), v.end());
            }
        }
    }
    nodes.swap(out);
}

}  // namespace tessel::xpath
