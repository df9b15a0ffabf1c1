// The document's ID and IDREF tables, and which attributes count as IDs or references.
#include "tree/internal.h"

#include <tessel/dict.h>
#include <tessel/dtd.h>
#include <tessel/error.h>
#include <tessel/hash.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <initializer_list>

namespace tessel::tree {
namespace {

xmlHashTablePtr table(void *slot) noexcept {
    return static_cast<xmlHashTablePtr>(slot);
}

// Clears the attribute's back pointer before the record goes, but only when it points at this
// record: an attribute given a new ID since then keeps that one. The strings go through dict
// because ownName may have interned them there.
void freeId(xmlIDPtr id, xmlDictPtr dict) noexcept {
    if (id->attr != nullptr && id->attr->id == id) id->attr->id = nullptr;
    freeString(dict, id->value);
    freeString(dict, id->name);
    xmlFree(id);
}

// Frees ref and every record after it. The null dictionary matches xmlAddRef, which gives each
// record a plain heap copy of its value. To free a single record, its next must be cleared first,
// as dropRefs does.
void freeRefList(xmlRefPtr ref) noexcept {
    while (ref != nullptr) {
        xmlRefPtr next = ref->next;
        freeString(nullptr, ref->value);
        freeString(nullptr, ref->name);
        xmlFree(ref);
        ref = next;
    }
}

// Matches the xml namespace by its URI or by the literal prefix "xml". The local name is compared
// case-sensitively, unlike the HTML rule in xmlIsID.
bool isXmlId(const xmlAttr *attr) noexcept {
    if (!xmlStrEqual(attr->name, BAD_CAST "id")) return false;
    if (attr->ns == nullptr) return false;
    return xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE) ||
           (attr->ns->prefix != nullptr && xmlStrEqual(attr->ns->prefix, BAD_CAST "xml"));
}

bool isHtml(const xmlDoc *doc) noexcept {
    return doc->type == XML_HTML_DOCUMENT_NODE || (doc->properties & XML_DOC_HTML) != 0;
}

// The declared type of attr on elem, looked up in both subsets; 0 when undeclared.
int declaredType(const xmlDoc *doc, const xmlNode *elem, const xmlAttr *attr) noexcept {
    if (doc->intSubset == nullptr && doc->extSubset == nullptr) return 0;
    xmlChar ebuf[100];
    const xmlChar *ename = elem->name;
    // Declarations are looked up by qualified name, so a prefixed element needs prefix:name. The
    // name is built in ebuf when it fits, otherwise on the heap.
    if (elem->ns != nullptr && elem->ns->prefix != nullptr)
        ename = xmlBuildQName(elem->name, elem->ns->prefix, ebuf, sizeof ebuf);
    if (ename == nullptr) return 0;
    const xmlChar *aprefix = attr->ns != nullptr ? attr->ns->prefix : nullptr;
    int type = 0;
    // The internal subset comes first and the loop stops at the first hit, so its declaration wins
    // over one in the external subset.
    for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset}) {
        if (dtd == nullptr) continue;
        xmlAttributePtr decl = xmlGetDtdQAttrDesc(dtd, ename, attr->name, aprefix);
        if (decl != nullptr) {
            type = decl->atype;
            break;
        }
    }
    // Only a name that outgrew ebuf is on the heap. A 60-byte prefix with a 45-byte name needs 60
    // + 1 + 45 + 1 = 107 bytes, over the 100 available, so it is freed here.
    if (ename != elem->name && ename != ebuf) xmlFree(const_cast<xmlChar *>(ename));
    return type;
}

}  // namespace

void freeIdTable(xmlDocPtr doc) noexcept {
    if (doc->ids == nullptr) return;
    xmlHashTablePtr ids = table(doc->ids);
    // The slot is cleared before any record is freed, so the document never points at a table
    // being torn down.
    doc->ids = nullptr;
    // The dictionary outlives this call; the deallocator cannot take it as an argument.
    struct Scan {
        xmlDictPtr dict;
    } scan{doc->dict};
    xmlHashScan(
        ids,
        [](void *payload, void *data, const xmlChar *) {
            freeId(static_cast<xmlIDPtr>(payload), static_cast<Scan *>(data)->dict);
        },
        &scan);
    // The scan has already freed the records, so the table is released without a deallocator;
    // passing one would free them twice.
    xmlHashFree(ids, nullptr);
}

