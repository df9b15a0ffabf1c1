// Attributes: creation, setting, lookup (with DTD defaults) and removal.
#include "tree/fast_build.h"
#include "tree/internal.h"
#include "tree/pool.h"

#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <initializer_list>

namespace tessel::tree {
namespace {

// Reads and edits the attributes of an element, a doubly linked list that starts at its properties
// pointer. Setters search that list by name and namespace href, change the value nodes of a match
// in place, and otherwise append a new attribute. The has and get calls go on to DTD defaults when
// no attribute matches; such a hit is a declaration cast to xmlAttrPtr, so its type must be
// checked before it is used as an attribute. ID registration is keyed by value and has to follow
// each value change. Removal unlinks before it frees.
bool isElement(const xmlNode *n) noexcept {
    return n != nullptr && n->type == XML_ELEMENT_NODE;
}

// Replaces attr's value nodes with a single text node holding value.
bool setRawValue(xmlAttrPtr attr, const xmlChar *value) noexcept {
    // The new text node is made before the old children are freed, so a failed allocation leaves
    // the old value in place. A null value leaves no children, which valueOf reads back as an
    // empty string.
    xmlNodePtr text = nullptr;
    if (value != nullptr) {
        text = xmlNewDocText(attr->doc, value);
        if (text == nullptr) return false;
    }
    freeList(attr->children);
    attr->children = attr->last = nullptr;
    if (text != nullptr) {
        text->parent = reinterpret_cast<xmlNodePtr>(attr);
        attr->children = attr->last = text;
    }
    return true;
}

void registerIdIfNeeded(xmlNodePtr node, xmlAttrPtr attr, const xmlChar *value) noexcept {
    if (attr->doc == nullptr || value == nullptr) return;
    if (xmlIsID(attr->doc, node, attr)) xmlAddID(nullptr, attr->doc, value, attr);
}

// With eat set, name belongs to this function from the call on, and failure paths release it too.
// There is no search for an existing attribute of the same name; a caller that wants replacement
// must look first, as xmlSetNsProp does.
xmlAttrPtr newProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name, const xmlChar *value,
                   bool eat) noexcept {
    xmlDocPtr doc = node != nullptr ? node->doc : nullptr;
    if (name == nullptr || (node != nullptr && node->type != XML_ELEMENT_NODE)) {
        if (eat) freeString(dictOf(doc), name);
        return nullptr;
    }
    auto *attr = static_cast<xmlAttrPtr>(allocNodeMem(doc, sizeof(xmlAttr)));
    if (attr == nullptr) {
        reportOutOfMemory("creating an attribute");
        if (eat) freeString(dictOf(doc), name);
        return nullptr;
    }
    attr->type = XML_ATTRIBUTE_NODE;
    attr->doc = doc;
    attr->ns = ns;
    attr->name = eat ? name : ownName(dictOf(doc), name);
    // Only a failed ownName gets here, since an eaten name was checked for null above; so there is
    // no name to release.
    if (attr->name == nullptr) {
        reportOutOfMemory("creating an attribute");
        freeNodeMem(attr);
        return nullptr;
    }
    if (value != nullptr) {
        // The value becomes one literal text node; entity references in it are not parsed, unlike
        // in xmlNewDocProp.
        xmlNodePtr text = xmlNewDocText(doc, value);
        if (text == nullptr) {
            freeString(dictOf(doc), attr->name);
            freeNodeMem(attr);
            return nullptr;
        }
        text->parent = reinterpret_cast<xmlNodePtr>(attr);
        attr->children = attr->last = text;
    }
    // Registration comes after the last step that can fail, which lets the failure paths above
    // simply hand the memory back.
    registerNode(attr);
    if (node != nullptr) {
        attr->parent = node;
        if (node->properties == nullptr) {
            node->properties = attr;
        } else {
            // Walking to the tail keeps attributes in the order they were added, at a cost that
            // grows with their number.
            xmlAttrPtr last = node->properties;
            while (last->next != nullptr) last = last->next;
            last->next = attr;
            attr->prev = last;
        }
        // The ID check needs the element as well as the attribute, so an attribute made without a
        // node is not registered here.
        registerIdIfNeeded(node, attr, value);
    }
    return attr;
}

// The attribute of node named name in namespace href (null: no namespace).
xmlAttrPtr findAttr(const xmlNode *node, const xmlChar *name, const xmlChar *href) noexcept {
    if (!isElement(node) || name == nullptr) return nullptr;
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        if (!xmlStrEqual(a->name, name)) continue;
        // A null href matches only attributes without a namespace, not attributes in any
        // namespace.
        if (href == nullptr) {
            if (a->ns == nullptr) return a;
        } else if (a->ns != nullptr && xmlStrEqual(a->ns->href, href)) {
            return a;
        }
    }
    return nullptr;
}

