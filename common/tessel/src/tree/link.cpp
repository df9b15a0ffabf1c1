// Linking nodes into trees and out of them, replacing them, merging text, and moving subtrees
// between documents.
#include "tree/internal.h"

#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include <cstring>

namespace tessel::tree {

// Overwrites the child's sibling and parent links without repairing its old neighbours, so the
// child must already be detached or, as in xmlAddChildList, have its next saved by the caller.
void appendChildRaw(xmlNodePtr parent, xmlNodePtr child) noexcept {
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last != nullptr)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

namespace {

bool isTextLike(const xmlNode *n) noexcept {
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
           n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
}

// Text nodes merge when both are plain text of the same kind (escaped or not).
bool mergeableText(const xmlNode *a, const xmlNode *b) noexcept {
    // The names are compared as pointers: text nodes carry one of the fixed name strings, and
    // which one tells escaped text from unescaped.
    return a->type == XML_TEXT_NODE && b->type == XML_TEXT_NODE && a->name == b->name;
}

// The attribute on elem with the same name and namespace as attr, other than attr.
xmlAttrPtr sameNamedAttr(xmlNodePtr elem, xmlAttrPtr attr) noexcept {
    if (elem == nullptr || elem->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttrPtr a = elem->properties; a != nullptr; a = a->next) {
        if (a == attr) continue;
        if (!xmlStrEqual(a->name, attr->name)) continue;
        // Namespaces are compared by URI, so a:x and b:x match when both prefixes are bound to the
        // same URI. Two attributes without a namespace match as well, since two null strings
        // compare equal.
        const xmlChar *h1 = a->ns != nullptr ? a->ns->href : nullptr;
        const xmlChar *h2 = attr->ns != nullptr ? attr->ns->href : nullptr;
        if (xmlStrEqual(h1, h2)) return a;
    }
    return nullptr;
}

// Unlinking comes first so that the element's attribute list never leads to freed memory. Any
// pointer a caller holds to attr is dead afterwards.
void removeAndFreeAttr(xmlAttrPtr attr) noexcept {
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(attr));
    freeAttr(attr);
}

// Re-owns a string held by a node that moves from dictionary `from` to `to`.
template <class Str>
void moveString(Str &str, xmlDictPtr from, xmlDictPtr to) noexcept {
    if (str == nullptr || from == to || isStaticName(str)) return;
    if (from == nullptr || xmlDictOwns(from, str) != 1) return;  // privately owned: stays valid
    // The old string is not freed, as it still belongs to the source dictionary. Without a target
    // dictionary the node gets a heap copy of its own.
    const xmlChar *copy = to != nullptr ? xmlDictLookup(to, str, -1) : xmlStrdup(str);
    if (copy == nullptr) {
        reportOutOfMemory("moving a node between documents");
        return;
    }
    str = const_cast<Str>(copy);
}

// Moves one node (not its children) to doc.
void moveOne(xmlNodePtr cur, xmlDocPtr doc) noexcept {
    xmlDocPtr old = cur->doc;
    xmlDictPtr from = dictOf(old), to = dictOf(doc);
    if (cur->type == XML_ELEMENT_NODE) {
        for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next) {
            if (a->doc == doc) continue;
            // Noted before xmlRemoveID runs, because that call clears both a->id and the ID mark.
            bool wasId = a->id != nullptr || a->atype == XML_ATTRIBUTE_ID;
            // ID and reference records must leave the old document's tables while a->doc still
            // names it. The references also need the value nodes as they were, since xmlRemoveRef
            // reads the tokens from them.
            if (a->doc != nullptr && a->id != nullptr) xmlRemoveID(a->doc, a);
            if (a->doc != nullptr &&
                (a->atype == XML_ATTRIBUTE_IDREF || a->atype == XML_ATTRIBUTE_IDREFS)) {
                xmlRemoveRef(a->doc, a);
                a->atype = 0;
            }
            moveString(a->name, dictOf(a->doc), to);
            for (xmlNodePtr v = a->children; v != nullptr; v = v->next) moveOne(v, doc);
            a->doc = doc;
            // An attribute becomes an ID in the new document if it was one before or if the new
            // document's rules make it one. When the value is already taken there, xmlAddID
            // refuses without a message, and the attribute moves without being registered.
            if (doc != nullptr && (wasId || xmlIsID(doc, cur, a))) {
                xmlChar *value = xmlNodeListGetString(doc, a->children, 1);
                if (value != nullptr) {
                    xmlAddID(nullptr, doc, value, a);
                    xmlFree(value);
                }
            }
        }
        for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) ns->context = doc;
    }
    if (cur->type == XML_DTD_NODE) {
        // Declarations keep their own strings; only the owner changes.
        cur->doc = doc;
        return;
    }
    moveString(cur->name, from, to);
    if (cur->type != XML_ENTITY_REF_NODE) {
        // Content may be interned in the old document's dictionary too, so it gets the same
        // treatment as the name.
        moveString(cur->content, from, to);
    } else if (cur->name == nullptr || cur->name[0] != '#') {
        // An entity reference's children point at the declaration in its document, so they are
        // looked up again by name in the new one, and become null when it has no such entity.
        // Character references, whose names start with #, are skipped.
        xmlEntityPtr ent = doc != nullptr ? xmlGetDocEntity(doc, cur->name) : nullptr;
        cur->children = cur->last = reinterpret_cast<xmlNodePtr>(ent);
    }
    cur->doc = doc;
}

}  // namespace
}  // namespace tessel::tree

