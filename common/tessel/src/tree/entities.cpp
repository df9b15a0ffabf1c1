// Entity declarations: the DTD entity tables, the predefined five, lookups and text escaping.
#include "tree/internal.h"

#include <tessel/dict.h>
#include <tessel/hash.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include "core/alloc.h"
#include "core/utf8.h"

#include <cstring>
#include <new>

namespace tessel::tree {
namespace {

// Casts away const because the record's content field is a mutable pointer, although it refers to
// a string literal that must not be written to or freed. orig shares the same pointer, and length
// comes from the literal, so "lt" gets content "<" and length 1.
xmlEntity makePredefined(const char *name, const char *content) {
    xmlEntity e{};
    e.type = XML_ENTITY_DECL;
    e.name = reinterpret_cast<const xmlChar *>(name);
    e.content = const_cast<xmlChar *>(reinterpret_cast<const xmlChar *>(content));
    e.orig = e.content;
    e.length = static_cast<int>(std::strlen(content));
    e.etype = XML_INTERNAL_PREDEFINED_ENTITY;
    return e;
}

// Static records shared by every document; never registered, never freed.
xmlEntity predefined[5] = {
    makePredefined("lt", "<"),   makePredefined("gt", ">"),    makePredefined("amp", "&"),
    makePredefined("apos", "'"), makePredefined("quot", "\""),
};

bool isParameterType(int type) noexcept {
    return type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
}

// The range test relies on the entity type enumerators being consecutive, with general first and
// predefined last.
bool validType(int type) noexcept {
    return type >= XML_INTERNAL_GENERAL_ENTITY && type <= XML_INTERNAL_PREDEFINED_ENTITY;
}

// The base against which a DTD's system identifiers resolve: the external
// subset's own location, or the document's.
xmlChar *declarationBase(xmlDtdPtr dtd) {
    xmlDocPtr doc = dtd != nullptr ? dtd->doc : nullptr;
    const xmlChar *docUrl = doc != nullptr ? doc->URL : nullptr;
    // For an external subset "ext/a.dtd" in a document at "dir/doc.xml" the base is
    // "dir/ext/a.dtd", so an entity declared there as "b.ent" resolves to "dir/ext/b.ent". The
    // internal subset has no location of its own and falls through to the document's URL. The
    // result is a fresh string the caller frees, or null.
    if (dtd != nullptr && doc != nullptr && doc->intSubset != dtd && dtd->SystemID != nullptr) {
        if (docUrl != nullptr) return xmlBuildURI(dtd->SystemID, docUrl);
        return xmlStrdup(dtd->SystemID);
    }
    return docUrl != nullptr ? xmlStrdup(docUrl) : nullptr;
}

// Builds a registered record that holds its own copies of the strings passed in. The parent is set
// here, but linking into the DTD's child list and table is left to addEntity, so xmlNewEntity gets
// a detached record.
xmlEntityPtr newEntity(xmlDtdPtr dtd, xmlDocPtr doc, const xmlChar *name, int type,
                       const xmlChar *ExternalID, const xmlChar *SystemID,
                       const xmlChar *content) noexcept {
    auto *ent = static_cast<xmlEntityPtr>(xmlMalloc(sizeof(xmlEntity)));
    if (ent == nullptr) {
        reportOutOfMemory("creating an entity");
        return nullptr;
    }
    // Zeroing first lets the failure branch below release each field without knowing which copy
    // step was reached.
    std::memset(ent, 0, sizeof *ent);
    ent->type = XML_ENTITY_DECL;
    ent->etype = static_cast<xmlEntityType>(type);
    ent->doc = doc;
    ent->parent = dtd;
    xmlDictPtr dict = dictOf(doc);
    bool ok = (ent->name = ownName(dict, name)) != nullptr;
    if (ok && ExternalID != nullptr) ok = (ent->ExternalID = xmlStrdup(ExternalID)) != nullptr;
    if (ok && SystemID != nullptr) ok = (ent->SystemID = xmlStrdup(SystemID)) != nullptr;
    if (ok && content != nullptr) {
        ent->length = xmlStrlen(content);
        ok = (ent->content = xmlStrndup(content, ent->length)) != nullptr;
    }
    // The resolved URI is kept beside the raw SystemID. With no base, or when the URI cannot be
    // built, it is a plain copy of SystemID, so an entity with a system identifier always ends up
    // with a non-null URI.
    if (ok && SystemID != nullptr) {
        xmlChar *base = declarationBase(dtd);
        ent->URI = base != nullptr ? xmlBuildURI(SystemID, base) : xmlStrdup(SystemID);
        if (base != nullptr) xmlFree(base);
        if (ent->URI == nullptr) ent->URI = xmlStrdup(SystemID);
        ok = ent->URI != nullptr;
    }
    // The record is not registered yet, so it is taken apart by hand instead of through
    // freeEntityDecl, which would deregister it. The name goes back with the dictionary it was
    // obtained through; the other strings came from xmlStrdup and need none.
    if (!ok) {
        reportOutOfMemory("creating an entity");
        freeString(dict, ent->name);
        freeString(nullptr, ent->ExternalID);
        freeString(nullptr, ent->SystemID);
        freeString(nullptr, ent->URI);
        if (ent->content != nullptr) xmlFree(ent->content);
        xmlFree(ent);
        return nullptr;
    }
    registerNode(ent);
    return ent;
}

// A declaration of a predefined entity is allowed when it stands for the
// same character, written directly or as a character reference.
bool compatiblePredefined(const xmlEntity *pre, int type, const xmlChar *content) noexcept {
    if (type != XML_INTERNAL_GENERAL_ENTITY || content == nullptr) return false;
    xmlChar c = pre->content[0];
    // For gt, apos and quot the bare character is enough. A bare "<" or "&" would be read as
    // markup when the replacement text is parsed, so lt and amp must use a character reference.
    // content[1] is read only after content[0] has matched a non-zero character.
    if (content[0] == c && content[1] == 0 && c != '<' && c != '&') return true;
    if (content[0] != '&' || content[1] != '#') return false;
    const std::string_view rest = core::view(content + 2);
    const std::size_t semi = rest.find(';');
    // The semicolon must be the last character. "&#38;" leaves "38;", with the semicolon at 2 and
    // size 3, so "38" is evaluated and matches amp; "&#38;x" leaves size 4 and is refused.
    if (semi == std::string_view::npos || semi + 1 != rest.size()) return false;
    return core::charRefValue(rest.substr(0, semi)) == c;
}

xmlEntityPtr addEntity(xmlDtdPtr dtd, const xmlChar *name, int type, const xmlChar *ExternalID,
                       const xmlChar *SystemID, const xmlChar *content) noexcept {
    // Null is the answer for bad arguments, refused redeclarations, duplicates and memory failure
    // alike; of these, only memory failure is reported.
    if (dtd == nullptr || name == nullptr || !validType(type)) return nullptr;
    if (type == XML_INTERNAL_PREDEFINED_ENTITY) return nullptr;
    if (!isParameterType(type)) {
        if (xmlEntityPtr pre = xmlGetPredefinedEntity(name)) {
            // Only a harmless redeclaration of lt, gt, amp, apos or quot is kept.
            if (!compatiblePredefined(pre, type, content)) return nullptr;
        }
    }
    xmlDocPtr doc = dtd->doc;
    // General and parameter entities live in separate tables, so one name can be declared as both
    // without clashing. The reference lets ensureTable store a new table straight into the DTD.
    void *&slot = isParameterType(type) ? dtd->pentities : dtd->entities;
    xmlHashTablePtr table = ensureTable(slot, dictOf(doc));
    if (table == nullptr) return nullptr;
    if (xmlHashLookup(table, name) != nullptr) return nullptr;  // the first declaration binds
    xmlEntityPtr ent = newEntity(dtd, doc, name, type, ExternalID, SystemID, content);
    if (ent == nullptr) return nullptr;
    // The table takes the entity before it joins the child list, so a failure here can free it
    // without unlinking anything.
    if (xmlHashAddEntry(table, ent->name, ent) != 0) {
        reportOutOfMemory("adding an entity");
        freeEntityDecl(ent);
        return nullptr;
    }
    appendChildRaw(reinterpret_cast<xmlNodePtr>(dtd), reinterpret_cast<xmlNodePtr>(ent));
    return ent;
}

xmlEntityPtr lookup(void *table, const xmlChar *name) noexcept {
    if (table == nullptr) return nullptr;
    return static_cast<xmlEntityPtr>(xmlHashLookup(static_cast<xmlHashTablePtr>(table), name));
}

}  // namespace

bool isPredefinedEntity(const xmlEntity *ent) noexcept {
    // Membership is decided by address, not by etype: xmlNewEntity accepts the predefined type
    // too, and such a record is on the heap and must be freed.
    return ent >= &predefined[0] && ent < &predefined[5];
}

// Creates the table on first use and leaves slot null on failure, so a later call tries again.
xmlHashTablePtr ensureTable(void *&slot, xmlDictPtr dict) noexcept {
    if (slot == nullptr) {
        slot = xmlHashCreateDict(0, dict);
        if (slot == nullptr) reportOutOfMemory("creating a table");
    }
    return static_cast<xmlHashTablePtr>(slot);
}

// Releases the record and what it owns, but does not remove it from a DTD's table or child list.
// freeDtdNode relies on this, calling it for each entry while the table itself is being freed.
void freeEntityDecl(xmlEntityPtr ent) noexcept {
    if (ent == nullptr || isPredefinedEntity(ent)) return;
    deregisterNode(ent);
    xmlDictPtr dict = dictOf(ent->doc);
    // Children are freed only when the owner flag is set; otherwise they belong elsewhere and the
    // pointers are just dropped.
    if (ent->owner != 0 && ent->children != nullptr) freeList(ent->children);
    ent->children = ent->last = nullptr;
    freeString(dict, ent->name);
    freeString(dict, ent->ExternalID);
    freeString(dict, ent->SystemID);
    freeString(dict, ent->URI);
    freeString(dict, ent->content);
    freeString(dict, ent->orig);
    xmlFree(ent);
}

}  // namespace tessel::tree

