// Freeing documents, DTDs, nodes, attributes and namespaces, iteratively so depth costs no stack.
#include "core/hashing.h"
#include "tree/internal.h"
#include "tree/pool.h"

#include <tessel/dict.h>
#include <tessel/hash.h>
#include <tessel/xmlmemory.h>

#include <cstdint>
#include <initializer_list>

namespace tessel::tree {
namespace {

// Node kinds whose children are owned by the node and freed with it by the
// generic walk. An entity reference points at its declaration instead, and
// DTDs and declarations free their own children.
bool ownsChildrenForWalk(const xmlNode *cur) noexcept {
    switch (cur->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
        case XML_XINCLUDE_START:
        case XML_XINCLUDE_END:
            return true;
        default:
            return false;
    }
}

void freeNsList(xmlNsPtr cur) noexcept {
    while (cur != nullptr) {
        xmlNsPtr next = cur->next;
        xmlFreeNs(cur);
        cur = next;
    }
}

// Strings a walk found interned in the dictionary: element and attribute
// names and indentation repeat across a tree, so each is asked about once
// instead of once per node. Only strings the dictionary owns are
// remembered, and those outlive the walk, so a hit is never stale.
class InternedSeen {
  public:
    [[gnu::always_inline]] bool interned(const xmlDoc *doc, const xmlChar *s) noexcept {
        xmlDictPtr d = dictOf(doc);
        auto bits = reinterpret_cast<std::uintptr_t>(s) * core::kGoldenRatio;
        const xmlChar *&slot = seen_[bits >> (64 - kSlotBits)];
        // A filled slot was filled under dict_, which is never null then.
        if (slot == s && d == dict_) return true;
        return lookUp(d, slot, s);
    }

  private:
    [[gnu::noinline]] bool lookUp(xmlDictPtr d, const xmlChar *&slot, const xmlChar *s) noexcept {
        if (d == nullptr) return false;
        if (d != dict_) {
            dict_ = d;
            for (const xmlChar *&p : seen_) p = nullptr;
        }
        if (xmlDictOwns(d, s) != 1) return false;
        slot = s;
        return true;
    }

    static constexpr unsigned kSlotBits = 6;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
    xmlDictPtr dict_ = nullptr;
    const xmlChar *seen_[kSlots] = {};
};

[[gnu::always_inline]] inline void dropName(InternedSeen &seen, const xmlDoc *doc,
                                            const xmlChar *name) noexcept {
    // Text nodes first: their fixed name is the most common one by far.
    if (name == nullptr || name == xmlStringText || seen.interned(doc, name) || isStaticName(name))
        return;
    xmlFree(const_cast<xmlChar *>(name));
}

[[gnu::always_inline]] inline void dropContent(InternedSeen &seen, xmlNodePtr cur) noexcept {
    xmlChar *content = cur->content;
    if (content == nullptr || textInSlot(cur) || seen.interned(cur->doc, content)) return;
    xmlFree(content);
}

// Frees a node of a kind without children of its own (text, CDATA,
// comment, PI, entity reference).
[[gnu::always_inline]] inline void freeLeaf(InternedSeen &seen, xmlNodePtr cur) noexcept {
    deregisterNode(cur);
    if (cur->type != XML_ENTITY_REF_NODE) dropContent(seen, cur);
    dropName(seen, cur->doc, cur->name);
    freeNodeMemInline(cur);
}

void freeAttrWith(InternedSeen &seen, xmlAttrPtr attr) noexcept {
    deregisterNode(attr);
    xmlDocPtr doc = attr->doc;
    if (doc != nullptr) {
        if (attr->id != nullptr) xmlRemoveID(doc, attr);
        if ((attr->atype == XML_ATTRIBUTE_IDREF || attr->atype == XML_ATTRIBUTE_IDREFS) &&
            doc->refs != nullptr)
            xmlRemoveRef(doc, attr);
    }
    xmlNodePtr v = attr->children;
    while (v != nullptr) {
        xmlNodePtr next = v->next;
        if ((v->type == XML_TEXT_NODE && v->children == nullptr) || v->type == XML_ENTITY_REF_NODE)
            freeLeaf(seen, v);
        else
            freeSubtree(v);
        v = next;
    }
    dropName(seen, doc, attr->name);
    freeNodeMemInline(attr);
}

// A parsed tree lies in its chunks in document order, so the walk meets
// its nodes at rising addresses; but each step needs the pointer the last
// one loaded, and a tree larger than the caches then waits on memory at
// every node (on a deep tree most of the free). Asking for the memory a
// little ahead of the walk, every cache line of it, overlaps those waits.
// A prefetch never faults, so running past a chunk's end is harmless.
class ReadAhead {
  public:
    [[gnu::always_inline]] void at(const void *node) noexcept {
        std::uintptr_t want = reinterpret_cast<std::uintptr_t>(node) + kAhead;
        // A jump (up the tree, or to another chunk) starts the stream afresh.
        if (want < next_ || want - next_ > kMaxLines * kLine) next_ = want - kLine;
        for (; next_ < want; next_ += kLine)
            __builtin_prefetch(reinterpret_cast<const void *>(next_));
    }