using namespace tessel::tree;

// Moves a whole subtree in document order without recursion, so deep trees do not use up the
// stack. Nothing is done when the root already belongs to doc: its descendants are taken to belong
// there too.
extern "C" void xmlSetTreeDoc(xmlNodePtr tree, xmlDocPtr doc) {
    if (tree == nullptr || tree->type == XML_NAMESPACE_DECL) return;
    if (tree->doc == doc) return;
    if (tree->type == XML_ATTRIBUTE_NODE) {
        xmlAttrPtr a = reinterpret_cast<xmlAttrPtr>(tree);
        for (xmlNodePtr v = a->children; v != nullptr; v = v->next) xmlSetTreeDoc(v, doc);
        a->doc = doc;
        return;
    }
    xmlNodePtr cur = tree;
    // For r holding a and c, with b inside a, the visits go r, a, b, c: from b the loop climbs to
    // a and steps to c. Climbing stops at tree, so the siblings of tree itself are never touched.
    for (;;) {
        moveOne(cur, doc);
        // Only elements and fragments are entered. The children of an entity reference belong to
        // the entity's declaration and must not be moved with the reference.
        if ((cur->type == XML_ELEMENT_NODE || cur->type == XML_DOCUMENT_FRAG_NODE) &&
            cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != tree && cur->next == nullptr) cur = cur->parent;
        if (cur == tree) return;
        cur = cur->next;
    }
}

// Checks each sibling separately, so a list that mixes nodes of several documents is handled.
extern "C" void xmlSetListDoc(xmlNodePtr list, xmlDocPtr doc) {
    if (list == nullptr || list->type == XML_NAMESPACE_DECL) return;
    for (xmlNodePtr cur = list; cur != nullptr; cur = cur->next)
        if (cur->doc != doc) xmlSetTreeDoc(cur, doc);
}