using namespace tessel::tree;

extern "C" xmlEntityPtr xmlAddDocEntity(xmlDocPtr doc, const xmlChar *name, int type,
                                        const xmlChar *ExternalID, const xmlChar *SystemID,
                                        const xmlChar *content) {
    // Does not create a missing internal subset; the caller must have made one first.
    if (doc == nullptr || doc->intSubset == nullptr) return nullptr;
    return addEntity(doc->intSubset, name, type, ExternalID, SystemID, content);
}

extern "C" xmlEntityPtr xmlAddDtdEntity(xmlDocPtr doc, const xmlChar *name, int type,
                                        const xmlChar *ExternalID, const xmlChar *SystemID,
                                        const xmlChar *content) {
    if (doc == nullptr || doc->extSubset == nullptr) return nullptr;
    return addEntity(doc->extSubset, name, type, ExternalID, SystemID, content);
}

extern "C" xmlEntityPtr xmlAddEntityToDtd(xmlDtdPtr dtd, const xmlChar *name, int type,
                                          const xmlChar *ExternalID, const xmlChar *SystemID,
                                          const xmlChar *content) {
    return addEntity(dtd, name, type, ExternalID, SystemID, content);
}

extern "C" xmlEntityPtr xmlNewEntity(xmlDocPtr doc, const xmlChar *name, int type,
                                     const xmlChar *ExternalID, const xmlChar *SystemID,
                                     const xmlChar *content) {
    // Unlike addEntity, this checks neither duplicates nor redeclared predefined names, since
    // nothing is entered in a table. The caller owns the result.
    if (name == nullptr || !validType(type)) return nullptr;
    return newEntity(doc != nullptr ? doc->intSubset : nullptr, doc, name, type, ExternalID,
                     SystemID, content);
}