// The qualified name of an element as DTDs key it; *owned tells whether to free.
const xmlChar *elementQName(const xmlNode *node, xmlChar *buf, int size) noexcept {
    // The result may be node->name itself, buf, or a heap string when buf is too small: a 40-byte
    // prefix and a 60-byte name need 102 bytes with colon and terminator, more than the 100 that
    // declaredDefault offers. freeQName tells the three apart.
    if (node->ns == nullptr || node->ns->prefix == nullptr) return node->name;
    return xmlBuildQName(node->name, node->ns->prefix, buf, size);
}

void freeQName(const xmlChar *q, const xmlNode *node, const xmlChar *buf) noexcept {
    if (q != nullptr && q != node->name && q != buf) xmlFree(const_cast<xmlChar *>(q));
}

// A DTD attribute declaration with a default value for node's attribute
// name with the given prefix, searched in the internal then external subset.
xmlAttributePtr declaredDefault(const xmlNode *node, const xmlChar *name, const xmlChar *prefix,
                                bool anyPrefix) noexcept {
    xmlDocPtr doc = node->doc;
    if (doc == nullptr || (doc->intSubset == nullptr && doc->extSubset == nullptr)) return nullptr;
    xmlChar buf[100];
    const xmlChar *elem = elementQName(node, buf, sizeof buf);
    if (elem == nullptr) return nullptr;
    xmlAttributePtr found = nullptr;
    for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset}) {
        if (dtd == nullptr) continue;
        xmlAttributePtr decl = anyPrefix ? xmlGetDtdAttrDesc(dtd, elem, name)
                                         : xmlGetDtdQAttrDesc(dtd, elem, name, prefix);
        if (decl != nullptr && decl->defaultValue != nullptr) {
            // Leaving by break, not return, lets the one freeQName call below serve both outcomes.
            found = decl;
            break;
        }
    }
    freeQName(elem, node, buf);
    return found;
}

// Returns a new string that the caller must free, or null when there is no attribute.
xmlChar *valueOf(const xmlNode *node, xmlAttrPtr prop) noexcept {
    if (prop == nullptr) return nullptr;
    if (prop->type == XML_ATTRIBUTE_NODE) {
        xmlChar *v = xmlNodeListGetString(node->doc, prop->children, 1);
        // An attribute without children has an empty value, which must stay distinct from the null
        // that means absent.
        if (v == nullptr && prop->children == nullptr) v = xmlStrdup(BAD_CAST "");
        return v;
    }
    // The has functions may pass a DTD declaration in disguise; its value is the declared default.
    if (prop->type == XML_ATTRIBUTE_DECL)
        return xmlStrdup(reinterpret_cast<xmlAttributePtr>(prop)->defaultValue);
    return nullptr;
}

}  // namespace
}  // namespace tessel::tree

using namespace tessel::tree;

extern "C" xmlAttrPtr xmlNewProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value) {
    return newProp(node, nullptr, name, value, false);
}

extern "C" xmlAttrPtr xmlNewNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name,
                                   const xmlChar *value) {
    return newProp(node, ns, name, value, false);
}

// The caller gives up name even when this returns null.
extern "C" xmlAttrPtr xmlNewNsPropEatName(xmlNodePtr node, xmlNsPtr ns, xmlChar *name,
                                          const xmlChar *value) {
    return newProp(node, ns, name, value, true);
}