// Takes cur out of its parent and sibling list and frees nothing. cur keeps its doc, which the
// adding functions compare later to decide whether strings must move.
extern "C" void xmlUnlinkNode(xmlNodePtr cur) {
    if (cur == nullptr || cur->type == XML_NAMESPACE_DECL) return;
    if (cur->type == XML_DTD_NODE) {
        xmlDocPtr doc = cur->doc;
        if (doc != nullptr) {
            if (doc->intSubset == reinterpret_cast<xmlDtdPtr>(cur)) doc->intSubset = nullptr;
            if (doc->extSubset == reinterpret_cast<xmlDtdPtr>(cur)) doc->extSubset = nullptr;
        }
    }
    // Declarations are also held in their DTD's tables, which would otherwise still find one that
    // has left the tree.
    if (cur->type == XML_ENTITY_DECL || cur->type == XML_ELEMENT_DECL ||
        cur->type == XML_ATTRIBUTE_DECL)
        dropDeclFromTables(cur);
    xmlNodePtr parent = cur->parent;
    // Attributes hang on properties, not children, and that list has no tail pointer, so only its
    // head may need repair.
    if (cur->type == XML_ATTRIBUTE_NODE) {
        if (parent != nullptr && parent->properties == reinterpret_cast<xmlAttrPtr>(cur))
            parent->properties = reinterpret_cast<xmlAttrPtr>(cur->next);
    } else if (parent != nullptr) {
        if (parent->children == cur) parent->children = cur->next;
        if (parent->last == cur) parent->last = cur->prev;
    }
    if (cur->next != nullptr) cur->next->prev = cur->prev;
    if (cur->prev != nullptr) cur->prev->next = cur->next;
    cur->next = cur->prev = cur->parent = nullptr;
}

// Adds cur as the last child of parent, taking it from wherever it was. Text may be merged into an
// existing node, and cur is then freed, so callers must go on with the returned node and not with
// cur. On null, cur is not freed but may already be unlinked.
extern "C" xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur) {
    if (parent == nullptr || cur == nullptr || parent == cur) return nullptr;
    // Documents and namespace records are never children, and an attribute's value is made of text
    // and entity references only.
    if (cur->type == XML_NAMESPACE_DECL || cur->type == XML_DOCUMENT_NODE ||
        cur->type == XML_HTML_DOCUMENT_NODE || parent->type == XML_NAMESPACE_DECL ||
        (parent->type == XML_ATTRIBUTE_NODE && cur->type != XML_TEXT_NODE &&
         cur->type != XML_ENTITY_REF_NODE))
        return nullptr;
    // Unlinking must precede the merge test below: if cur were still parent's last child, it would
    // be joined to itself and then freed.
    xmlUnlinkNode(cur);
    if (cur->type == XML_TEXT_NODE) {
        if (mergeableText(parent, cur) && parent->content != nullptr) {
            if (xmlTextConcat(parent, cur->content, xmlStrlen(cur->content)) != 0) return nullptr;
            xmlFreeNode(cur);
            return parent;
        }
        // With "ab" as the last child and "cd" added, the last child becomes "abcd" and is
        // returned, so adjacent text stays one node.
        if (parent->last != nullptr && mergeableText(parent->last, cur)) {
            xmlNodePtr last = parent->last;
            if (xmlTextConcat(last, cur->content, xmlStrlen(cur->content)) != 0) return nullptr;
            xmlFreeNode(cur);
            return last;
        }
    }
    // Done after the text merges, which copy the bytes and so need no move of cur's strings.
    if (cur->doc != parent->doc) xmlSetTreeDoc(cur, parent->doc);
    if (isTextLike(parent)) {
        // Character data holds no children: the new node's text joins it.
        if (cur->content != nullptr &&
            xmlTextConcat(parent, cur->content, xmlStrlen(cur->content)) != 0)
            return nullptr;
        xmlFreeNode(cur);
        return parent;
    }
    if (cur->type == XML_ATTRIBUTE_NODE) {
        if (parent->type != XML_ELEMENT_NODE) return nullptr;
        xmlAttrPtr attr = reinterpret_cast<xmlAttrPtr>(cur);
        // An element holds one attribute per name and namespace, so the new one replaces the old,
        // which is freed. The replacement goes to the end of the list, not to the old position.
        if (xmlAttrPtr old = sameNamedAttr(parent, attr)) removeAndFreeAttr(old);
        attr->parent = parent;
        if (parent->properties == nullptr) {
            parent->properties = attr;
        } else {
            xmlAttrPtr last = parent->properties;
            while (last->next != nullptr) last = last->next;
            last->next = attr;
            attr->prev = last;
        }
        return cur;
    }
    appendChildRaw(parent, cur);
    return cur;
}

