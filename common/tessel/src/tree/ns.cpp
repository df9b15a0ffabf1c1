// Namespace declarations: creation, lookup by prefix and by name, in-scope lists and
// reconciliation.
#include "tree/internal.h"

#include <tessel/xmlmemory.h>

#include "core/alloc.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace tessel::tree {
namespace {

// The xml namespace handed out for nodes that belong to no document. It is
// never freed, so a node may keep pointing at it after joining a document.
xmlNs staticXmlNs = {nullptr, XML_NAMESPACE_DECL, XML_XML_NAMESPACE, BAD_CAST "xml", nullptr,
                     nullptr};

bool isXmlPrefix(const xmlChar *prefix) noexcept {
    return prefix != nullptr && xmlStrEqual(prefix, BAD_CAST "xml");
}

}  // namespace

// Compares addresses, not contents: a document's own xml namespace has the same prefix and name
// but is not the static one.
bool isStaticNs(const xmlNs *ns) noexcept {
    return ns == &staticXmlNs;
}

// Builds an unlinked namespace with its own copies of both strings. A null href or prefix stays
// null. On failure it has already reported the lack of memory, so callers just pass the null on.
xmlNsPtr newNsRaw(const xmlChar *href, const xmlChar *prefix) noexcept {
    auto *ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
    if (ns == nullptr) {
        reportOutOfMemory("creating a namespace");
        return nullptr;
    }
    // Cleared before any string is copied, so that xmlFreeNs finds null rather than garbage in the
    // fields a failed copy leaves unset.
    std::memset(ns, 0, sizeof *ns);
    ns->type = XML_NAMESPACE_DECL;
    bool ok = true;
    if (href != nullptr) ok = (ns->href = xmlStrdup(href)) != nullptr;
    if (ok && prefix != nullptr) ok = (ns->prefix = xmlStrdup(prefix)) != nullptr;
    if (!ok) {
        reportOutOfMemory("creating a namespace");
        xmlFreeNs(ns);
        return nullptr;
    }
    return ns;
}

// Each document keeps its xml namespace in its oldNs list, where it is made on first request and
// found again later. No element's nsDef lists it. With a document, null means that memory ran out.
xmlNsPtr xmlNamespaceOf(xmlDocPtr doc) noexcept {
    if (doc == nullptr) return &staticXmlNs;
    for (xmlNsPtr ns = doc->oldNs; ns != nullptr; ns = ns->next)
        if (isXmlPrefix(ns->prefix) && xmlStrEqual(ns->href, XML_XML_NAMESPACE)) return ns;
    xmlNsPtr ns = newNsRaw(XML_XML_NAMESPACE, BAD_CAST "xml");
    if (ns == nullptr) return nullptr;
    ns->context = doc;
    // Linked in at the head, so namespaces already in the list keep their addresses and nodes may
    // go on pointing at them.
    ns->next = doc->oldNs;
    doc->oldNs = ns;
    return ns;
}

namespace {

// The element a lookup starts from: the node itself, or its owner element.
const xmlNode *scopeStart(const xmlNode *node) noexcept {
    // Climbs from text, attributes and the like to the enclosing element. Reaching a document or
    // the top without one gives null, and the searches then find nothing.
    while (node != nullptr && node->type != XML_ELEMENT_NODE) {
        if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return nullptr;
        node = node->parent;
    }
    return node;
}

bool samePrefix(const xmlChar *a, const xmlChar *b) noexcept {
    // Null stands for the default namespace and equals only null, so an empty string counts as a
    // different prefix.
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a, b);
}

bool declaresPrefix(const xmlNode *elem, const xmlChar *prefix) noexcept {
    for (xmlNsPtr ns = elem->nsDef; ns != nullptr; ns = ns->next)
        if (samePrefix(ns->prefix, prefix)) return true;
    return false;
}