namespace tessel::tree {

// Stores name as given, without ownName, so it must outlive the attribute. The result has no value
// and no parent.
xmlAttrPtr newAttrInterned(xmlDocPtr doc, const xmlChar *name) noexcept {
    if (name == nullptr) return nullptr;
    auto *attr = static_cast<xmlAttrPtr>(allocNodeMem(doc, sizeof(xmlAttr)));
    if (attr == nullptr) {
        reportOutOfMemory("creating an attribute");
        return nullptr;
    }
    attr->type = XML_ATTRIBUTE_NODE;
    attr->doc = doc;
    attr->name = name;
    registerNode(attr);
    return attr;
}

// Takes value by length, so it needs no terminator: for len 3, bytes 0 to 2 are copied and
// bytes[3] is set to zero.
xmlAttrPtr newAttrWithText(xmlDocPtr doc, const xmlChar *name, bool interned, const xmlChar *value,
                           int len) noexcept {
    if (name == nullptr || value == nullptr || len < 0) return nullptr;
    xmlNodePtr text = nullptr;
    xmlChar *bytes = nullptr;
    xmlAttrPtr attr = allocAttrMemWithText(doc, static_cast<std::size_t>(len), &text, &bytes);
    if (attr == nullptr) {
        reportOutOfMemory("creating an attribute");
        return nullptr;
    }
    attr->type = XML_ATTRIBUTE_NODE;
    attr->doc = doc;
    attr->name = interned ? name : ownName(dictOf(doc), name);
    if (attr->name == nullptr) {
        reportOutOfMemory("creating an attribute");
        freeNodeMem(text);
        freeNodeMem(attr);
        return nullptr;
    }
    if (len > 0) std::memcpy(bytes, value, static_cast<std::size_t>(len));
    bytes[len] = 0;
    return linkAttrText(doc, attr, text, bytes);
}

}  // namespace tessel::tree

extern "C" xmlAttrPtr xmlNewDocProp(xmlDocPtr doc, const xmlChar *name, const xmlChar *value) {
    if (name == nullptr) return nullptr;
    auto *attr = static_cast<xmlAttrPtr>(allocNodeMem(doc, sizeof(xmlAttr)));
    if (attr == nullptr) {
        reportOutOfMemory("creating an attribute");
        return nullptr;
    }
    attr->type = XML_ATTRIBUTE_NODE;
    attr->doc = doc;
    attr->name = ownName(dictOf(doc), name);
    if (attr->name == nullptr) {
        reportOutOfMemory("creating an attribute");
        freeNodeMem(attr);
        return nullptr;
    }
    // An empty value gets no children, so a null list below can only mean failure.
    if (value != nullptr && value[0] != 0) {
        xmlNodePtr list = xmlStringGetNodeList(doc, value);
        if (list == nullptr) {
            freeString(dictOf(doc), attr->name);
            freeNodeMem(attr);
            return nullptr;
        }
        attr->children = list;
        // Each node of the list needs the attribute as parent, and last ends up on the final one.
        for (xmlNodePtr c = list; c != nullptr; c = c->next) {
            c->parent = reinterpret_cast<xmlNodePtr>(attr);
            attr->last = c;
        }
    }
    registerNode(attr);
    return attr;
}

extern "C" xmlAttrPtr xmlSetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name,
                                   const xmlChar *value) {
    if (!isElement(node) || name == nullptr) return nullptr;
    // Without an href, the search below would match an attribute in no namespace instead.
    if (ns != nullptr && ns->href == nullptr) return nullptr;
    xmlAttrPtr prop = findAttr(node, name, ns != nullptr ? ns->href : nullptr);
    if (prop == nullptr) return newProp(node, ns, name, value, false);
    bool wasId = prop->id != nullptr;
    // The ID table is keyed by value, so the old entry has to go before the value changes.
    if (wasId) xmlRemoveID(node->doc, prop);
    forgetRefs(prop);
    if (!setRawValue(prop, value)) return nullptr;
    // The match was by href, so the prefix may differ: setting b:x over a:x, both bound to one
    // URI, leaves the attribute as b:x.
    prop->ns = ns;
    // An attribute that was an ID stays one under its new value, without asking xmlIsID again.
    if (wasId && value != nullptr && node->doc != nullptr)
        xmlAddID(nullptr, node->doc, value, prop);
    else
        registerIdIfNeeded(node, prop, value);
    return prop;
}