extern "C" void xmlFreeEntity(xmlEntityPtr entity) {
    freeEntityDecl(entity);
}

extern "C" xmlEntityPtr xmlGetPredefinedEntity(const xmlChar *name) {
    if (name == nullptr) return nullptr;
    // Asked for every entity reference: most names start with another letter.
    switch (name[0]) {
        case 'l':
        case 'g':
        case 'a':
        case 'q':
            break;
        default:
            return nullptr;
    }
    // A new entry needs its first letter in the switch above, and the array size and the bound in
    // isPredefinedEntity must grow with it.
    for (xmlEntity &e : predefined)
        if (xmlStrEqual(e.name, name)) return &e;
    return nullptr;
}

extern "C" xmlEntityPtr xmlGetDocEntity(const xmlDoc *doc, const xmlChar *name) {
    if (name == nullptr) return nullptr;
    if (doc != nullptr) {
        if (doc->intSubset != nullptr)
            if (xmlEntityPtr e = lookup(doc->intSubset->entities, name)) return e;
        // A standalone document may not rely on external declarations.
        if (doc->standalone != 1 && doc->extSubset != nullptr)
            if (xmlEntityPtr e = lookup(doc->extSubset->entities, name)) return e;
    }
    // The predefined records come last, so a compatible redeclaration of "lt" in a searched subset
    // is returned in place of the static one.
    return xmlGetPredefinedEntity(name);
}