void freeRefTable(xmlDocPtr doc) noexcept {
    if (doc->refs == nullptr) return;
    xmlHashTablePtr refs = table(doc->refs);
    doc->refs = nullptr;
    // Reference records need no dictionary, so the table's own deallocator can free each list in
    // one pass.
    xmlHashFree(
        refs, [](void *payload, const xmlChar *) { freeRefList(static_cast<xmlRefPtr>(payload)); });
}

}  // namespace tessel::tree

using namespace tessel::tree;

// Registers attr as the owner of value and returns the record, which the table owns. Registering
// the same pair again returns the existing record. Null means a missing argument, an empty value,
// a value held by another attribute, or no memory.
extern "C" xmlIDPtr xmlAddID(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value,
                             xmlAttrPtr attr) {
    if (doc == nullptr || value == nullptr || attr == nullptr || value[0] == 0) return nullptr;
    xmlHashTablePtr ids = ensureTable(doc->ids, doc->dict);
    if (ids == nullptr) return nullptr;
    if (auto *old = static_cast<xmlIDPtr>(xmlHashLookup(ids, value))) {
        if (old->attr == attr) return old;
        if (old->attr == nullptr) {
            // Left behind by a streaming pass: the value is free for this attribute.
            old->attr = attr;
            attr->id = old;
            attr->atype = XML_ATTRIBUTE_ID;
            return old;
        }
        // The first owner keeps the value; attr is left unmarked and the caller gets null. With a
        // null ctxt the clash goes unreported, which moveOne in link.cpp relies on when it moves
        // IDs between documents.
        validityMessage(ctxt, XML_ERR_ERROR, XML_DTD_ID_REDEFINED, "ID %s already defined",
                        reinterpret_cast<const char *>(value));
        return nullptr;
    }
    auto *id = static_cast<xmlIDPtr>(xmlMalloc(sizeof(xmlID)));
    if (id == nullptr) {
        reportOutOfMemory("adding an ID");
        return nullptr;
    }
    std::memset(id, 0, sizeof *id);
    id->value = ownName(doc->dict, value);
    id->doc = doc;
    id->attr = attr;
    if (attr->parent != nullptr) id->lineno = attr->parent->line;
    // The null test comes first so that a failed copy never reaches the table as a key. attr has
    // not been touched yet, so undoing the record is enough.
    if (id->value == nullptr || xmlHashAddEntry(ids, id->value, id) != 0) {
        reportOutOfMemory("adding an ID");
        freeString(doc->dict, id->value);
        xmlFree(id);
        return nullptr;
    }
    // An ID registered before remains the attribute's; the table keeps one entry per value.
    if (attr->id != nullptr && attr->id != id) {
        xmlIDPtr prev = attr->id;
        // The older record stays in the table without an owner. If attr goes from "a" to "b",
        // xmlGetID for "a" then gives null, and another attribute may take "a" over through the
        // branch above.
        if (prev->attr == attr) prev->attr = nullptr;
    }
    attr->id = id;
    attr->atype = XML_ATTRIBUTE_ID;
    return id;
}

// Returns 0 only when the table held this attribute's record and it was freed. The attribute loses
// its ID mark even on the later -1 paths.
extern "C" int xmlRemoveID(xmlDocPtr doc, xmlAttrPtr attr) {
    if (doc == nullptr || attr == nullptr) return -1;
    xmlIDPtr id = attr->id;
    if (id == nullptr) return -1;
    attr->id = nullptr;
    if (attr->atype == XML_ATTRIBUTE_ID) attr->atype = 0;
    if (doc->ids == nullptr) return -1;
    xmlHashTablePtr ids = table(doc->ids);
    // Compares records, not just values: an entry for the same value that belongs to a different
    // record must stay.
    if (xmlHashLookup(ids, id->value) != id) return -1;
    // The entry is removed while id->value is still alive, since that string is the lookup key. No
    // deallocator is passed because freeId below needs the dictionary.
    xmlHashRemoveEntry(ids, id->value, nullptr);
    id->attr = nullptr;
    freeId(id, doc->dict);
    return 0;
}

