// Copies of documents, DTDs with their declarations, nodes, node lists, attributes; iterative over
// depth.
#include "tree/internal.h"
#include "tree/pool.h"

#include <tessel/dict.h>
#include <tessel/hash.h>
#include <tessel/xmlmemory.h>

#include "core/alloc.h"

#include <cstring>
#include <new>
#include <utility>

namespace tessel::tree {
namespace {

// Turns a null result into std::bad_alloc, so the copying code can use a result at once. The
// public functions that create a Copier catch the exception, report it and return null.
template <class T>
T *need(T *p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Zeroing matters for cleanup: the declaration copiers below may stop halfway and hand the record
// to its freeing function, which then finds null in the fields that were not reached.
template <class T>
T *allocZeroed() {
    auto *p = static_cast<T *>(xmlMalloc(sizeof(T)));
    if (p == nullptr) throw std::bad_alloc();
    std::memset(p, 0, sizeof(T));
    return p;
}

// Frees a partial copy unless released.
struct NodeGuard {
    // Null means there is nothing to free. A node goes in here only while no tree owns it; a node
    // already linked under a parent is freed with that parent's tree, and guarding it too would
    // free it twice.
    xmlNodePtr node = nullptr;
    ~NodeGuard() {
        if (node != nullptr) freeSubtree(node);
    }
    xmlNodePtr release() noexcept { return std::exchange(node, nullptr); }
};

// Does the same for a DTD under construction. copyDtd puts new declarations into the DTD's own
// tables, so freeing the DTD is enough to undo a half-finished copy.
struct DtdGuard {
    xmlDtdPtr dtd = nullptr;
    ~DtdGuard() {
        if (dtd != nullptr) freeDtdNode(dtd);
    }
    xmlDtdPtr release() noexcept { return std::exchange(dtd, nullptr); }
};

// State of one copy operation: the target document, the namespaces copied
// so far (old to new), and a DTD being built whose entities references
// should find before it is attached to the document.
struct Copier {
    // May be null, when nodes are copied without a target document; entity and copyAttr test for
    // that before they look anything up.
    xmlDocPtr doc = nullptr;
    // Set only while copyDtd rebuilds the children list and, if asked to, the entity content; null
    // otherwise.
    xmlDtdPtr pendingDtd = nullptr;
    // Searched from the front by the address of the old namespace, so the first entry recorded for
    // it wins.
    core::Vector<std::pair<const xmlNs *, xmlNsPtr>> nsMap;

    // Null stays null, so an absent name is not mistaken for a failed allocation. The result
    // belongs with the target document's dictionary and must be freed with that same dictionary.
    const xmlChar *name(const xmlChar *s) const {
        if (s == nullptr) return nullptr;
        return need(ownName(dictOf(doc), s));
    }

    xmlEntityPtr entity(const xmlChar *n, bool parameter) const {
        if (n == nullptr) return nullptr;
        // The DTD being built comes first because the document does not point to it yet, or, in
        // xmlCopyDtd, still points to the original DTD. Without this, references would be tied to
        // the original's entities.
        if (pendingDtd != nullptr) {
            void *table = parameter ? pendingDtd->pentities : pendingDtd->entities;
            if (auto *e = static_cast<xmlEntityPtr>(
                    xmlHashLookup(static_cast<xmlHashTablePtr>(table), n)))
                return e;
        }
        if (doc == nullptr) return nullptr;
        return parameter ? xmlGetParameterEntity(doc, n) : xmlGetDocEntity(doc, n);
    }

    void remember(const xmlNs *from, xmlNsPtr to) { nsMap.emplace_back(from, to); }

    // The namespace in the copy standing for old, as seen from node (already
    // linked into the copy): a copied declaration, one in scope with the same
    // name, or a new declaration on the copy's top element.
    xmlNsPtr mapNs(const xmlNs *old, xmlNodePtr node) {
        if (old == nullptr) return nullptr;
        for (auto &[from, to] : nsMap)
            if (from == old) return to;
        // The xml prefix is bound to the document's own namespace record, so no declaration is put
        // on an element for it.
        if (old->prefix != nullptr && xmlStrEqual(old->prefix, BAD_CAST "xml"))
            return need(xmlNamespaceOf(doc));
        // An attribute carries no declarations, so the search starts at its element. This is why
        // copyAttr sets the parent pointer before calling here.
        xmlNodePtr scope = node;
        if (scope != nullptr && scope->type == XML_ATTRIBUTE_NODE) scope = scope->parent;
        if (scope == nullptr) return nullptr;
        xmlNsPtr found = xmlSearchNs(doc, scope, old->prefix);
        // An equal prefix is not enough. If old binds p to one URI and the copy has p bound to
        // another in scope, found is not null but does not match; both attempts below are then
        // skipped and declareReconciled is used.
        if (found != nullptr && xmlStrEqual(found->href, old->href)) {
            remember(old, found);
            return found;
        }
        // Climbs to the highest element so that one declaration can serve the whole copy. For a
        // node copied without a parent, that is the top of the new subtree, not an element of the
        // source.
        xmlNodePtr top = scope;
        while (top->parent != nullptr && top->parent->type == XML_ELEMENT_NODE) top = top->parent;
        if (top->type != XML_ELEMENT_NODE) return nullptr;
        xmlNsPtr made = nullptr;
        if (old->prefix == nullptr && found == nullptr) {
            // A default namespace can be declared where nothing shadows it.
            made = xmlNewNs(top, old->href, nullptr);
            if (made != nullptr && xmlSearchNs(doc, scope, nullptr) != made) made = nullptr;
        }
        // The prefix is free in this scope, so it can be kept. The second lookup confirms that
        // scope really resolves it to the new declaration; if it does not, the choice falls to
        // declareReconciled.
        if (made == nullptr && old->prefix != nullptr && found == nullptr) {
            made = xmlNewNs(top, old->href, old->prefix);
            if (made != nullptr && xmlSearchNs(doc, scope, old->prefix) != made) made = nullptr;
        }
        if (made == nullptr) made = declareReconciled(doc, top, old);
        need(made);
        made->context = doc;
        // Recorded so that further nodes using old get the same declaration instead of a second
        // one.
        remember(old, made);
        return made;
    }

    // Copies the list in order and records each pair, so that nodes using these declarations find
    // them in nsMap. An empty list gives null.
    xmlNsPtr copyNsList(const xmlNs *list) {
        xmlNsPtr head = nullptr, tail = nullptr;
        try {
            for (const xmlNs *ns = list; ns != nullptr; ns = ns->next) {
                xmlNsPtr c = need(newNsRaw(ns->href, ns->prefix));
                c->context = doc;
                if (tail == nullptr)
                    head = c;
                else
                    tail->next = c;
                tail = c;
                // Comes after linking because growing the map may throw; by then the new record is
                // in the list that the handler frees.
                remember(ns, c);
            }
        } catch (...) {
            xmlFreeNsList(head);
            throw;
        }
        return head;
    }

    xmlNodePtr copyNode(const xmlNode *node, xmlNodePtr parent, int extended);
    xmlNodePtr copyTree(const xmlNode *node, xmlNodePtr parent, int extended);
    xmlNodePtr copyList(const xmlNode *node, xmlNodePtr parent);
    xmlAttrPtr copyAttr(const xmlAttr *attr, xmlNodePtr target, bool link);
    xmlDtdPtr copyDtd(const xmlDtd *dtd, bool withEntityContent);
    void copyEntityContent(const xmlDtd *from, xmlDtdPtr to);
};

// Entity references are left out because their children pointer leads to the entity declaration,
// and following it would leave the tree. Attributes and DTDs are left out because copyAttr and
// copyDtd copy their contents themselves.
bool descends(const xmlNode *n) noexcept {
    return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE;
}

// One node without its children, linked under parent when parent is given.
xmlNodePtr Copier::copyNode(const xmlNode *node, xmlNodePtr parent, int extended) {
    // With extended 0 an element loses its attributes and its own declarations; with another value
    // both are copied. Null means that the node type is not copied, while lack of memory throws.
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_XINCLUDE_START:
        case XML_XINCLUDE_END:
            break;
        // Without a target the attribute gets no namespace and no ID entry. The parent is only
        // noted; the attribute is not added to its property list.
        case XML_ATTRIBUTE_NODE: {
            xmlNodePtr a = reinterpret_cast<xmlNodePtr>(
                copyAttr(reinterpret_cast<const xmlAttr *>(node), nullptr, false));
            if (parent != nullptr) a->parent = parent;
            return a;
        }
        case XML_DTD_NODE: {
            xmlNodePtr d =
                reinterpret_cast<xmlNodePtr>(copyDtd(reinterpret_cast<const xmlDtd *>(node), true));
            if (parent != nullptr) appendChildRaw(parent, d);
            return d;
        }
        // Declaration nodes end here, among others, as copyDtd takes those from its tables.
        // copyTree and copyList treat the null as a node to skip, not as an error.
        default:
            return nullptr;
    }
    // Copied text is kept with the copy's node, as the tree builder keeps it.
    bool withText = node->type != XML_ENTITY_REF_NODE && node->content != nullptr;
    std::size_t textLen = withText ? std::strlen(reinterpret_cast<const char *>(node->content)) : 0;
    xmlChar *text = nullptr;
    auto *cur = static_cast<xmlNodePtr>(withText ? allocNodeMemWithText(doc, textLen, &text)
                                                 : allocNodeMem(doc, sizeof(xmlNode)));
    if (cur == nullptr) throw std::bad_alloc();
    cur->type = node->type;
    cur->doc = doc;
    cur->line = node->line;
    cur->extra = node->extra;
    if (withText) {
        // The extra byte is the terminator.
        std::memcpy(text, node->content, textLen + 1);
        cur->content = text;
    }
    NodeGuard guard;
    try {
        cur->name = isStaticName(node->name) ? node->name : name(node->name);
    } catch (...) {
        // The node is neither registered nor owned by anyone at this point, so it is undone by
        // hand. From registerNode on, the parent's tree or the guard takes care of it.
        freeString(dictOf(doc), cur->name);
        freeNodeMem(cur);
        throw;
    }
    registerNode(cur);
    if (parent != nullptr) {
        // Linking comes before the namespace work below, because mapNs climbs the parent pointers
        // to find what is in scope.
        appendChildRaw(parent, cur);
    } else {
        guard.node = cur;
    }
    if (node->type == XML_ENTITY_REF_NODE) {
        // A character reference such as #38 names no entity, so its children stay null.
        bool charRef = node->name != nullptr && node->name[0] == '#';
        xmlEntityPtr ent = nullptr;
        if (!charRef) {
            bool inDtd = parent != nullptr && parent->type == XML_DTD_NODE;
            // Within the same document the declaration can be shared. For another document, or
            // while a DTD is being rebuilt, it is looked up by name in the target, and stays null
            // if it is not found there. A reference directly inside a DTD means a parameter
            // entity.
            if (doc == node->doc && pendingDtd == nullptr)
                ent = reinterpret_cast<xmlEntityPtr>(node->children);
            else
                ent = entity(cur->name, inDtd);
        }
        cur->children = cur->last = reinterpret_cast<xmlNodePtr>(ent);
    }
    if (node->type == XML_ELEMENT_NODE) {
        // The order matters: the element's own declarations go into nsMap first, then its
        // namespace and those of its attributes are mapped. The other way round, mapNs could
        // declare a namespace that was about to be copied anyway.
        if (extended != 0) cur->nsDef = copyNsList(node->nsDef);
        cur->ns = mapNs(node->ns, cur);
        if (extended != 0) {
            for (const xmlAttr *a = node->properties; a != nullptr; a = a->next)
                copyAttr(a, cur, true);
        }
    }
    guard.release();
    return cur;
}

// node and (extended == 1) its descendants, linked under parent when given.
xmlNodePtr Copier::copyTree(const xmlNode *node, xmlNodePtr parent, int extended) {
    xmlNodePtr top = copyNode(node, parent, extended);
    if (top == nullptr) return nullptr;
    // Any value of extended other than 1 stops here, so 2 gives an element with attributes and
    // declarations but no children.
    if (extended != 1 || !descends(node) || node->children == nullptr) return top;
    NodeGuard guard;
    // With a parent, the top copy already belongs to the parent's tree and must not be guarded as
    // well.
    if (parent == nullptr) guard.node = top;
    const xmlNode *src = node->children;
    xmlNodePtr dparent = top;
    // Walks without recursion; dparent is the copy of src's parent throughout. For
    // <a><b>x</b><c/></a>, b is copied under a and x under b, then the walk climbs to b, moves on
    // to c, climbs to a and ends.
    while (src != nullptr) {
        xmlNodePtr c = copyNode(src, dparent, 1);
        // When the copy is null, the children are skipped too, since there would be nothing to
        // link them to.
        if (c != nullptr && descends(src) && src->children != nullptr) {
            src = src->children;
            dparent = c;
            continue;
        }
        // Both pointers climb in step. Reaching node means the subtree is done; this is tested
        // before src->next is read, so siblings of node are not copied.
        while (src->next == nullptr) {
            src = src->parent;
            dparent = dparent->parent;
            if (src == node || src == nullptr) {
                guard.release();
                return top;
            }
        }
        src = src->next;
    }
    guard.release();
    return top;
}

// A sibling list; each copy gets parent as its parent but parent's own
// child pointers are left to the caller.
xmlNodePtr Copier::copyList(const xmlNode *node, xmlNodePtr parent) {
    xmlNodePtr head = nullptr, tail = nullptr;
    try {
        for (; node != nullptr; node = node->next) {
            // Copied without a parent, so namespace lookups stop at the copy itself. A namespace
            // that is not yet in nsMap is therefore declared within the copy, not above it. The
            // parent is filled in afterwards.
            xmlNodePtr c = copyTree(node, nullptr, 1);
            if (c == nullptr) continue;
            c->parent = parent;
            if (tail == nullptr) {
                head = c;
            } else {
                tail->next = c;
                c->prev = tail;
            }
            tail = c;
        }
    } catch (...) {
        // The copies made so far are chained from head but linked nowhere else, so they are freed
        // here.
        freeList(head);
        throw;
    }
    return head;
}

// Without a target the copy has no namespace and no ID entry. With one, both are set even if link
// is false, because the parent pointer is enough for the lookups.
xmlAttrPtr Copier::copyAttr(const xmlAttr *attr, xmlNodePtr target, bool link) {
    auto *ret = static_cast<xmlAttrPtr>(allocNodeMem(doc, sizeof(xmlAttr)));
    if (ret == nullptr) throw std::bad_alloc();
    ret->type = XML_ATTRIBUTE_NODE;
    ret->doc = doc;
    // The declared type travels with the attribute; an IDREF's table entry does not.
    if (attr->atype != XML_ATTRIBUTE_IDREF && attr->atype != XML_ATTRIBUTE_IDREFS)
        ret->atype = attr->atype;
    try {
        ret->name = name(attr->name);
    } catch (...) {
        // Before registerNode just the bare memory has to be released; after it, the guard frees
        // the attribute with its value.
        freeNodeMem(ret);
        throw;
    }
    registerNode(ret);
    NodeGuard guard;
    guard.node = reinterpret_cast<xmlNodePtr>(ret);
    // The parent pointer alone gives namespace lookups their scope.
    ret->parent = target;
    xmlNodePtr asNode = reinterpret_cast<xmlNodePtr>(ret);
    if (target != nullptr) ret->ns = mapNs(attr->ns, asNode);
    // The value is a short list of text and entity references, each appended under the attribute.
    // Their children are not followed, so copyNode is enough here.
    for (const xmlNode *v = attr->children; v != nullptr; v = v->next) copyNode(v, asNode, 1);
    // The copy is entered in the target document's ID table if the original had an entry, was
    // declared as an ID, or counts as an ID in the new document. This needs the value, so it comes
    // after the children.
    if (doc != nullptr && target != nullptr &&
        (attr->id != nullptr || attr->atype == XML_ATTRIBUTE_ID || xmlIsID(doc, target, ret))) {
        xmlChar *value = xmlNodeListGetString(doc, ret->children, 1);
        // An attribute without children may give null, which is entered as an empty string.
        if (value == nullptr) value = need(xmlStrdup(BAD_CAST ""));
        xmlAddID(nullptr, doc, value, ret);
        xmlFree(value);
    }
    guard.release();
    if (link && target != nullptr) {
        if (target->properties == nullptr) {
            target->properties = ret;
        } else {
            // Appending at the end keeps the attributes in source order, as copyNode passes them
            // one by one.
            xmlAttrPtr last = target->properties;
            while (last->next != nullptr) last = last->next;
            last->next = ret;
            ret->prev = last;
        }
    }
    return ret;
}

// Copies of the declaration records; each is registered and owned by the caller.
xmlEntityPtr copyEntityDecl(const xmlEntity *e, xmlDtdPtr into, xmlDocPtr doc) {
    // The parsed content is left out and added later by copyEntityContent, since it may refer to
    // entities that are not copied yet. After a failure ok stays false, so the later strings are
    // skipped and remain null.
    auto *c = allocZeroed<xmlEntity>();
    c->type = XML_ENTITY_DECL;
    c->etype = e->etype;
    c->length = e->length;
    c->doc = doc;
    c->parent = into;
    c->flags = 0;
    c->expandedSize = e->expandedSize;
    bool ok = (c->name = ownName(dictOf(doc), e->name)) != nullptr;
    if (ok && e->ExternalID) ok = (c->ExternalID = xmlStrdup(e->ExternalID)) != nullptr;
    if (ok && e->SystemID) ok = (c->SystemID = xmlStrdup(e->SystemID)) != nullptr;
    if (ok && e->URI) ok = (c->URI = xmlStrdup(e->URI)) != nullptr;
    if (ok && e->content) ok = (c->content = xmlStrdup(e->content)) != nullptr;
    if (ok && e->orig) ok = (c->orig = xmlStrdup(e->orig)) != nullptr;
    // Runs even after a failure, so the freeing function gets a registered record in both cases.
    registerNode(c);
    if (!ok) {
        freeEntityDecl(c);
        throw std::bad_alloc();
    }
    return c;
}

xmlElementPtr copyElementDecl(const xmlElement *e, xmlDtdPtr into, xmlDocPtr doc) {
    // The list of attribute declarations stays null here; copyDtd hangs them on once both tables
    // are filled.
    auto *c = allocZeroed<xmlElement>();
    c->type = XML_ELEMENT_DECL;
    c->etype = e->etype;
    c->doc = doc;
    c->parent = into;
    bool ok = (c->name = ownName(dictOf(doc), e->name)) != nullptr;
    if (ok && e->prefix) ok = (c->prefix = ownName(dictOf(doc), e->prefix)) != nullptr;
    // The source model is not null, so a null result can only mean failure.
    if (ok && e->content) ok = (c->content = xmlCopyDocElementContent(doc, e->content)) != nullptr;
    registerNode(c);
    if (!ok) {
        freeElementDecl(c);
        throw std::bad_alloc();
    }
    return c;
}

xmlAttributePtr copyAttributeDecl(const xmlAttribute *a, xmlDtdPtr into, xmlDocPtr doc) {
    // nexth stays null until copyDtd chains the declarations of an element. The parent is set to
    // the new DTD, but the record is not yet among its children; copyDtd tests for exactly this
    // state.
    auto *c = allocZeroed<xmlAttribute>();
    c->type = XML_ATTRIBUTE_DECL;
    c->atype = a->atype;
    c->def = a->def;
    c->doc = doc;
    c->parent = into;
    xmlDictPtr dict = dictOf(doc);
    bool ok = (c->name = ownName(dict, a->name)) != nullptr;
    if (ok && a->prefix) ok = (c->prefix = ownName(dict, a->prefix)) != nullptr;
    if (ok && a->elem) ok = (c->elem = ownName(dict, a->elem)) != nullptr;
    if (ok && a->defaultValue) ok = (c->defaultValue = ownName(dict, a->defaultValue)) != nullptr;
    if (ok && a->tree) ok = (c->tree = xmlCopyEnumeration(a->tree)) != nullptr;
    registerNode(c);
    if (!ok) {
        freeAttributeDecl(c);
        throw std::bad_alloc();
    }
    return c;
}

struct ScanState {
    Copier *copier;
    xmlDtdPtr to;
    // Once set it stays set, so later entries and later tables are not copied either.
    bool failed = false;
};

// A nonzero rc means the table did not take the record. No one else owns it then, so it is freed
// here.
void addOrFail(ScanState &st, int rc, xmlNodePtr made) {
    if (rc == 0) return;
    freeSubtree(made);
    st.failed = true;
}

// Copies every entry of a declaration table through copy, which may throw
// std::bad_alloc or mark the state failed; the scan stops copying at the first
// failure, and the failure is thrown once the scan is over.
template <class Copy>
void copyEntries(void *table, ScanState &st, Copy copy) {
    struct Ctx {
        ScanState *st;
        Copy *copy;
    } ctx{&st, &copy};
    // The exception is caught inside the callback and turned into a flag, because it must not pass
    // through xmlHashScan. The scan itself cannot be stopped, so the remaining calls return at
    // once.
    xmlHashScan(
        static_cast<xmlHashTablePtr>(table),
        [](void *payload, void *data, const xmlChar *) {
            auto *c = static_cast<Ctx *>(data);
            if (c->st->failed) return;
            try {
                (*c->copy)(payload);
            } catch (const std::bad_alloc &) {
                c->st->failed = true;
            }
        },
        &ctx);
    if (st.failed) throw std::bad_alloc();
}

xmlDtdPtr Copier::copyDtd(const xmlDtd *dtd, bool withEntityContent) {
    DtdGuard guard;
    // The guard owns the DTD up to the last line, so a throw from any step below frees it with the
    // declarations already in its tables.
    guard.dtd = need(newDtdNode(doc, dtd->name, dtd->ExternalID, dtd->SystemID));
    xmlDtdPtr ret = guard.dtd;
    xmlDictPtr dict = dictOf(doc);
    ScanState st{this, ret};

    // Entities, general and parameter.
    for (int which = 0; which < 2; ++which) {
        void *src = which == 0 ? dtd->entities : dtd->pentities;
        if (src == nullptr) continue;
        // A reference to the field itself, so that a table created by ensureTable belongs to the
        // DTD and is freed with it.
        void *&slot = which == 0 ? ret->entities : ret->pentities;
        need(ensureTable(slot, dict));
        auto *table = static_cast<xmlHashTablePtr>(slot);
        copyEntries(src, st, [&](void *payload) {
            xmlEntityPtr e = copyEntityDecl(static_cast<xmlEntityPtr>(payload), ret, doc);
            addOrFail(st, xmlHashAddEntry(table, e->name, e), reinterpret_cast<xmlNodePtr>(e));
        });
    }

    // Notations.
    if (dtd->notations != nullptr) {
        need(ensureTable(ret->notations, dict));
        copyEntries(dtd->notations, st, [&](void *payload) {
            auto *n = static_cast<xmlNotationPtr>(payload);
            auto *c = static_cast<xmlNotationPtr>(xmlMalloc(sizeof(xmlNotation)));
            if (c == nullptr) throw std::bad_alloc();
            std::memset(c, 0, sizeof *c);
            // Notations are made with plain xmlStrdup rather than the dictionary, so the cleanup
            // below passes no dictionary.
            bool ok = (c->name = xmlStrdup(n->name)) != nullptr;
            if (ok && n->PublicID) ok = (c->PublicID = xmlStrdup(n->PublicID)) != nullptr;
            if (ok && n->SystemID) ok = (c->SystemID = xmlStrdup(n->SystemID)) != nullptr;
            if (ok)
                ok = xmlHashAddEntry(static_cast<xmlHashTablePtr>(ret->notations), c->name, c) == 0;
            if (!ok) {
                freeString(nullptr, c->name);
                freeString(nullptr, c->PublicID);
                freeString(nullptr, c->SystemID);
                xmlFree(c);
                st.failed = true;
            }
        });
    }

    // Element declarations, then attribute declarations hung on them in the
    // same order as in the original.
    if (dtd->elements != nullptr) {
        need(ensureTable(ret->elements, dict));
        copyEntries(dtd->elements, st, [&](void *payload) {
            xmlElementPtr e = copyElementDecl(static_cast<xmlElementPtr>(payload), ret, doc);
            addOrFail(st,
                      xmlHashAddEntry2(static_cast<xmlHashTablePtr>(ret->elements), e->name,
                                       e->prefix, e),
                      reinterpret_cast<xmlNodePtr>(e));
        });
    }
    if (dtd->attributes != nullptr) {
        need(ensureTable(ret->attributes, dict));
        copyEntries(dtd->attributes, st, [&](void *payload) {
            xmlAttributePtr a = copyAttributeDecl(static_cast<xmlAttributePtr>(payload), ret, doc);
            addOrFail(st,
                      xmlHashAddEntry3(static_cast<xmlHashTablePtr>(ret->attributes), a->name,
                                       a->prefix, a->elem, a),
                      reinterpret_cast<xmlNodePtr>(a));
        });
    }
    // Needs both tables complete, because each copied element is matched with its attribute copies
    // by name.
    if (dtd->elements != nullptr && ret->attributes != nullptr) {
        xmlHashScan(
            static_cast<xmlHashTablePtr>(dtd->elements),
            [](void *payload, void *data, const xmlChar *) {
                auto *st = static_cast<ScanState *>(data);
                auto *orig = static_cast<xmlElementPtr>(payload);
                auto *copy = static_cast<xmlElementPtr>(xmlHashLookup2(
                    static_cast<xmlHashTablePtr>(st->to->elements), orig->name, orig->prefix));
                if (copy == nullptr) return;
                // tail points to the link to fill next: first the element's list head, then the
                // nexth of the last copy added. For a list id, class it sets attributes to id and
                // id's nexth to class, and the final null ends the chain.
                xmlAttributePtr *tail = &copy->attributes;
                for (xmlAttributePtr a = orig->attributes; a != nullptr; a = a->nexth) {
                    auto *ca = static_cast<xmlAttributePtr>(
                        xmlHashLookup3(static_cast<xmlHashTablePtr>(st->to->attributes), a->name,
                                       a->prefix, a->elem));
                    if (ca == nullptr) continue;
                    *tail = ca;
                    tail = &ca->nexth;
                }
                *tail = nullptr;
            },
            &st);
    }

    // The children list in document order.
    xmlDtdPtr saved = pendingDtd;
    pendingDtd = ret;
    try {
        xmlNodePtr dtdNode = reinterpret_cast<xmlNodePtr>(ret);
        for (const xmlNode *c = dtd->children; c != nullptr; c = c->next) {
            xmlNodePtr decl = nullptr;
            switch (c->type) {
                case XML_ENTITY_DECL: {
                    auto *e = reinterpret_cast<const xmlEntity *>(c);
                    bool param = e->etype == XML_INTERNAL_PARAMETER_ENTITY ||
                                 e->etype == XML_EXTERNAL_PARAMETER_ENTITY;
                    decl = reinterpret_cast<xmlNodePtr>(xmlHashLookup(
                        static_cast<xmlHashTablePtr>(param ? ret->pentities : ret->entities),
                        e->name));
                    break;
                }
                case XML_ELEMENT_DECL: {
                    auto *e = reinterpret_cast<const xmlElement *>(c);
                    decl = reinterpret_cast<xmlNodePtr>(xmlHashLookup2(
                        static_cast<xmlHashTablePtr>(ret->elements), e->name, e->prefix));
                    break;
                }
                case XML_ATTRIBUTE_DECL: {
                    auto *a = reinterpret_cast<const xmlAttribute *>(c);
                    decl = reinterpret_cast<xmlNodePtr>(
                        xmlHashLookup3(static_cast<xmlHashTablePtr>(ret->attributes), a->name,
                                       a->prefix, a->elem));
                    break;
                }
                // Notations live only in their table and are not linked into the children.
                case XML_NOTATION_NODE:
                    break;
                default:
                    // Comments, processing instructions and the like have no table, so they are
                    // copied and linked here, at their place in the order.
                    copyTree(c, dtdNode, 1);
                    break;
            }
            // Links a declaration once. A first child has no prev either, so the list head is
            // compared as well; without that test a lone declaration met twice would be appended
            // to itself.
            if (decl != nullptr && decl->parent == dtdNode && decl->prev == nullptr &&
                ret->children != decl)
                appendChildRaw(dtdNode, decl);
        }
        if (withEntityContent) copyEntityContent(dtd, ret);
    } catch (...) {
        pendingDtd = saved;
        throw;
    }
    pendingDtd = saved;
    return guard.release();
}

// Copies the parsed content of every entity that owns one.
void Copier::copyEntityContent(const xmlDtd *from, xmlDtdPtr to) {
    for (int which = 0; which < 2; ++which) {
        void *src = which == 0 ? from->entities : from->pentities;
        void *dst = which == 0 ? to->entities : to->pentities;
        // Entities are matched by name, so both tables have to exist.
        if (src == nullptr || dst == nullptr) continue;
        struct Ctx {
            Copier *copier;
            xmlHashTablePtr dst;
            bool failed;
        } ctx{this, static_cast<xmlHashTablePtr>(dst), false};
        xmlHashScan(
            static_cast<xmlHashTablePtr>(src),
            [](void *payload, void *data, const xmlChar *) {
                auto *c = static_cast<Ctx *>(data);
                auto *e = static_cast<xmlEntityPtr>(payload);
                if (c->failed || e->children == nullptr) return;
                auto *copy = static_cast<xmlEntityPtr>(xmlHashLookup(c->dst, e->name));
                // Content that is already there is kept, not replaced.
                if (copy == nullptr || copy->children != nullptr) return;
                try {
                    xmlNodePtr list =
                        c->copier->copyList(e->children, reinterpret_cast<xmlNodePtr>(copy));
                    copy->children = list;
                    // copyList leaves the parent's child pointers to its caller, so the walk finds
                    // the last node here. The owner mark says that the nodes belong to this copy.
                    for (xmlNodePtr n = list; n != nullptr; n = n->next) copy->last = n;
                    copy->owner = 1;
                } catch (const std::bad_alloc &) {
                    c->failed = true;
                }
            },
            &ctx);
        if (ctx.failed) throw std::bad_alloc();
    }
}

}  // namespace
}  // namespace tessel::tree