// True when no element from node up to (not including) ancestor redeclares prefix.
bool prefixInScope(const xmlNode *node, const xmlNode *ancestor, const xmlChar *prefix) noexcept {
    // node itself is checked, ancestor is not. When both are the same element the loop does not
    // run and the prefix is in scope.
    for (const xmlNode *c = node; c != nullptr && c != ancestor; c = c->parent) {
        if (c->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = c->nsDef; ns != nullptr; ns = ns->next)
            if (samePrefix(ns->prefix, prefix)) return false;
    }
    return true;
}

}  // namespace
}  // namespace tessel::tree

using namespace tessel::tree;

// Appends a declaration to an element, or returns an unattached namespace that the caller owns
// when node is null. Null comes back for a node that is not an element, a reserved prefix or name,
// a prefix the element already declares, or lack of memory.
extern "C" xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar *href, const xmlChar *prefix) {
    if (node != nullptr && node->type != XML_ELEMENT_NODE) return nullptr;
    // xml is bound once and for all; xmlns and the two reserved names cannot be declared.
    if (isXmlPrefix(prefix) || (prefix != nullptr && xmlStrEqual(prefix, BAD_CAST "xmlns")))
        return nullptr;
    if (href != nullptr &&
        (xmlStrEqual(href, XML_XMLNS_NAMESPACE) || xmlStrEqual(href, XML_XML_NAMESPACE)))
        return nullptr;
    if (node != nullptr) {
        // A second declaration of the same prefix is refused even if its href is the same. Two of
        // them on one element would not be well-formed XML.
        for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next)
            if (samePrefix(ns->prefix, prefix)) return nullptr;
    }
    xmlNsPtr ns = newNsRaw(href, prefix);
    if (ns == nullptr) return nullptr;
    if (node != nullptr) {
        ns->context = node->doc;
        if (node->nsDef == nullptr) {
            node->nsDef = ns;
        } else {
            // Added at the end, so the list keeps the order in which the namespaces were declared.
            xmlNsPtr last = node->nsDef;
            while (last->next != nullptr) last = last->next;
            last->next = ns;
        }
    }
    return ns;
}

// Just stores the pointer: nothing checks that ns is declared in scope, and the node does not take
// ownership. A null ns takes the node out of its namespace. xmlReconciliateNs can repair pointers
// that are out of scope.
extern "C" void xmlSetNs(xmlNodePtr node, xmlNsPtr ns) {
    if (node == nullptr) return;
    if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) node->ns = ns;
}

// Finds what a prefix means at node, the nearest declaration winning; a null nameSpace asks for
// the default namespace. The start element's own ns is not consulted, only its declarations,
// whereas an ancestor's ns can count as well.
extern "C" xmlNsPtr xmlSearchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar *nameSpace) {
    if (node != nullptr && node->type == XML_NAMESPACE_DECL) return nullptr;
    if (isXmlPrefix(nameSpace)) {
        // Handled before the null test on node, so the xml prefix resolves even without a node.
        if (doc == nullptr && node != nullptr) doc = node->doc;
        return xmlNamespaceOf(doc);
    }
    if (node == nullptr) return nullptr;
    const xmlNode *start = scopeStart(node);
    for (const xmlNode *cur = start; cur != nullptr; cur = cur->parent) {
        if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) break;
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
            if (!samePrefix(ns->prefix, nameSpace)) continue;
            // xmlns="" undeclares the default namespace.
            if (nameSpace == nullptr && (ns->href == nullptr || ns->href[0] == 0)) return nullptr;
            return ns;
        }
        // An ancestor's own namespace counts even when nothing declares it.
        if (cur != start && cur->ns != nullptr && samePrefix(cur->ns->prefix, nameSpace) &&
            !declaresPrefix(cur, nameSpace))
            return cur->ns;
    }
    return nullptr;
}