extern "C" xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value) {
    if (!isElement(node) || name == nullptr) return nullptr;
    int plen = 0;
    // For "xml:lang", plen is 3 and local is "lang". A name without a prefix gives null and goes
    // straight to the last line.
    const xmlChar *local = xmlSplitQName3(name, &plen);
    if (local != nullptr) {
        xmlChar *prefix = xmlStrndup(name, plen);
        if (prefix == nullptr) return nullptr;
        xmlNsPtr ns = xmlSearchNs(node->doc, node, prefix);
        xmlFree(prefix);
        if (ns != nullptr) return xmlSetNsProp(node, ns, local, value);
    }
    // A prefix with no namespace in scope also ends here, and the whole name, colon included, is
    // set without a namespace.
    return xmlSetNsProp(node, nullptr, name, value);
}

extern "C" int xmlUnsetProp(xmlNodePtr node, const xmlChar *name) {
    xmlAttrPtr prop = findAttr(node, name, nullptr);
    if (prop == nullptr) return -1;
    // Unlinking first keeps the element and the neighbouring attributes from pointing at freed
    // memory.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(prop));
    freeAttr(prop);
    return 0;
}

extern "C" int xmlUnsetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name) {
    xmlAttrPtr prop = findAttr(node, name, ns != nullptr ? ns->href : nullptr);
    if (prop == nullptr) return -1;
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(prop));
    freeAttr(prop);
    return 0;
}

extern "C" xmlAttrPtr xmlHasProp(const xmlNode *node, const xmlChar *name) {
    if (!isElement(node) || name == nullptr) return nullptr;
    // Namespaces are ignored here: with a:x listed before x, asking for "x" returns a:x.
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next)
        if (xmlStrEqual(a->name, name)) return a;
    return reinterpret_cast<xmlAttrPtr>(declaredDefault(node, name, nullptr, true));
}

extern "C" xmlAttrPtr xmlHasNsProp(const xmlNode *node, const xmlChar *name,
                                   const xmlChar *nameSpace) {
    if (!isElement(node) || name == nullptr) return nullptr;
    if (xmlAttrPtr a = findAttr(node, name, nameSpace)) return a;
    if (nameSpace == nullptr)
        return reinterpret_cast<xmlAttrPtr>(declaredDefault(node, name, nullptr, false));
    // The xml prefix is bound without a declaration, so it is looked up directly rather than
    // through the namespaces in scope.
    if (xmlStrEqual(nameSpace, XML_XML_NAMESPACE))
        return reinterpret_cast<xmlAttrPtr>(declaredDefault(node, name, BAD_CAST "xml", false));
    // DTDs know prefixes, not URIs, so the prefixes in scope bound to this URI are tried until one
    // has a declared default. Default namespaces are skipped, as they do not apply to attributes.
    xmlNsPtr *list = xmlGetNsList(node->doc, node);
    if (list == nullptr) return nullptr;
    xmlAttributePtr found = nullptr;
    for (xmlNsPtr *p = list; *p != nullptr && found == nullptr; ++p)
        if ((*p)->prefix != nullptr && xmlStrEqual((*p)->href, nameSpace))
            found = declaredDefault(node, name, (*p)->prefix, false);
    xmlFree(list);
    return reinterpret_cast<xmlAttrPtr>(found);
}

extern "C" xmlChar *xmlGetProp(const xmlNode *node, const xmlChar *name) {
    return valueOf(node, xmlHasProp(node, name));
}

extern "C" xmlChar *xmlGetNsProp(const xmlNode *node, const xmlChar *name,
                                 const xmlChar *nameSpace) {
    return valueOf(node, xmlHasNsProp(node, name, nameSpace));
}

// Unlike xmlGetProp, this does not return the value of a namespaced attribute with the same local
// name.
extern "C" xmlChar *xmlGetNoNsProp(const xmlNode *node, const xmlChar *name) {
    return valueOf(node, xmlHasNsProp(node, name, nullptr));
}

extern "C" int xmlRemoveProp(xmlAttrPtr cur) {
    if (cur == nullptr || cur->type != XML_ATTRIBUTE_NODE) return -1;
    xmlNodePtr parent = cur->parent;
    if (parent == nullptr) return -1;
    // The attribute is freed only if it is really in its parent's list; otherwise nothing is
    // touched and the result is -1.
    for (xmlAttrPtr a = parent->properties; a != nullptr; a = a->next) {
        if (a != cur) continue;
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(cur));
        freeAttr(cur);
        return 0;
    }
    return -1;
}