extern "C" xmlEntityPtr xmlGetDtdEntity(xmlDocPtr doc, const xmlChar *name) {
    if (doc == nullptr || name == nullptr || doc->extSubset == nullptr) return nullptr;
    return lookup(doc->extSubset->entities, name);
}

extern "C" xmlEntityPtr xmlGetParameterEntity(xmlDocPtr doc, const xmlChar *name) {
    if (doc == nullptr || name == nullptr) return nullptr;
    // The internal subset is searched first, so its declaration overrides an external one.
    // Standalone is not consulted here, unlike in xmlGetDocEntity.
    if (doc->intSubset != nullptr)
        if (xmlEntityPtr e = lookup(doc->intSubset->pentities, name)) return e;
    if (doc->extSubset != nullptr) return lookup(doc->extSubset->pentities, name);
    return nullptr;
}

namespace {

xmlChar *escape(const xmlChar *input, bool special) {
    if (input == nullptr) return nullptr;
    // The callers have C linkage, so an allocation exception is turned into a reported null here
    // and does not cross into C code.
    try {
        tessel::core::XString out;
        size_t len = std::strlen(reinterpret_cast<const char *>(input));
        // Leaves room for moderate growth from escaping: 80 bytes of input reserve 98. Heavier
        // escaping just makes the string grow.
        out.reserve(len + len / 8 + 8);
        appendEscapedText(out, input, special);
        // The result is copied out of the C++ string because the caller must be able to release it
        // with xmlFree.
        xmlChar *r = xmlStrndup(out.data(), static_cast<int>(out.size()));
        if (r == nullptr) reportOutOfMemory("escaping text");
        return r;
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("escaping text");
        return nullptr;
    }
}

}  // namespace

extern "C" xmlChar *xmlEncodeEntitiesReentrant(xmlDocPtr doc, const xmlChar *input) {
    // Non-ASCII text stays as UTF-8 for every document kind: the serialiser
    // writes character references where the output encoding needs them.
    (void)doc;
    return escape(input, false);
}

extern "C" xmlChar *xmlEncodeSpecialChars(const xmlDoc *doc, const xmlChar *input) {
    (void)doc;
    return escape(input, true);
}