// Finds a namespace by name whose prefix still means that name at node. If an outer element binds
// p to "u1" and an inner one binds p to "u2", a search for "u1" from the inner one passes over the
// outer p, because using it there would give "u2".
extern "C" xmlNsPtr xmlSearchNsByHref(xmlDocPtr doc, xmlNodePtr node, const xmlChar *href) {
    if (node == nullptr || href == nullptr || node->type == XML_NAMESPACE_DECL) return nullptr;
    if (xmlStrEqual(href, XML_XML_NAMESPACE)) {
        if (doc == nullptr) doc = node->doc;
        return xmlNamespaceOf(doc);
    }
    bool forAttr = node->type == XML_ATTRIBUTE_NODE;
    const xmlNode *start = scopeStart(node);
    for (const xmlNode *cur = start; cur != nullptr; cur = cur->parent) {
        if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) break;
        if (cur->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
            if (!xmlStrEqual(ns->href, href)) continue;
            if (forAttr && ns->prefix == nullptr) continue;  // attributes take no default namespace
            // A match whose prefix is redeclared further in is skipped and the search goes on,
            // since another prefix may be bound to the same name.
            if (prefixInScope(start, cur, ns->prefix)) return ns;
        }
        if (cur != start && cur->ns != nullptr && xmlStrEqual(cur->ns->href, href) &&
            !(forAttr && cur->ns->prefix == nullptr) && !declaresPrefix(cur, cur->ns->prefix) &&
            prefixInScope(start, cur, cur->ns->prefix))
            return cur->ns;
    }
    return nullptr;
}

// Returns a null-terminated array of the namespaces in scope, nearest first. The caller frees the
// array but not the entries, which still belong to the tree. Null can mean none were found, an
// unsuitable node or lack of memory.
extern "C" xmlNsPtr *xmlGetNsList(const xmlDoc *doc, const xmlNode *node) {
    (void)doc;
    if (node == nullptr || node->type == XML_NAMESPACE_DECL) return nullptr;
    // Growing the vector can throw, and the exception must not leave a function with C linkage.
    try {
        tessel::core::Vector<xmlNsPtr> found;
        for (const xmlNode *cur = scopeStart(node); cur != nullptr; cur = cur->parent) {
            if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) break;
            if (cur->type != XML_ELEMENT_NODE) continue;
            for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
                // The walk goes outwards, so a prefix already in found was declared closer in and
                // hides this one. An xmlns="" is listed like any other declaration and hides outer
                // defaults too.
                bool shadowed = false;
                for (xmlNsPtr seen : found)
                    if (samePrefix(seen->prefix, ns->prefix)) {
                        shadowed = true;
                        break;
                    }
                if (!shadowed) found.push_back(ns);
            }
        }
        if (found.empty()) return nullptr;
        auto *out = static_cast<xmlNsPtr *>(xmlMalloc((found.size() + 1) * sizeof(xmlNsPtr)));
        if (out == nullptr) {
            reportOutOfMemory("listing namespaces");
            return nullptr;
        }
        for (size_t i = 0; i < found.size(); ++i) out[i] = found[i];
        out[found.size()] = nullptr;
        return out;
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("listing namespaces");
        return nullptr;
    }
}

// Copies the name and prefix only. The copy has no next and no context, and belongs to the caller.
extern "C" xmlNsPtr xmlCopyNamespace(xmlNsPtr cur) {
    if (cur == nullptr || cur->type != XML_NAMESPACE_DECL) return nullptr;
    return newNsRaw(cur->href, cur->prefix);
}

extern "C" xmlNsPtr xmlCopyNamespaceList(xmlNsPtr cur) {
    xmlNsPtr head = nullptr, tail = nullptr;
    for (; cur != nullptr; cur = cur->next) {
        xmlNsPtr copy = xmlCopyNamespace(cur);
        if (copy == nullptr) {
            // All or nothing: one failed copy frees those made so far. An empty list also gives
            // null, so a caller that must tell the two apart has to check cur first.
            xmlFreeNsList(head);
            return nullptr;
        }
        if (tail == nullptr)
            head = copy;
        else
            tail->next = copy;
        tail = copy;
    }
    return head;
}