  private:
    static constexpr std::uintptr_t kAhead = 2048;
    static constexpr std::uintptr_t kLine = 64;
    static constexpr std::uintptr_t kMaxLines = 16;
    std::uintptr_t next_ = 0;
};

// Frees one node whose children (if owned) are already gone.
void freeOne(InternedSeen &seen, xmlNodePtr cur) noexcept {
    switch (cur->type) {
        case XML_ELEMENT_NODE: {
            deregisterNode(cur);
            xmlAttrPtr attr = cur->properties;
            while (attr != nullptr) {
                xmlAttrPtr next = attr->next;
                freeAttrWith(seen, attr);
                attr = next;
            }
            freeNsList(cur->nsDef);
            dropContent(seen, cur);
            dropName(seen, cur->doc, cur->name);
            freeNodeMemInline(cur);
            return;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
        case XML_ENTITY_REF_NODE:
            freeLeaf(seen, cur);
            return;
        case XML_ATTRIBUTE_NODE:
            freeAttrWith(seen, reinterpret_cast<xmlAttrPtr>(cur));
            return;
        case XML_DTD_NODE:
            freeDtdNode(reinterpret_cast<xmlDtdPtr>(cur));
            return;
        case XML_NAMESPACE_DECL:
            xmlFreeNs(reinterpret_cast<xmlNsPtr>(cur));
            return;
        case XML_ENTITY_DECL:
            freeEntityDecl(reinterpret_cast<xmlEntityPtr>(cur));
            return;
        case XML_ELEMENT_DECL:
            freeElementDecl(reinterpret_cast<xmlElementPtr>(cur));
            return;
        case XML_ATTRIBUTE_DECL:
            freeAttributeDecl(reinterpret_cast<xmlAttributePtr>(cur));
            return;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            xmlFreeDoc(reinterpret_cast<xmlDocPtr>(cur));
            return;
        default:
            break;
    }
    deregisterNode(cur);
    dropContent(seen, cur);
    dropName(seen, cur->doc, cur->name);
    freeNodeMemInline(cur);
}

}  // namespace

void freeSubtree(xmlNodePtr top) noexcept {
    if (top == nullptr) return;
    InternedSeen seen;
    ReadAhead ahead;
    xmlNodePtr cur = top;
    for (;;) {
        while (cur->children != nullptr && ownsChildrenForWalk(cur)) {
            cur = cur->children;
            ahead.at(cur);
        }
        ahead.at(cur);
        xmlNodePtr next = cur == top ? nullptr : cur->next;
        xmlNodePtr parent = cur->parent;
        freeOne(seen, cur);
        if (cur == top) return;
        if (next != nullptr) {
            cur = next;
        } else {
            // Every child of parent is gone; parent is next in post-order.
            if (parent == nullptr) return;  // a broken list: stop rather than wander
            cur = parent;
            cur->children = nullptr;
            cur->last = nullptr;
        }
    }
}

void freeList(xmlNodePtr first) noexcept {
    while (first != nullptr) {
        xmlNodePtr next = first->next;
        freeSubtree(first);
        first = next;
    }
}

void freeAttr(xmlAttrPtr attr) noexcept {
    if (attr == nullptr) return;
    InternedSeen seen;
    freeAttrWith(seen, attr);
}

void freeDtdNode(xmlDtdPtr dtd) noexcept {
    if (dtd == nullptr) return;
    deregisterNode(dtd);
    // Declarations are owned by the tables; everything else on the list
    // (comments, PIs, parameter-entity references) by the list.
    xmlNodePtr cur = dtd->children;
    while (cur != nullptr) {
        xmlNodePtr next = cur->next;
        switch (cur->type) {
            case XML_ELEMENT_DECL:
            case XML_ATTRIBUTE_DECL:
            case XML_ENTITY_DECL:
            case XML_NOTATION_NODE:
                break;
            default:
                freeSubtree(cur);
                break;
        }
        cur = next;
    }
    dtd->children = dtd->last = nullptr;
    // Attribute declarations go before elements, whose lists point at them.
    xmlHashFree(static_cast<xmlHashTablePtr>(dtd->attributes), [](void *p, const xmlChar *) {
        freeAttributeDecl(static_cast<xmlAttributePtr>(p));
    });
    xmlHashFree(static_cast<xmlHashTablePtr>(dtd->elements),
                [](void *p, const xmlChar *) { freeElementDecl(static_cast<xmlElementPtr>(p)); });
    xmlHashFree(static_cast<xmlHashTablePtr>(dtd->notations), [](void *p, const xmlChar *) {
        auto *n = static_cast<xmlNotationPtr>(p);
        freeString(nullptr, n->name);
        freeString(nullptr, n->PublicID);
        freeString(nullptr, n->SystemID);
        xmlFree(n);
    });
    xmlHashFree(static_cast<xmlHashTablePtr>(dtd->entities),
                [](void *p, const xmlChar *) { freeEntityDecl(static_cast<xmlEntityPtr>(p)); });
    xmlHashFree(static_cast<xmlHashTablePtr>(dtd->pentities),
                [](void *p, const xmlChar *) { freeEntityDecl(static_cast<xmlEntityPtr>(p)); });
    xmlDictPtr dict = dictOf(dtd->doc);
    freeString(dict, dtd->name);
    freeString(dict, dtd->ExternalID);
    freeString(dict, dtd->SystemID);
    xmlFree(dtd);
}

}  // namespace tessel::tree

using namespace tessel::tree;

extern "C" void xmlFreeNs(xmlNsPtr cur) {
    if (cur == nullptr || isStaticNs(cur)) return;
    if (cur->href != nullptr) xmlFree(const_cast<xmlChar *>(cur->href));
    if (cur->prefix != nullptr) xmlFree(const_cast<xmlChar *>(cur->prefix));
    xmlFree(cur);
}

extern "C" void xmlFreeNsList(xmlNsPtr cur) {
    while (cur != nullptr) {
        xmlNsPtr next = cur->next;
        xmlFreeNs(cur);
        cur = next;
    }
}

extern "C" void xmlFreeProp(xmlAttrPtr cur) {
    freeAttr(cur);
}

extern "C" void xmlFreePropList(xmlAttrPtr cur) {
    while (cur != nullptr) {
        xmlAttrPtr next = cur->next;
        freeAttr(cur);
        cur = next;
    }
}

extern "C" void xmlFreeNode(xmlNodePtr cur) {
    freeSubtree(cur);
}

extern "C" void xmlFreeNodeList(xmlNodePtr cur) {
    if (cur == nullptr) return;
    if (cur->type == XML_NAMESPACE_DECL) {
        xmlFreeNsList(reinterpret_cast<xmlNsPtr>(cur));
        return;
    }
    freeList(cur);
}

namespace {

// Entity references in doc that point at declarations of dtd forget them,
// so that dropping a subset leaves no reference to freed memory.
void forgetEntityLinks(xmlDocPtr doc, xmlDtdPtr dtd) noexcept {
    if (doc == nullptr || (dtd->entities == nullptr && dtd->pentities == nullptr)) return;
    auto fix = [dtd](xmlNodePtr n) {
        if (n->type != XML_ENTITY_REF_NODE || n->children == nullptr) return;
        auto *ent = reinterpret_cast<xmlEntityPtr>(n->children);
        if (ent->parent == dtd) n->children = n->last = nullptr;
    };
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr cur = doc->children;
    while (cur != nullptr) {
        fix(cur);
        if (cur->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = cur->properties; a != nullptr; a = a->next)
                for (xmlNodePtr v = a->children; v != nullptr; v = v->next) fix(v);
        if ((cur->type == XML_ELEMENT_NODE || cur->type == XML_DOCUMENT_FRAG_NODE) &&
            cur->children != nullptr) {
            cur = cur->children;
            continue;
        }
        while (cur != nullptr && cur != top && cur->next == nullptr) cur = cur->parent;
        if (cur == nullptr || cur == top) break;
        cur = cur->next;
    }
}

}  // namespace

extern "C" void xmlFreeDtd(xmlDtdPtr cur) {
    if (cur == nullptr) return;
    forgetEntityLinks(cur->doc, cur);
    // Leave no dangling pointer behind in the document.
    xmlDocPtr doc = cur->doc;
    if (doc != nullptr) {
        if (doc->intSubset == cur) doc->intSubset = nullptr;
        if (doc->extSubset == cur) doc->extSubset = nullptr;
    }
    xmlNodePtr node = reinterpret_cast<xmlNodePtr>(cur);
    if (cur->parent != nullptr || cur->prev != nullptr || cur->next != nullptr) xmlUnlinkNode(node);
    freeDtdNode(cur);
}

extern "C" void xmlFreeDoc(xmlDocPtr cur) {
    if (cur == nullptr) return;
    deregisterNode(cur);
    xmlDictPtr dict = cur->dict;
    // The tables go first: freeing attributes then needs no lookups.
    freeIdTable(cur);
    freeRefTable(cur);
    xmlDtdPtr ext = cur->extSubset;
    xmlDtdPtr in = cur->intSubset;
    cur->extSubset = cur->intSubset = nullptr;
    xmlNodePtr docNode = reinterpret_cast<xmlNodePtr>(cur);
    for (xmlDtdPtr dtd : {ext, in}) {
        if (dtd == nullptr) continue;
        xmlNodePtr n = reinterpret_cast<xmlNodePtr>(dtd);
        if (n->prev != nullptr) n->prev->next = n->next;
        if (n->next != nullptr) n->next->prev = n->prev;
        if (docNode->children == n) docNode->children = n->next;
        if (docNode->last == n) docNode->last = n->prev;
        n->next = n->prev = nullptr;
        dtd->parent = nullptr;
    }
    if (ext != nullptr) freeDtdNode(ext);
    if (in != nullptr && in != ext) freeDtdNode(in);
    freeList(cur->children);
    cur->children = cur->last = nullptr;
    freeNsList(cur->oldNs);
    freeString(dict, cur->version);
    freeString(dict, cur->encoding);
    freeString(dict, cur->URL);
    if (cur->name != nullptr) xmlFree(cur->name);
    releaseDocChunks(cur);
    xmlFree(cur);
    if (dict != nullptr) xmlDictFree(dict);
}