// Appends a detached sibling list, given by its first node, and returns the last node in place.
// Adding "y" and then an element b after existing text "x" gives "xy" and b, and returns b. On a
// failed merge it returns null with the earlier nodes already attached.
extern "C" xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr cur) {
    if (parent == nullptr || cur == nullptr) return nullptr;
    if (cur->type == XML_NAMESPACE_DECL || cur->type == XML_ATTRIBUTE_NODE) return nullptr;
    xmlNodePtr prev = nullptr;
    while (cur != nullptr) {
        // Read up front, because both branches below clear cur->next or free cur.
        xmlNodePtr next = cur->next;
        if (cur->doc != parent->doc) xmlSetTreeDoc(cur, parent->doc);
        if (parent->last != nullptr && mergeableText(parent->last, cur) &&
            cur->content != nullptr) {
            if (xmlTextConcat(parent->last, cur->content, xmlStrlen(cur->content)) != 0)
                return nullptr;
            // The next node must not keep a back link to cur, which is about to be freed.
            if (next != nullptr) next->prev = nullptr;
            cur->next = nullptr;
            xmlFreeNode(cur);
            prev = parent->last;
        } else {
            cur->prev = cur->next = nullptr;
            appendChildRaw(parent, cur);
            prev = cur;
        }
        cur = next;
    }
    return prev;
}

namespace {

// What adding a sibling asks of its arguments: two different nodes, neither
// a namespace, both attributes or neither; elem is then taken out of where
// it was.
bool takeForSibling(xmlNodePtr cur, xmlNodePtr elem) {
    if (cur == nullptr || elem == nullptr || cur == elem) return false;
    if (cur->type == XML_NAMESPACE_DECL || elem->type == XML_NAMESPACE_DECL) return false;
    if ((cur->type == XML_ATTRIBUTE_NODE) != (elem->type == XML_ATTRIBUTE_NODE)) return false;
    // Done before the callers read cur's links, since elem may be cur's neighbour. With cur, elem,
    // x in a row, cur->next becomes x here; otherwise elem would end up linked to itself.
    xmlUnlinkNode(elem);
    return true;
}

// An attribute added beside cur replaces one of the same name on the element.
void dropSameNamedAttr(xmlNodePtr cur, xmlNodePtr elem) {
    // cur is spared even when it matches, because the caller still links elem through it.
    if (xmlAttrPtr old = sameNamedAttr(cur->parent, reinterpret_cast<xmlAttrPtr>(elem));
        old != nullptr && old != reinterpret_cast<xmlAttrPtr>(cur))
        removeAndFreeAttr(old);
}

}  // namespace