namespace tessel::tree {

// Declares on tree a namespace with ns's name, under ns's prefix or a fresh
// one when that prefix is taken in tree's scope.
xmlNsPtr declareReconciled(xmlDocPtr doc, xmlNodePtr tree, const xmlNs *ns) noexcept {
    if (tree == nullptr || tree->type != XML_ELEMENT_NODE || ns == nullptr || ns->href == nullptr)
        return nullptr;
    // Any usable binding of the name is reused, so a new declaration appears only when there is
    // none.
    if (xmlNsPtr have = xmlSearchNsByHref(doc, tree, ns->href); have != nullptr) return have;
    const char *base =
        ns->prefix != nullptr ? reinterpret_cast<const char *>(ns->prefix) : "default";
    char prefix[64];
    // The base is cut to 20 bytes, which leaves ample room in the buffer for the counter.
    std::snprintf(prefix, sizeof prefix, "%.20s", base);
    // With base "p" this tries p, p1, p2 and so on up to p1000, then gives up. A namespace without
    // a prefix starts from "default", so the new declaration has a prefix and can serve attributes
    // too.
    for (int counter = 1; xmlSearchNs(doc, tree, BAD_CAST prefix) != nullptr; ++counter) {
        if (counter > 1000) return nullptr;
        std::snprintf(prefix, sizeof prefix, "%.20s%d", base, counter);
    }
    return xmlNewNs(tree, ns->href, BAD_CAST prefix);
}

}  // namespace tessel::tree

// Repoints the namespaces used in the subtree at declarations that are in scope there, adding
// missing ones on tree itself. This is needed after a subtree has moved away from the ancestors
// that declared them. Returns -1 on failure.
extern "C" int xmlReconciliateNs(xmlDocPtr doc, xmlNodePtr tree) {
    if (tree == nullptr || tree->type != XML_ELEMENT_NODE) return -1;
    if (doc == nullptr) doc = tree->doc;
    try {
        tessel::core::Vector<std::pair<xmlNsPtr, xmlNsPtr>> cache;
        int added = 0;
        bool failed = false;
        // ns is a reference to the node's own field, so assigning it changes the tree. elem is
        // where the prefix is resolved. holder is the node that uses the namespace, and an
        // attribute there keeps xmlSearchNsByHref from offering a default namespace.
        auto fix = [&](xmlNsPtr &ns, xmlNodePtr holder, xmlNodePtr elem) {
            if (ns == nullptr) return;
            // Compares pointers: an equal namespace declared elsewhere is still replaced, since
            // its owner may be freed separately from this tree.
            if (xmlSearchNs(doc, elem, ns->prefix) == ns) return;
            for (auto &[from, to] : cache)
                if (from == ns) {
                    ns = to;
                    return;
                }
            xmlNsPtr found = xmlSearchNsByHref(doc, holder, ns->href);
            if (found == nullptr) {
                found = declareReconciled(doc, tree, ns);
                if (found == nullptr) {
                    // The pointer stays as it was and the walk goes on, so a -1 result can come
                    // with other nodes already changed.
                    failed = true;
                    return;
                }
                ++added;
            }
            // Remembers the replacement, so later uses of the same old namespace skip the search
            // and no second declaration is made for it.
            cache.emplace_back(ns, found);
            ns = found;
        };
        xmlNodePtr cur = tree;
        // Walks in document order without recursion, so deep trees do not use up the stack.
        // Children are entered below elements only.
        for (;;) {
            if (cur->type == XML_ELEMENT_NODE) {
                fix(cur->ns, cur, cur);
                for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next)
                    fix(a->ns, reinterpret_cast<xmlNodePtr>(a), cur);
                if (cur->children != nullptr) {
                    cur = cur->children;
                    continue;
                }
            }
            while (cur != tree && cur->next == nullptr) cur = cur->parent;
            // The climb ends at tree, so the siblings of tree are not touched.
            if (cur == tree) break;
            cur = cur->next;
        }
        return failed ? -1 : added;
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("reconciling namespaces");
        return -1;
    }
}