// Null covers both an unknown value and a record whose attribute is gone.
extern "C" xmlAttrPtr xmlGetID(xmlDocPtr doc, const xmlChar *ID) {
    if (doc == nullptr || ID == nullptr || doc->ids == nullptr) return nullptr;
    auto *id = static_cast<xmlIDPtr>(xmlHashLookup(table(doc->ids), ID));
    return id != nullptr ? id->attr : nullptr;
}

// Tries the rules from the least context to the most: xml:id needs no document, HTML goes by names
// alone, and anything else needs a DTD declaration of type ID.
extern "C" int xmlIsID(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr) {
    if (attr == nullptr || attr->name == nullptr) return 0;
    if (isXmlId(attr)) return 1;
    if (doc == nullptr) return 0;
    if (isHtml(doc)) {
        if (xmlStrcasecmp(attr->name, BAD_CAST "id") == 0) return 1;
        // In HTML, name is an ID on an a element only, so name on an input gives 0. Without an
        // element to check, name is accepted.
        if (xmlStrcasecmp(attr->name, BAD_CAST "name") == 0 &&
            (elem == nullptr || xmlStrcasecmp(elem->name, BAD_CAST "a") == 0))
            return 1;
        return 0;
    }
    if (elem == nullptr) elem = attr->parent;
    if (elem == nullptr || elem->type != XML_ELEMENT_NODE) return 0;
    return declaredType(doc, elem, attr) == XML_ATTRIBUTE_ID ? 1 : 0;
}

// Records that attr refers to value. Each distinct value has one table entry whose payload is the
// head of a linked list, so many attributes can refer to the same ID. The target ID need not
// exist.
extern "C" xmlRefPtr xmlAddRef(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value,
                               xmlAttrPtr attr) {
    (void)ctxt;
    if (doc == nullptr || value == nullptr || attr == nullptr) return nullptr;
    xmlHashTablePtr refs = ensureTable(doc->refs, doc->dict);
    if (refs == nullptr) return nullptr;
    auto *ref = static_cast<xmlRefPtr>(xmlMalloc(sizeof(xmlRef)));
    if (ref == nullptr) {
        reportOutOfMemory("adding a reference");
        return nullptr;
    }
    std::memset(ref, 0, sizeof *ref);
    ref->value = xmlStrdup(value);
    ref->attr = attr;
    if (attr->parent != nullptr) ref->lineno = attr->parent->line;
    if (ref->value == nullptr) {
        reportOutOfMemory("adding a reference");
        xmlFree(ref);
        return nullptr;
    }
    auto *head = static_cast<xmlRefPtr>(xmlHashLookup(refs, value));
    if (head == nullptr) {
        if (xmlHashAddEntry(refs, ref->value, ref) != 0) {
            reportOutOfMemory("adding a reference");
            // The record's next is still null, so this frees just the one record.
            freeRefList(ref);
            return nullptr;
        }
    } else {
        // Appended, so references to one value stay in document order.
        while (head->next != nullptr) head = head->next;
        head->next = ref;
    }
    // Only an unmarked attribute is marked, so a declared IDREFS keeps its type. forgetRefs and
    // moveOne use this mark to decide whether there are records to drop.
    if (attr->atype == 0) attr->atype = XML_ATTRIBUTE_IDREF;
    return ref;
}

extern "C" int xmlIsRef(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr) {
    if (doc == nullptr || attr == nullptr || attr->name == nullptr) return 0;
    if (isHtml(doc)) return 0;
    if (elem == nullptr) elem = attr->parent;
    if (elem == nullptr || elem->type != XML_ELEMENT_NODE) return 0;
    int type = declaredType(doc, elem, attr);
    return type == XML_ATTRIBUTE_IDREF || type == XML_ATTRIBUTE_IDREFS ? 1 : 0;
}

