// DTD declarations: element, attribute-list and notation declarations, their tables and lookups.
#include "tree/internal.h"

#include <tessel/dict.h>
#include <tessel/hash.h>
#include <tessel/dtd.h>
#include <tessel/error.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <initializer_list>

namespace tessel::tree {
namespace {

// The DTD keeps its tables in untyped pointers. This is a bare cast, so callers check the slot for
// null themselves.
xmlHashTablePtr table(void *slot) noexcept {
    return static_cast<xmlHashTablePtr>(slot);
}

// Splits a qualified name into interned local and prefix parts.
bool splitOwned(xmlDictPtr dict, const xmlChar *qname, const xmlChar *&local,
                const xmlChar *&prefix) noexcept {
    int plen = 0;
    // xmlSplitQName3 returns null when there is no prefix to split off. For "xs:element" it sets
    // plen to 2 and returns a pointer to "element" inside qname.
    const xmlChar *l = xmlSplitQName3(qname, &plen);
    prefix = nullptr;
    if (l == nullptr) {
        local = ownName(dict, qname);
        return local != nullptr;
    }
    prefix = ownName(dict, qname, plen);
    local = ownName(dict, l);
    // Both copies are tried before the test, so one cleanup covers either failure. Afterwards
    // local and prefix hold released strings, and the caller must not use or free them.
    if (prefix == nullptr || local == nullptr) {
        freeString(dict, prefix);
        freeString(dict, local);
        return false;
    }
    return true;
}

// Splits a qualified name for a lookup, into buf when it is short enough.
struct SplitName {
    // May point into the string given to the constructor, which therefore has to outlive this
    // object. Null means that memory for the prefix ran out, and users test for it before a
    // lookup.
    const xmlChar *local = nullptr;
    const xmlChar *prefix = nullptr;
    xmlChar buf[64];
    xmlChar *heap = nullptr;
    explicit SplitName(const xmlChar *qname) noexcept {
        int plen = 0;
        const xmlChar *l = xmlSplitQName3(qname, &plen);
        if (l == nullptr) {
            local = qname;
            return;
        }
        local = l;
        // The prefix needs a terminator of its own, because in the qualified name a ':' follows
        // it. Up to 63 bytes fit in buf with the zero; from 64 on it is copied to the heap.
        if (plen < static_cast<int>(sizeof buf)) {
            std::memcpy(buf, qname, static_cast<size_t>(plen));
            buf[plen] = 0;
            prefix = buf;
        } else {
            heap = xmlStrndup(qname, plen);
            prefix = heap;
            // Clearing local is the only sign of failure. Left set, the lookup would run with a
            // null prefix and could find the unprefixed declaration of the same name.
            if (heap == nullptr) local = nullptr;
        }
    }
    ~SplitName() {
        if (heap != nullptr) xmlFree(heap);
    }
    // A copy would have a prefix pointing into the other object's buf, and both destructors would
    // free the same heap block.
    SplitName(const SplitName &) = delete;
    SplitName &operator=(const SplitName &) = delete;
};

// Makes a declaration that is in no table and not among the DTD's children.
// XML_ELEMENT_TYPE_UNDEFINED marks it as a placeholder until xmlAddElementDecl gives it a real
// type.
xmlElementPtr newElementDecl(xmlDtdPtr dtd, const xmlChar *qname) noexcept {
    auto *e = static_cast<xmlElementPtr>(xmlMalloc(sizeof(xmlElement)));
    if (e == nullptr) {
        reportOutOfMemory("creating an element declaration");
        return nullptr;
    }
    std::memset(e, 0, sizeof *e);
    e->type = XML_ELEMENT_DECL;
    e->etype = XML_ELEMENT_TYPE_UNDEFINED;
    e->doc = dtd->doc;
    e->parent = dtd;
    if (!splitOwned(dictOf(dtd->doc), qname, e->name, e->prefix)) {
        reportOutOfMemory("creating an element declaration");
        // Plain xmlFree will do: splitOwned has released its strings, and the declaration is not
        // registered yet.
        xmlFree(e);
        return nullptr;
    }
    registerNode(e);
    return e;
}

// The element declaration for qname in dtd, creating an undefined
// placeholder (in the table only) when there is none yet.
xmlElementPtr elementOrPlaceholder(xmlDtdPtr dtd, const xmlChar *qname) noexcept {
    // ensureTable gets the DTD's own slot, so a table made for the first declaration is there for
    // the next.
    xmlHashTablePtr elements = ensureTable(dtd->elements, dictOf(dtd->doc));
    if (elements == nullptr) return nullptr;
    {
        // The inner scope ends the split's life before the new declaration is made; its strings
        // serve the lookup alone, and newElementDecl makes lasting ones.
        SplitName split(qname);
        if (split.local == nullptr) return nullptr;
        if (auto *e =
                static_cast<xmlElementPtr>(xmlHashLookup2(elements, split.local, split.prefix)))
            return e;
    }
    xmlElementPtr e = newElementDecl(dtd, qname);
    if (e == nullptr) return nullptr;
    // The declaration is registered by now, so failure goes through freeElementDecl, which
    // deregisters it and frees its names.
    if (xmlHashAddEntry2(elements, e->name, e->prefix, e) != 0) {
        reportOutOfMemory("adding an element declaration");
        freeElementDecl(e);
        return nullptr;
    }
    return e;
}

// Matches both forms of namespace declaration: "xmlns" without a prefix, and names such as
// xmlns:a, where "xmlns" is the prefix.
bool isXmlnsDecl(const xmlAttribute *a) noexcept {
    return (a->prefix == nullptr && xmlStrEqual(a->name, BAD_CAST "xmlns")) ||
           (a->prefix != nullptr && xmlStrEqual(a->prefix, BAD_CAST "xmlns"));
}

// Keeps declaration order, except that namespace declarations come first:
// defaulted xmlns attributes must be in place before the others are read.
thread_local unsigned long long declarationStepCount = 0;

// Puts attr into the element's nexth list. link addresses the pointer to be changed, so the head
// needs no special case. The optional tails map gives the last attribute of an element and spares
// ordinary appends the walk; without it, long attribute lists cost a full walk per declaration.
void hangAttribute(xmlElementPtr elem, xmlAttributePtr attr, AttributeTails *tails) noexcept {
    xmlAttributePtr *link = &elem->attributes;
    ++declarationStepCount;
    auto known = tails != nullptr ? tails->find(elem) : AttributeTails::iterator{};
    // Stops after the leading run of namespace declarations. Adding xmlns:b to xmlns:a, id gives
    // xmlns:a, xmlns:b, id, and id remains the tail.
    if (isXmlnsDecl(attr)) {
        while (*link != nullptr && isXmlnsDecl(*link))
            link = &(*link)->nexth, ++declarationStepCount;
    } else if (tails != nullptr && known != tails->end()) {
        // Relies on the recorded attribute being the last one still in the list. unhangAttribute
        // does not update the map, so a map must not be kept in use across removals.
        link = &known->second->nexth;
    } else {
        while (*link != nullptr) link = &(*link)->nexth, ++declarationStepCount;
    }
    attr->nexth = *link;
    *link = attr;
    // The tail changes only if attr ended up last. A namespace declaration put in front of others
    // leaves the entry as it was.
    if (tails == nullptr || attr->nexth != nullptr) return;
    try {
        (*tails)[elem] = attr;
    } catch (...) {
        // Without the entry the next append walks the list: slower, not wrong.
        tails->erase(elem);
    }
}

// Takes attr out of the element's list and does nothing if it is not there. The cleared nexth
// keeps a removed declaration from leading back into the list.
void unhangAttribute(xmlElementPtr elem, xmlAttributePtr attr) noexcept {
    for (xmlAttributePtr *link = &elem->attributes; *link != nullptr; link = &(*link)->nexth)
        if (*link == attr) {
            *link = attr->nexth;
            attr->nexth = nullptr;
            return;
        }
}

}  // namespace

// Frees the declaration and what it owns, but does not unlink it or take it out of a table. That
// has to happen first, or the DTD keeps a dangling pointer. The document must still exist, since
// its dictionary is needed to release the names.
void freeElementDecl(xmlElementPtr elem) noexcept {
    if (elem == nullptr) return;
    deregisterNode(elem);
    xmlDictPtr dict = dictOf(elem->doc);
    xmlFreeDocElementContent(elem->doc, elem->content);
    // The content model is released through a hook, which may not be installed.
    if (elem->contModel != nullptr && hooks().freeContentModel != nullptr)
        hooks().freeContentModel(elem->contModel);
    freeString(dict, elem->name);
    freeString(dict, elem->prefix);
    xmlFree(elem);
}

// Also used for a half-built declaration in addAttributeDecl, where strings not reached yet are
// null. It frees the enumeration too, so whoever handed that in must not.
void freeAttributeDecl(xmlAttributePtr attr) noexcept {
    if (attr == nullptr) return;
    deregisterNode(attr);
    xmlDictPtr dict = dictOf(attr->doc);
    xmlFreeEnumeration(attr->tree);
    freeString(dict, attr->name);
    freeString(dict, attr->prefix);
    freeString(dict, attr->elem);
    freeString(dict, attr->defaultValue);
    xmlFree(attr);
}

// Takes a declaration out of its DTD's tables without freeing it. Call it while parent and the
// names are still intact, because they are what finds the entry.
void dropDeclFromTables(xmlNodePtr decl) noexcept {
    auto *dtd = reinterpret_cast<xmlDtdPtr>(decl->parent);
    if (dtd == nullptr || dtd->type != XML_DTD_NODE) return;
    switch (decl->type) {
        case XML_ENTITY_DECL: {
            auto *ent = reinterpret_cast<xmlEntityPtr>(decl);
            // General and parameter entities have separate tables and may share a name. Comparing
            // the entry found with ent keeps the other one's entry from being removed. The null
            // last argument means that the entity is not freed with its entry.
            for (void *slot : {dtd->entities, dtd->pentities})
                if (slot != nullptr && xmlHashLookup(table(slot), ent->name) == ent)
                    xmlHashRemoveEntry(table(slot), ent->name, nullptr);
            return;
        }
        case XML_ELEMENT_DECL: {
            auto *e = reinterpret_cast<xmlElementPtr>(decl);
            if (dtd->elements != nullptr &&
                xmlHashLookup2(table(dtd->elements), e->name, e->prefix) == e)
                xmlHashRemoveEntry2(table(dtd->elements), e->name, e->prefix, nullptr);
            // Its attribute declarations stay in the table but no longer hang on it.
            for (xmlAttributePtr a = e->attributes; a != nullptr;) {
                // next has to be read before nexth is cleared, or the walk would end after the
                // first attribute.
                xmlAttributePtr next = a->nexth;
                a->nexth = nullptr;
                a = next;
            }
            e->attributes = nullptr;
            return;
        }
        case XML_ATTRIBUTE_DECL: {
            auto *a = reinterpret_cast<xmlAttributePtr>(decl);
            if (dtd->attributes != nullptr &&
                xmlHashLookup3(table(dtd->attributes), a->name, a->prefix, a->elem) == a)
                xmlHashRemoveEntry3(table(dtd->attributes), a->name, a->prefix, a->elem, nullptr);
            if (a->elem != nullptr && dtd->elements != nullptr) {
                // elem holds the qualified name as declared, while elements are filed under local
                // name and prefix, so it is split again to find the owner.
                SplitName split(a->elem);
                if (split.local != nullptr)
                    if (auto *e = static_cast<xmlElementPtr>(
                            xmlHashLookup2(table(dtd->elements), split.local, split.prefix)))
                        unhangAttribute(e, a);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace tessel::tree

using namespace tessel::tree;

extern "C" xmlElementPtr xmlAddElementDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *name,
                                           xmlElementTypeVal type, xmlElementContentPtr content) {
    if (dtd == nullptr || name == nullptr) return nullptr;
    // The content must fit the type: EMPTY and ANY take none, MIXED and ELEMENT require it. Other
    // types, the undefined one included, are refused before the DTD is touched.
    switch (type) {
        case XML_ELEMENT_TYPE_EMPTY:
        case XML_ELEMENT_TYPE_ANY:
            if (content != nullptr) return nullptr;
            break;
        case XML_ELEMENT_TYPE_MIXED:
        case XML_ELEMENT_TYPE_ELEMENT:
            if (content == nullptr) return nullptr;
            break;
        default:
            return nullptr;
    }
    // If an ATTLIST for this element came first, its placeholder is returned and filled in below,
    // with the attributes already hanging on it.
    xmlElementPtr ret = elementOrPlaceholder(dtd, name);
    if (ret == nullptr) return nullptr;
    // The first declaration stands. A second one is reported and dropped, and the existing one is
    // left as it was.
    if (ret->etype != XML_ELEMENT_TYPE_UNDEFINED) {
        validityMessage(ctxt, XML_ERR_ERROR, XML_DTD_ELEM_REDEFINED, "Redefinition of element %s",
                        reinterpret_cast<const char *>(name));
        return nullptr;
    }
    if (content != nullptr) {
        // The tree given in is copied, so the caller still owns its own. The type is set only
        // after this has worked.
        ret->content = xmlCopyDocElementContent(dtd->doc, content);
        if (ret->content == nullptr) return nullptr;  // stays an undefined placeholder
    }
    ret->etype = type;
    xmlNodePtr node = reinterpret_cast<xmlNodePtr>(ret);
    // No previous sibling and not the first child means that it is not linked yet. A placeholder
    // thus enters the DTD's children at the place of its element declaration, not of the ATTLIST
    // that created it.
    if (node->prev == nullptr && dtd->children != node)
        appendChildRaw(reinterpret_cast<xmlNodePtr>(dtd), node);
    return ret;
}

extern "C" xmlAttributePtr xmlAddAttributeDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                               const xmlChar *elem, const xmlChar *name,
                                               const xmlChar *ns, xmlAttributeType type,
                                               xmlAttributeDefault def, const xmlChar *defaultValue,
                                               xmlEnumerationPtr tree) {
    return tessel::tree::addAttributeDecl(ctxt, dtd, elem, name, ns, type, def, defaultValue, tree,
                                          nullptr);
}

namespace tessel::tree {

// Counts the steps spent on attribute lists, in hangAttribute and in the ID check, for the calling
// thread alone. The counter is not reset, so measure a piece of work by the difference of two
// readings.
unsigned long long declarationSteps() {
    return declarationStepCount;
}

// Takes over tree in every case: a refusal frees it, and a success stores it in the declaration.
// Null does not have to mean an error, since repeated declarations are dropped that way too.
xmlAttributePtr addAttributeDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *elem,
                                 const xmlChar *name, const xmlChar *ns, xmlAttributeType type,
                                 xmlAttributeDefault def, const xmlChar *defaultValue,
                                 xmlEnumerationPtr tree, AttributeTails *tails) {
    // The range tests rely on the order of the enumerators, with the first and last of each enum
    // as bounds.
    if (dtd == nullptr || name == nullptr || elem == nullptr || type < XML_ATTRIBUTE_CDATA ||
        type > XML_ATTRIBUTE_NOTATION || def < XML_ATTRIBUTE_NONE || def > XML_ATTRIBUTE_FIXED) {
        xmlFreeEnumeration(tree);
        return nullptr;
    }
    xmlDocPtr doc = dtd->doc;
    // The internal subset is read first and its declarations bind.
    if (doc != nullptr && doc->extSubset == dtd && doc->intSubset != nullptr &&
        doc->intSubset->attributes != nullptr &&
        xmlHashLookup3(table(doc->intSubset->attributes), name, ns, elem) != nullptr) {
        xmlFreeEnumeration(tree);
        return nullptr;
    }
    xmlDictPtr dict = dictOf(doc);
    xmlHashTablePtr attrs = ensureTable(dtd->attributes, dict);
    if (attrs == nullptr) {
        xmlFreeEnumeration(tree);
        return nullptr;
    }
    // Attributes are keyed by local name, prefix and the element's qualified name. The first
    // declaration binds, so a repeat brings a warning and changes nothing.
    if (xmlHashLookup3(attrs, name, ns, elem) != nullptr) {
        validityMessage(ctxt, XML_ERR_WARNING, XML_DTD_ATTRIBUTE_REDEFINED,
                        "Attribute %s of element %s: already defined",
                        reinterpret_cast<const char *>(name), reinterpret_cast<const char *>(elem));
        xmlFreeEnumeration(tree);
        return nullptr;
    }
    // An element not declared so far gets a placeholder here. It stays in the table even if a
    // later step fails, and a later xmlAddElementDecl can fill it.
    xmlElementPtr owner = elementOrPlaceholder(dtd, elem);
    if (owner == nullptr) {
        xmlFreeEnumeration(tree);
        return nullptr;
    }
    // Reports a second ID attribute once. The break leaves just the loop, so the attribute is
    // still added.
    if (type == XML_ATTRIBUTE_ID) {
        for (xmlAttributePtr a = owner->attributes; a != nullptr;
             a = a->nexth, ++declarationStepCount)
            if (a->atype == XML_ATTRIBUTE_ID) {
                validityMessage(ctxt, XML_ERR_ERROR, XML_DTD_MULTIPLE_ID,
                                "Element %s has too many ID attributes defined : %s",
                                reinterpret_cast<const char *>(elem),
                                reinterpret_cast<const char *>(name));
                break;
            }
    }
    auto *ret = static_cast<xmlAttributePtr>(xmlMalloc(sizeof(xmlAttribute)));
    if (ret == nullptr) {
        reportOutOfMemory("creating an attribute declaration");
        xmlFreeEnumeration(tree);
        return nullptr;
    }
    std::memset(ret, 0, sizeof *ret);
    ret->type = XML_ATTRIBUTE_DECL;
    ret->atype = type;
    ret->def = def;
    ret->doc = doc;
    ret->parent = dtd;
    // From here on ret owns the enumeration, which is why the failure path below has no separate
    // call to free it.
    ret->tree = tree;
    bool ok = (ret->name = ownName(dict, name)) != nullptr;
    if (ok && ns != nullptr) ok = (ret->prefix = ownName(dict, ns)) != nullptr;
    if (ok) ok = (ret->elem = ownName(dict, elem)) != nullptr;
    if (ok && defaultValue != nullptr)
        ok = (ret->defaultValue = ownName(dict, defaultValue)) != nullptr;
    // Registered even if a copy failed, because freeAttributeDecl deregisters what it is given.
    registerNode(ret);
    if (ok && xmlHashAddEntry3(attrs, ret->name, ret->prefix, ret->elem, ret) != 0) ok = false;
    if (!ok) {
        reportOutOfMemory("adding an attribute declaration");
        freeAttributeDecl(ret);
        return nullptr;
    }
    // Hanging and linking come last, after the final step that can fail, so the failure path has
    // no list to repair.
    hangAttribute(owner, ret, tails);
    appendChildRaw(reinterpret_cast<xmlNodePtr>(dtd), reinterpret_cast<xmlNodePtr>(ret));
    return ret;
}

}  // namespace tessel::tree

extern "C" xmlNotationPtr xmlAddNotationDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                             const xmlChar *name, const xmlChar *PublicID,
                                             const xmlChar *SystemID) {
    // A notation needs a public or a system identifier; with neither it is refused.
    if (dtd == nullptr || name == nullptr || (PublicID == nullptr && SystemID == nullptr))
        return nullptr;
    xmlHashTablePtr notations = ensureTable(dtd->notations, dictOf(dtd->doc));
    if (notations == nullptr) return nullptr;
    if (xmlHashLookup(notations, name) != nullptr) {
        validityMessage(ctxt, XML_ERR_ERROR, XML_DTD_NOTATION_REDEFINED,
                        "Notation %s already defined", reinterpret_cast<const char *>(name));
        return nullptr;
    }
    // A notation lives in the table alone: it is not registered and not linked among the DTD's
    // children.
    auto *n = static_cast<xmlNotationPtr>(xmlMalloc(sizeof(xmlNotation)));
    if (n == nullptr) {
        reportOutOfMemory("creating a notation");
        return nullptr;
    }
    std::memset(n, 0, sizeof *n);
    // These are heap copies, not dictionary strings, so the cleanup passes a null dictionary to
    // freeString.
    bool ok = (n->name = xmlStrdup(name)) != nullptr;
    if (ok && PublicID != nullptr) ok = (n->PublicID = xmlStrdup(PublicID)) != nullptr;
    if (ok && SystemID != nullptr) ok = (n->SystemID = xmlStrdup(SystemID)) != nullptr;
    if (ok) ok = xmlHashAddEntry(notations, n->name, n) == 0;
    if (!ok) {
        reportOutOfMemory("adding a notation");
        freeString(nullptr, n->name);
        freeString(nullptr, n->PublicID);
        freeString(nullptr, n->SystemID);
        xmlFree(n);
        return nullptr;
    }
    return n;
}

// Takes the qualified name and splits it. The result may be a placeholder that only an ATTLIST has
// created, so check etype before relying on the content.
extern "C" xmlElementPtr xmlGetDtdElementDesc(xmlDtdPtr dtd, const xmlChar *name) {
    if (dtd == nullptr || name == nullptr || dtd->elements == nullptr) return nullptr;
    SplitName split(name);
    if (split.local == nullptr) return nullptr;
    return static_cast<xmlElementPtr>(
        xmlHashLookup2(table(dtd->elements), split.local, split.prefix));
}

// For callers that already have the parts: name is the local name, and prefix is null if there is
// none.
extern "C" xmlElementPtr xmlGetDtdQElementDesc(xmlDtdPtr dtd, const xmlChar *name,
                                               const xmlChar *prefix) {
    if (dtd == nullptr || name == nullptr || dtd->elements == nullptr) return nullptr;
    return static_cast<xmlElementPtr>(xmlHashLookup2(table(dtd->elements), name, prefix));
}

// Only the attribute name is split; elem is compared whole, as it was declared. For "xml:lang" on
// "x:item" the key is "lang", "xml", "x:item".
extern "C" xmlAttributePtr xmlGetDtdAttrDesc(xmlDtdPtr dtd, const xmlChar *elem,
                                             const xmlChar *name) {
    if (dtd == nullptr || name == nullptr || elem == nullptr || dtd->attributes == nullptr)
        return nullptr;
    SplitName split(name);
    if (split.local == nullptr) return nullptr;
    return static_cast<xmlAttributePtr>(
        xmlHashLookup3(table(dtd->attributes), split.local, split.prefix, elem));
}

// Like xmlGetDtdAttrDesc with the attribute name already split, but elem must still be the
// qualified name.
extern "C" xmlAttributePtr xmlGetDtdQAttrDesc(xmlDtdPtr dtd, const xmlChar *elem,
                                              const xmlChar *name, const xmlChar *prefix) {
    if (dtd == nullptr || name == nullptr || elem == nullptr || dtd->attributes == nullptr)
        return nullptr;
    return static_cast<xmlAttributePtr>(xmlHashLookup3(table(dtd->attributes), name, prefix, elem));
}

extern "C" xmlNotationPtr xmlGetDtdNotationDesc(xmlDtdPtr dtd, const xmlChar *name) {
    if (dtd == nullptr || name == nullptr || dtd->notations == nullptr) return nullptr;
    return static_cast<xmlNotationPtr>(xmlHashLookup(table(dtd->notations), name));
}