using namespace tessel::tree;

extern "C" xmlDtdPtr xmlCopyDtd(xmlDtdPtr dtd) {
    if (dtd == nullptr) return nullptr;
    try {
        Copier copier;
        // The copy uses the same document, and so the same dictionary, but is attached to nothing;
        // the caller takes ownership.
        copier.doc = dtd->doc;
        return copier.copyDtd(dtd, true);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("copying a DTD");
        return nullptr;
    }
}

extern "C" xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive) {
    if (doc == nullptr) return nullptr;
    xmlDocPtr ret = xmlNewDoc(doc->version);
    if (ret == nullptr) return nullptr;
    try {
        ret->type = doc->type;
        // Done before any names are copied, because they are made with dictOf(ret). The dictionary
        // is shared, and the copy holds its own reference to it.
        if (doc->dict != nullptr && xmlDictReference(doc->dict) == 0) ret->dict = doc->dict;
        if (doc->name != nullptr)
            ret->name = reinterpret_cast<char *>(
                need(xmlStrdup(reinterpret_cast<const xmlChar *>(doc->name))));
        if (doc->encoding != nullptr) ret->encoding = need(xmlStrdup(doc->encoding));
        if (doc->URL != nullptr) ret->URL = need(xmlStrdup(doc->URL));
        ret->charset = doc->charset;
        ret->compression = doc->compression;
        ret->standalone = doc->standalone;
        ret->parseFlags = doc->parseFlags;
        ret->properties = doc->properties;
        // With recursive 0 the result has the document's properties but no DTDs and no nodes.
        if (recursive == 0) return ret;

        Copier copier;
        copier.doc = ret;
        // Copied first so that nsMap already knows these namespaces when the tree refers to them.
        ret->oldNs = copier.copyNsList(doc->oldNs);
        for (xmlNsPtr ns = ret->oldNs; ns != nullptr; ns = ns->next) ns->context = ret;
        xmlDtdPtr inSrc = doc->intSubset;
        xmlDtdPtr extSrc = doc->extSubset;
        if (inSrc != nullptr) {
            // Stored in the document at once, so that xmlFreeDoc covers it on failure and entity
            // lookups through the document can find it. Entity content is held back with false and
            // copied at the end.
            ret->intSubset = copier.copyDtd(inSrc, false);
            ret->intSubset->parent = ret;
        }
        // If both subsets are the same DTD, it is copied once and the copy's extSubset stays null.
        if (extSrc != nullptr && extSrc != inSrc) {
            ret->extSubset = copier.copyDtd(extSrc, false);
            ret->extSubset->parent = ret;
        }
        xmlNodePtr docNode = reinterpret_cast<xmlNodePtr>(ret);
        for (const xmlNode *c = doc->children; c != nullptr; c = c->next) {
            // The subset was copied above, so it is only linked here, at the position it has among
            // the source's children. A general copyTree would make a second DTD.
            if (c == reinterpret_cast<xmlNodePtr>(inSrc) && ret->intSubset != nullptr) {
                appendChildRaw(docNode, reinterpret_cast<xmlNodePtr>(ret->intSubset));
                continue;
            }
            if (c == reinterpret_cast<xmlNodePtr>(extSrc) && ret->extSubset != nullptr) {
                appendChildRaw(docNode, reinterpret_cast<xmlNodePtr>(ret->extSubset));
                continue;
            }
            copier.copyTree(c, docNode, 1);
        }
        // Entity content last: its elements may use namespaces the tree declares.
        if (inSrc != nullptr) copier.copyEntityContent(inSrc, ret->intSubset);
        if (extSrc != nullptr && extSrc != inSrc) copier.copyEntityContent(extSrc, ret->extSubset);
        return ret;
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("copying a document");
        xmlFreeDoc(ret);
        return nullptr;
    }
}