namespace tessel::tree {
namespace {

// Takes attr's records off the list under token; returns how many went.
int dropRefs(xmlHashTablePtr refs, const xmlChar *token, xmlAttrPtr attr) noexcept {
    auto *head = static_cast<xmlRefPtr>(xmlHashLookup(refs, token));
    int removed = 0;
    // tail points at the link to fill next, so kept records are relinked in their old order. With
    // records for x, y, x and attr x, the list becomes y alone and 2 is returned.
    xmlRefPtr keep = nullptr, *tail = &keep;
    for (xmlRefPtr r = head; r != nullptr;) {
        xmlRefPtr next = r->next;
        // Cutting the link first makes freeRefList free this record only, and leaves the last kept
        // record properly terminated.
        r->next = nullptr;
        if (r->attr == attr) {
            freeRefList(r);
            ++removed;
        } else {
            *tail = r;
            tail = &r->next;
        }
        r = next;
    }
    // If the head survived, the table's payload is still right. Otherwise the head has been freed,
    // and the entry must be dropped or pointed at the first kept record. No deallocator is passed,
    // as the removed records are already gone.
    if (head != nullptr && keep != head) {
        if (keep == nullptr)
            xmlHashRemoveEntry(refs, token, nullptr);
        else
            xmlHashUpdateEntry(refs, token, keep, nullptr);
    }
    return removed;
}

}  // namespace

// Must run while the attribute still has its old value, because xmlRemoveRef finds the lists by
// that value's tokens.
void forgetRefs(xmlAttrPtr attr) noexcept {
    if (attr->doc != nullptr && attr->doc->refs != nullptr &&
        (attr->atype == XML_ATTRIBUTE_IDREF || attr->atype == XML_ATTRIBUTE_IDREFS))
        xmlRemoveRef(attr->doc, attr);
}

}  // namespace tessel::tree

// Drops all of attr's records that it finds, first by the tokens of the current value, then, if
// that removed nothing, by searching the whole table. Returns 0 when at least one record went,
// else -1.
extern "C" int xmlRemoveRef(xmlDocPtr doc, xmlAttrPtr attr) {
    using tessel::tree::dropRefs;
    if (doc == nullptr || attr == nullptr || doc->refs == nullptr) return -1;
    xmlHashTablePtr refs = table(doc->refs);
    // The attribute's value names the lists it can be on: one per token.
    xmlChar *value = xmlNodeListGetString(doc, attr->children, 1);
    if (value == nullptr) return -1;
    int removed = 0;
    const xmlChar *p = value;
    while (*p != 0) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        const xmlChar *start = p;
        while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
        // Trailing white space leaves an empty token at the end of the string, which ends the
        // loop.
        if (p == start) break;
        xmlChar *token = xmlStrndup(start, static_cast<int>(p - start));
        if (token == nullptr) break;
        // One call clears every record of attr under the token, so for "a b a" the second "a"
        // removes nothing more.
        removed += dropRefs(refs, token, attr);
        xmlFree(token);
    }
    xmlFree(value);
    if (removed > 0) return 0;
    // The value was changed behind the table's back (its text edited in
    // place): look at every list, so no record is left naming a freed
    // attribute.
    try {
        // Keys are gathered first and the lists changed afterwards, because dropRefs removes and
        // updates entries, which must not happen while the table is being scanned.
        tessel::core::Vector<tessel::core::String> keys;
        struct Scan {
            xmlAttrPtr attr;
            decltype(keys) *keys;
        } scan{attr, &keys};
        xmlHashScan(
            refs,
            [](void *payload, void *data, const xmlChar *name) {
                auto *sc = static_cast<Scan *>(data);
                for (auto *r = static_cast<xmlRefPtr>(payload); r != nullptr; r = r->next)
                    if (r->attr == sc->attr) {
                        // The key is copied, since dropRefs may remove the entry it came from.
                        // Returning at the first match lists each key once.
                        sc->keys->emplace_back(reinterpret_cast<const char *>(name));
                        return;
                    }
            },
            &scan);
        for (const auto &k : keys)
            removed += dropRefs(refs, reinterpret_cast<const xmlChar *>(k.c_str()), attr);
    } catch (...) {
        return -1;
    }
    return removed > 0 ? 0 : -1;
}