// Places elem right after cur, or joins its text to a neighbouring text node. As in xmlAddChild, a
// merged elem is freed and the surviving node returned.
extern "C" xmlNodePtr xmlAddNextSibling(xmlNodePtr cur, xmlNodePtr elem) {
    if (!takeForSibling(cur, elem)) return nullptr;
    if (elem->type == XML_TEXT_NODE) {
        if (mergeableText(cur, elem)) {
            if (xmlTextConcat(cur, elem->content, xmlStrlen(elem->content)) != 0) return nullptr;
            xmlFreeNode(elem);
            return cur;
        }
        if (cur->next != nullptr && mergeableText(cur->next, elem)) {
            xmlNodePtr next = cur->next;
            // elem comes before next, so its text must go in front. That needs a new string: elem
            // "ab" and next "cd" give "abcd" in next.
            xmlChar *joined = xmlStrncatNew(elem->content, next->content, xmlStrlen(next->content));
            if (joined == nullptr) return nullptr;
            replaceContent(next, joined);
            xmlFreeNode(elem);
            return next;
        }
    } else if (elem->type == XML_ATTRIBUTE_NODE) {
        // Must come before cur->next is read below, as the attribute freed here may be that very
        // neighbour.
        dropSameNamedAttr(cur, elem);
    }
    if (elem->doc != cur->doc) xmlSetTreeDoc(elem, cur->doc);
    xmlNodePtr parent = cur->parent;
    elem->parent = parent;
    elem->prev = cur;
    elem->next = cur->next;
    cur->next = elem;
    if (elem->next != nullptr) elem->next->prev = elem;
    // parent->last tracks children only, so adding an attribute must leave it alone.
    if (parent != nullptr && elem->type != XML_ATTRIBUTE_NODE && parent->last == cur)
        parent->last = elem;
    return elem;
}

// Mirror of xmlAddNextSibling. Here joining with cur puts elem's text in front and needs a new
// string, while joining with the previous node is a plain append.
extern "C" xmlNodePtr xmlAddPrevSibling(xmlNodePtr cur, xmlNodePtr elem) {
    if (!takeForSibling(cur, elem)) return nullptr;
    if (elem->type == XML_TEXT_NODE) {
        if (mergeableText(cur, elem)) {
            xmlChar *joined = xmlStrncatNew(elem->content, cur->content, xmlStrlen(cur->content));
            if (joined == nullptr) return nullptr;
            replaceContent(cur, joined);
            xmlFreeNode(elem);
            return cur;
        }
        if (cur->prev != nullptr && mergeableText(cur->prev, elem)) {
            xmlNodePtr prev = cur->prev;
            if (xmlTextConcat(prev, elem->content, xmlStrlen(elem->content)) != 0) return nullptr;
            xmlFreeNode(elem);
            return prev;
        }
    } else if (elem->type == XML_ATTRIBUTE_NODE) {
        dropSameNamedAttr(cur, elem);
    }
    if (elem->doc != cur->doc) xmlSetTreeDoc(elem, cur->doc);
    xmlNodePtr parent = cur->parent;
    elem->parent = parent;
    elem->next = cur;
    elem->prev = cur->prev;
    cur->prev = elem;
    if (elem->prev != nullptr) elem->prev->next = elem;
    // Only the head pointer can change, since cur still follows elem. Which head it is depends on
    // whether the two are attributes or children.
    if (parent != nullptr) {
        if (elem->type == XML_ATTRIBUTE_NODE) {
            if (parent->properties == reinterpret_cast<xmlAttrPtr>(cur))
                parent->properties = reinterpret_cast<xmlAttrPtr>(elem);
        } else if (parent->children == cur) {
            parent->children = elem;
        }
    }
    return elem;
}

extern "C" xmlNodePtr xmlAddSibling(xmlNodePtr cur, xmlNodePtr elem) {
    if (cur == nullptr || elem == nullptr || cur == elem) return nullptr;
    if (cur->type == XML_NAMESPACE_DECL || elem->type == XML_NAMESPACE_DECL) return nullptr;
    xmlNodePtr last = cur;
    // The parent's tail pointer saves walking a long child list. For attributes it would lead into
    // the children, so they are walked from cur instead.
    if (cur->type != XML_ATTRIBUTE_NODE && cur->parent != nullptr && cur->parent->last != nullptr)
        last = cur->parent->last;
    while (last->next != nullptr) last = last->next;
    return xmlAddNextSibling(last, elem);
}

