// Inline node constructors for the tree builder's usual nodes: interned names, short text.
#ifndef TESSEL_SRC_TREE_FAST_BUILD_H
#define TESSEL_SRC_TREE_FAST_BUILD_H

#include "tree/internal.h"
#include "tree/pool.h"

#include <cstring>

namespace tessel::tree {

// Completes an attribute carved together with its value's text node (bytes,
// terminated): the text node's fields, the link between the two, and their
// registration, the attribute first, as when the two are built apart.
inline xmlAttrPtr linkAttrText(xmlDocPtr doc, xmlAttrPtr attr, xmlNodePtr text,
                               xmlChar *bytes) noexcept {
    text->type = XML_TEXT_NODE;
    text->name = xmlStringText;
    text->doc = doc;
    text->content = bytes;
    text->parent = reinterpret_cast<xmlNodePtr>(attr);
    attr->children = attr->last = text;
    registerNode(attr);
    registerNode(text);
    return attr;
}

// A zeroed node of doc's chunks with its type, document and name set, not
// registered yet. Null when out of memory (reported as what).
inline xmlNodePtr newBareNode(xmlDocPtr doc, xmlElementType type, const xmlChar *name,
                              const char *what) noexcept {
    xmlNodePtr cur = allocNodeInline(doc);
    if (cur == nullptr) {
        reportOutOfMemory(what);
        return nullptr;
    }
    cur->type = type;
    cur->doc = doc;
    cur->name = name;
    return cur;
}

// A registered element of doc named by a string of doc's dictionary (taken
// as it is), linked nowhere. Null when out of memory (reported).
inline xmlNodePtr newElementInterned(xmlDocPtr doc, const xmlChar *name) noexcept {
    xmlNodePtr cur = newBareNode(doc, XML_ELEMENT_NODE, name, "creating a node");
    if (cur != nullptr) registerNode(cur);
    return cur;
}

// A registered reference to ent named by a string of doc's dictionary
// (taken as it is), linked nowhere. Null when out of memory (reported).
inline xmlNodePtr newReferenceInterned(xmlDocPtr doc, const xmlChar *name,
                                       xmlEntityPtr ent) noexcept {
    xmlNodePtr cur =
        newBareNode(doc, XML_ENTITY_REF_NODE, name, "creating an entity reference");
    if (cur == nullptr) return nullptr;
    cur->children = cur->last = reinterpret_cast<xmlNodePtr>(ent);
    registerNode(cur);
    return cur;
}

// A registered text node of doc whose content is a string of doc's
// dictionary (read-only, never freed by the tree). Null when out of memory.
inline xmlNodePtr newTextShared(xmlDocPtr doc, const xmlChar *content) noexcept {
    xmlNodePtr cur = newBareNode(doc, XML_TEXT_NODE, xmlStringText, "creating a node");
    if (cur == nullptr) return nullptr;
    cur->content = const_cast<xmlChar *>(content);
    registerNode(cur);
    return cur;
}

// A registered text-like node of doc holding a copy of len bytes kept in
// the node's own piece. Null when out of memory.
inline xmlNodePtr newTextKept(xmlDocPtr doc, xmlElementType type, const xmlChar *name,
                              const xmlChar *text, int len) noexcept {
    xmlChar *bytes = nullptr;
    xmlNodePtr cur = allocNodeWithTextInline(doc, static_cast<std::size_t>(len), &bytes);
    if (cur == nullptr) {
        reportOutOfMemory("creating a node");
        return nullptr;
    }
    cur->type = type;
    cur->doc = doc;
    cur->name = name;
    pool::copyShort(bytes, text, static_cast<std::size_t>(len));
    bytes[len] = 0;
    cur->content = bytes;
    registerNode(cur);
    return cur;
}

// newAttrWithText for a name of doc's dictionary, inlined when the current
// chunk has room for the attribute, its text node and the value.
inline xmlAttrPtr newAttrInternedWithText(xmlDocPtr doc, const xmlChar *name, const xmlChar *value,
                                          int len) noexcept {
    constexpr std::size_t kPair = sizeof(xmlAttr) + sizeof(xmlNode);
    auto ulen = static_cast<std::size_t>(len);
    std::uint32_t tag = 0;
    unsigned char *mem = ulen < kOwnBlockText
                             ? pool::bump(doc, (kPair + ulen + 1 + 7) & ~std::size_t{7}, 2, &tag)
                             : nullptr;
    if (mem == nullptr) return newAttrWithText(doc, name, true, value, len);
    pool::clearBytes<kPair>(mem);
    auto *attr = reinterpret_cast<xmlAttrPtr>(mem);
    auto *text = reinterpret_cast<xmlNodePtr>(mem + sizeof(xmlAttr));
    xmlChar *bytes = mem + kPair;
    pool::setTag(attr, tag);
    pool::setTag(text,
                 (tag + static_cast<std::uint32_t>(sizeof(xmlAttr) / 8 << 1)) | pool::kTextFollows);
    pool::copyShort(bytes, value, ulen);
    bytes[ulen] = 0;
    attr->type = XML_ATTRIBUTE_NODE;
    attr->doc = doc;
    attr->name = name;
    return linkAttrText(doc, attr, text, bytes);
}

}  // namespace tessel::tree

#endif