extern "C" xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int extended) {
    if (node == nullptr) return nullptr;
    // For a document the doc argument is not used; the result is a new document, and extended
    // decides whether its content comes along.
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE)
        return reinterpret_cast<xmlNodePtr>(
            xmlCopyDoc(reinterpret_cast<xmlDocPtr>(node), extended));
    // Namespace declarations are not real nodes and have their own copy function, which handles
    // the whole list starting at this one.
    if (node->type == XML_NAMESPACE_DECL)
        return reinterpret_cast<xmlNodePtr>(xmlCopyNamespaceList(reinterpret_cast<xmlNsPtr>(node)));
    try {
        Copier copier;
        copier.doc = doc;
        return copier.copyTree(node, nullptr, extended);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("copying a node");
        return nullptr;
    }
}

extern "C" xmlNodePtr xmlCopyNode(xmlNodePtr node, int extended) {
    if (node == nullptr) return nullptr;
    // Keeps the node's own document, so entity references can share their declarations. The copy
    // has no parent.
    return xmlDocCopyNode(node, node->doc, extended);
}

extern "C" xmlNodePtr xmlDocCopyNodeList(xmlDocPtr doc, xmlNodePtr node) {
    if (node == nullptr) return nullptr;
    try {
        Copier copier;
        // One Copier serves the whole list, so nsMap carries over from one sibling to the next.
        copier.doc = doc;
        return copier.copyList(node, nullptr);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("copying nodes");
        return nullptr;
    }
}