// Puts cur exactly where old was and returns old, detached but not freed, for the caller to keep
// or free. With a null cur it only unlinks old. Text is not merged with the new neighbours.
extern "C" xmlNodePtr xmlReplaceNode(xmlNodePtr old, xmlNodePtr cur) {
    if (old == nullptr || old == cur) return nullptr;
    if (old->type == XML_NAMESPACE_DECL) return nullptr;
    if (cur == nullptr) {
        xmlUnlinkNode(old);
        return old;
    }
    if (cur->type == XML_NAMESPACE_DECL) return nullptr;
    if ((old->type == XML_ATTRIBUTE_NODE) != (cur->type == XML_ATTRIBUTE_NODE)) return nullptr;
    // cur may be a neighbour of old, so it is taken out before old's links are copied; otherwise
    // cur could be linked to itself.
    xmlUnlinkNode(cur);
    if (cur->doc != old->doc) xmlSetTreeDoc(cur, old->doc);
    xmlNodePtr parent = old->parent;
    cur->parent = parent;
    cur->next = old->next;
    cur->prev = old->prev;
    if (cur->next != nullptr) cur->next->prev = cur;
    if (cur->prev != nullptr) cur->prev->next = cur;
    if (parent != nullptr) {
        if (cur->type == XML_ATTRIBUTE_NODE) {
            if (parent->properties == reinterpret_cast<xmlAttrPtr>(old))
                parent->properties = reinterpret_cast<xmlAttrPtr>(cur);
        } else {
            if (parent->children == old) parent->children = cur;
            if (parent->last == old) parent->last = cur;
        }
    }
    if (old->type == XML_DTD_NODE && old->doc != nullptr) {
        xmlDocPtr doc = old->doc;
        // The document's internal subset pointer must follow the replacement, or become null when
        // the new node is not a DTD.
        if (doc->intSubset == reinterpret_cast<xmlDtdPtr>(old)) {
            doc->intSubset = cur->type == XML_DTD_NODE ? reinterpret_cast<xmlDtdPtr>(cur) : nullptr;
        }
    }
    old->next = old->prev = old->parent = nullptr;
    return old;
}

// The result is first both when the texts were joined and when their kinds differ; second is freed
// only in the former case. On a failed join it returns null and both nodes remain.
extern "C" xmlNodePtr xmlTextMerge(xmlNodePtr first, xmlNodePtr second) {
    if (first == nullptr) return second;
    if (second == nullptr) return first;
    if (first == second || !mergeableText(first, second)) return first;
    if (xmlTextConcat(first, second->content, xmlStrlen(second->content)) != 0) return nullptr;
    xmlUnlinkNode(second);
    xmlFreeNode(second);
    return first;
}

// Appends len bytes of content to a text, CDATA, comment or PI node. Returns 0 on success, also
// when there is nothing to add, and -1 on a bad argument or no memory, with the old content kept.
// content must not point into the node's own string, which xmlRealloc may move.
extern "C" int xmlTextConcat(xmlNodePtr node, const xmlChar *content, int len) {
    if (node == nullptr || len < 0) return -1;
    if (!isTextLike(node)) return -1;
    if (content == nullptr || len == 0) return 0;
    if (node->content != nullptr && !contentShared(node)) {
        // Growing in place lets repeated appends run in amortised time.
        size_t old = static_cast<size_t>(xmlStrlen(node->content));
        // For "ab" plus the 3 bytes "cde", old is 2 and 6 bytes are requested; the copy starts at
        // index 2 and the NUL lands at 5.
        auto *grown = static_cast<xmlChar *>(xmlRealloc(node->content, old + len + 1));
        if (grown == nullptr) {
            reportOutOfMemory("joining text");
            return -1;
        }
        std::memcpy(grown + old, content, static_cast<size_t>(len));
        grown[old + len] = 0;
        node->content = grown;
        return 0;
    }
    xmlChar *joined = xmlStrncatNew(node->content, content, len);
    if (joined == nullptr) {
        reportOutOfMemory("joining text");
        return -1;
    }
    // The previous content is either null or not the node's own heap string, so it is replaced
    // without being freed.
    node->content = joined;
    return 0;
}