extern "C" xmlNodePtr xmlCopyNodeList(xmlNodePtr node) {
    if (node == nullptr) return nullptr;
    return xmlDocCopyNodeList(node->doc, node);
}

extern "C" xmlAttrPtr xmlCopyProp(xmlNodePtr target, xmlAttrPtr cur) {
    // A wrong type gives null without a report, unlike lack of memory.
    if (cur == nullptr || cur->type != XML_ATTRIBUTE_NODE) return nullptr;
    if (target != nullptr && target->type != XML_ELEMENT_NODE) return nullptr;
    try {
        Copier copier;
        // The target's document decides which dictionary and ID table are used; without a target
        // the attribute's own document is taken.
        copier.doc = target != nullptr ? target->doc : cur->doc;
        // The copy is handed back unlinked, with target as its parent.
        return copier.copyAttr(cur, target, false);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("copying an attribute");
        return nullptr;
    }
}

extern "C" xmlAttrPtr xmlCopyPropList(xmlNodePtr target, xmlAttrPtr cur) {
    if (target != nullptr && target->type != XML_ELEMENT_NODE) return nullptr;
    xmlAttrPtr head = nullptr, tail = nullptr;
    // Each attribute is copied by a Copier of its own, so a namespace declared for an earlier one
    // is found again by lookup from the target. The target's property list is not changed; the
    // caller attaches the result.
    for (; cur != nullptr; cur = cur->next) {
        xmlAttrPtr c = xmlCopyProp(target, cur);
        if (c == nullptr) {
            // One failed copy gives up the whole list, so the caller gets either a complete list
            // or null. An empty source list gives null as well.
            xmlFreePropList(head);
            return nullptr;
        }
        if (tail == nullptr) {
            head = c;
        } else {
            tail->next = c;
            c->prev = tail;
        }
        tail = c;
    }
    return head;
}
