// Structural comparison of trees and the sample document used by the tree tests.
#include "tree_helpers.h"

#include <tessel/dict.h>
#include <tessel/hash.h>

#include <sstream>

namespace tessel::test {
namespace {

bool sameStr(const xmlChar *a, const xmlChar *b) {
    // Null matches only null, so a copy that turns a missing string into an empty one is reported
    // as different.
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a, b) != 0;
}

std::string where(const xmlNode *n) {
    std::ostringstream os;
    // Accepts null and prints type -1 for it. A namespace declaration has another layout than
    // xmlNode, so its name is not read.
    os << "node type " << (n != nullptr ? int(n->type) : -1) << " name "
       << (n != nullptr && n->type != XML_NAMESPACE_DECL ? S(n->name) : "");
    return os.str();
}

// True when ns is declared on node or an ancestor of it (or is b's xml namespace).
bool declaredInScope(const xmlNode *node, const xmlNs *ns) {
    // The document's own list is searched first, because the xml namespace is kept there and not
    // on an element. Matching is by pointer: an equal declaration elsewhere does not count.
    if (node != nullptr && node->doc != nullptr)
        for (xmlNsPtr o = node->doc->oldNs; o != nullptr; o = o->next)
            if (o == ns) return true;
    for (const xmlNode *c = node; c != nullptr; c = c->parent) {
        // Only elements carry nsDef. The climb also reaches the document, whose structure has no
        // such field.
        if (c->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr d = c->nsDef; d != nullptr; d = d->next)
            if (d == ns) return true;
    }
    return false;
}

// Returns an empty string for a match and a description otherwise, as the other compare functions
// do. The first argument is the original, the second the copy.
std::string compareNs(const xmlNs *a, const xmlNs *b, const xmlNode *bScope) {
    if ((a == nullptr) != (b == nullptr)) return "namespace presence differs";
    if (a == nullptr) return "";
    bool xmlPrefix = a->prefix != nullptr && xmlStrEqual(a->prefix, X("xml"));
    // The copy must have its own namespace object. The one exception is the xml prefix when the
    // object is in scope for the copy, as when a node is copied within its document and both use
    // the entry in oldNs.
    if (a == b && !(xmlPrefix && declaredInScope(bScope, b)))
        return "namespace shared with the original";
    if (!sameStr(a->prefix, b->prefix) || !sameStr(a->href, b->href)) return "namespace differs";
    // Equal strings are not enough: the object has to be declared on the copy or above it, or it
    // could disappear with another tree.
    if (!declaredInScope(bScope, b)) return "namespace of the copy not declared in its tree";
    return "";
}

std::string compareNsLists(const xmlNs *a, const xmlNs *b) {
    // Both lists are walked in step, so the order of declarations counts as well as their content.
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (a == b) return "nsDef shared with the original";
        if (!sameStr(a->prefix, b->prefix) || !sameStr(a->href, b->href)) return "nsDef differs";
    }
    return a == nullptr && b == nullptr ? "" : "nsDef count differs";
}

// Declared ahead because compareAttrs and compareOne call each other. The default for top is given
// here and cannot be repeated at the definition.
std::string compareOne(const xmlNode *a, const xmlNode *b, bool top = false);

std::string compareAttrs(const xmlNode *ea, const xmlNode *eb) {
    const xmlAttr *a = ea->properties, *b = eb->properties;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (!sameStr(a->name, b->name)) return "attribute name differs";
        if (b->parent != eb) return "attribute parent wrong";
        if (b->doc != eb->doc) return "attribute doc wrong";
        // An attribute has no declarations of its own, so its namespace is looked up from the
        // element that holds it.
        std::string r = compareNs(a->ns, b->ns, eb);
        if (!r.empty()) return "attribute " + S(a->name) + ": " + r;
        // Being an ID is recorded in atype, so a copy that kept the value but skipped the
        // registration is caught here.
        if ((a->atype == XML_ATTRIBUTE_ID) != (b->atype == XML_ATTRIBUTE_ID))
            return "attribute " + S(a->name) + ": ID registration differs";
        const xmlNode *va = a->children, *vb = b->children;
        for (; va != nullptr && vb != nullptr; va = va->next, vb = vb->next) {
            // Value nodes are texts and entity references, so comparing them one by one is enough
            // and no descent is needed.
            r = compareOne(va, vb);
            if (!r.empty()) return "attribute value: " + r;
            if (vb->parent != reinterpret_cast<const xmlNode *>(b)) return "value parent wrong";
        }
        if (va != nullptr || vb != nullptr) return "attribute value length differs";
    }
    return a == nullptr && b == nullptr ? "" : "attribute count differs";
}

// Looks at a single node with its namespaces and attributes, never at its child nodes;
// compareTrees does the walking.
std::string compareOne(const xmlNode *a, const xmlNode *b, bool top) {
    if (a->type != b->type) return "type differs at " + where(a);
    if (a->type == XML_TEXT_NODE || a->type == XML_COMMENT_NODE) {
        // Text and comment nodes use name strings fixed in the library, so the pointers must
        // match. A duplicated string with the same letters is an error here.
        if (a->name != b->name) return "fixed name not kept at " + where(a);
    } else if (!sameStr(a->name, b->name)) {
        return "name differs at " + where(a);
    }
    // DTD and attribute structures have no content field at this place, and an entity reference is
    // judged by its link below instead.
    if (a->type != XML_ENTITY_REF_NODE && a->type != XML_DTD_NODE &&
        a->type != XML_ATTRIBUTE_NODE && !sameStr(a->content, b->content))
        return "content differs at " + where(a);
    if (a->type == XML_ENTITY_REF_NODE) {
        // A copy into a document that does not declare the entity has no link.
        bool declared = xmlGetDocEntity(b->doc, b->name) != nullptr;
        // A missing link is accepted only if the copy's document does not declare the entity.
        if ((a->children == nullptr) != (b->children == nullptr) && declared)
            return "entity link presence differs at " + where(a);
        if (b->children != nullptr) {
            // The child pointer of a reference leads to the entity's declaration, not to a real
            // child, which is why compareTrees does not descend into references.
            auto *ent = reinterpret_cast<const xmlEntity *>(b->children);
            // Sharing the declaration is right within one document and wrong across two.
            if (b->children == a->children && a->doc != b->doc)
                return "entity reference points into the original at " + where(a);
            if (ent->type != XML_ENTITY_DECL || !sameStr(ent->name, b->name))
                return "entity reference points at the wrong declaration at " + where(a);
            // The declaration must belong to the copy's own document; entities with etype 6 are
            // exempt.
            if (b->doc != nullptr && ent->doc != b->doc && ent->etype != 6)
                return "entity reference points outside the copy at " + where(a);
        }
    }
    if (a->type == XML_ELEMENT_NODE) {
        // The top of a copied subtree may declare namespaces used from above.
        std::string r = top ? "" : compareNsLists(a->nsDef, b->nsDef);
        if (!r.empty()) return r + " at " + where(a);
        r = compareNs(a->ns, b->ns, b);
        if (!r.empty()) return r + " at " + where(a);
        r = compareAttrs(a, b);
        if (!r.empty()) return r + " at " + where(a);
    }
    return "";
}

}  // namespace

// Walks both trees in document order with a loop instead of recursion, so depth costs no stack.
// Both arguments must be non-null; the result is empty when the trees agree.
std::string compareTrees(const xmlNode *a, const xmlNode *b) {
    const xmlNode *ta = a, *tb = b;
    for (;;) {
        std::string r = compareOne(a, b, a == ta);
        if (!r.empty()) return r;
        // Other node types may use their child pointer for something else, so only elements and
        // fragments are entered.
        bool descend = a->type == XML_ELEMENT_NODE || a->type == XML_DOCUMENT_FRAG_NODE;
        if (descend && (a->children != nullptr || b->children != nullptr)) {
            if (a->children == nullptr || b->children == nullptr) return "child count differs";
            // Links are checked on the copy alone, since the original serves as the reference.
            if (b->children->parent != b) return "child parent wrong at " + where(b);
            if (b->children->prev != nullptr) return "first child has a prev";
            a = a->children;
            b = b->children;
            continue;
        }
        // Climbs until a next sibling turns up. For r with children x and y, the walk visits r, x
        // and y, then climbs from y to r and stops.
        for (;;) {
            // This test comes before siblings are looked at, so a subtree taken from the middle of
            // a document can be compared with a detached copy.
            if (a == ta) return (b == tb) ? "" : "walk out of step";
            if ((a->next == nullptr) != (b->next == nullptr)) return "sibling count differs";
            if (a->next != nullptr) {
                if (b->next->prev != b) return "prev link wrong";
                if (b->next->parent != b->parent) return "sibling parent differs";
                a = a->next;
                b = b->next;
                break;
            }
            // Reached only from the final child, which the parent must record as its last; a stale
            // pointer would break later appends.
            if (b->parent == nullptr || b->parent->last != b) return "last link wrong";
            a = a->parent;
            b = b->parent;
        }
    }
}

namespace {

std::string compareDtd(const xmlDtd *a, const xmlDtd *b) {
    if ((a == nullptr) != (b == nullptr)) return "subset presence differs";
    if (a == nullptr) return "";
    // Equal content would hide a shared subset, and both documents would then free it.
    if (a == b) return "subset shared";
    if (!sameStr(a->name, b->name) || !sameStr(a->ExternalID, b->ExternalID) ||
        !sameStr(a->SystemID, b->SystemID))
        return "DTD identifiers differ";
    const xmlNode *ca = a->children, *cb = b->children;
    for (; ca != nullptr && cb != nullptr; ca = ca->next, cb = cb->next) {
        if (ca->type != cb->type) return "DTD child type differs";
        // DTD children are compared one by one here, because compareTrees does not check the
        // parent of the node it starts from.
        if (cb->parent != reinterpret_cast<const xmlNode *>(b)) return "DTD child parent wrong";
        if (!sameStr(ca->name, cb->name)) return "DTD child name differs: " + S(ca->name);
        if (ca->type == XML_ENTITY_DECL) {
            auto *ea = reinterpret_cast<const xmlEntity *>(ca);
            auto *eb = reinterpret_cast<const xmlEntity *>(cb);
            if (ea->etype != eb->etype || !sameStr(ea->content, eb->content) ||
                !sameStr(ea->SystemID, eb->SystemID) || !sameStr(ea->URI, eb->URI))
                return "entity differs: " + S(ea->name);
            if ((ea->children == nullptr) != (eb->children == nullptr))
                return "entity content presence differs: " + S(ea->name);
            if (ea->children != nullptr) {
                // compareTrees ignores the siblings of its starting node, so the content list is
                // stepped through here.
                for (const xmlNode *x = ea->children, *y = eb->children; x && y;
                     x = x->next, y = y->next) {
                    std::string r = compareTrees(x, y);
                    if (!r.empty()) return "entity content: " + r;
                }
            }
            // Entities with etype 4 or 5 are kept in a table of their own. The lookup has to
            // return eb itself, so an entry still pointing at the original's entity fails.
            void *table = eb->etype == 4 || eb->etype == 5 ? b->pentities : b->entities;
            if (xmlHashLookup(static_cast<xmlHashTablePtr>(table), eb->name) != eb)
                return "entity not in the copy's table";
        } else if (ca->type == XML_ELEMENT_DECL) {
            auto *ea = reinterpret_cast<const xmlElement *>(ca);
            auto *eb = reinterpret_cast<const xmlElement *>(cb);
            if (ea->etype != eb->etype) return "element type differs";
            // Content models are trees, compared here in their printed form. The buffers must
            // start empty because the printing function appends, and an absent model then compares
            // as an empty string.
            char ba[512] = "", bb[512] = "";
            if (ea->content != nullptr) xmlSnprintfElementContent(ba, sizeof ba, ea->content, 1);
            if (eb->content != nullptr) xmlSnprintfElementContent(bb, sizeof bb, eb->content, 1);
            if (std::string(ba) != bb) return "content model differs";
            const xmlAttribute *x = ea->attributes, *y = eb->attributes;
            // Attributes of one element are chained through nexth, separately from the next links
            // that join all children of the DTD.
            for (; x && y; x = x->nexth, y = y->nexth)
                if (!sameStr(x->name, y->name) || y->parent != b) return "attribute list differs";
            if (x != nullptr || y != nullptr) return "attribute list length differs";
        } else if (ca->type == XML_ATTRIBUTE_DECL) {
            auto *ea = reinterpret_cast<const xmlAttribute *>(ca);
            auto *eb = reinterpret_cast<const xmlAttribute *>(cb);
            if (ea->atype != eb->atype || ea->def != eb->def ||
                !sameStr(ea->defaultValue, eb->defaultValue) || !sameStr(ea->elem, eb->elem))
                return "attribute declaration differs";
            // Order matters: the values a, b do not match b, a.
            const xmlEnumeration *x = ea->tree, *y = eb->tree;
            for (; x && y; x = x->next, y = y->next)
                if (!sameStr(x->name, y->name)) return "enumeration differs";
            if (x != nullptr || y != nullptr) return "enumeration length differs";
        }
    }
    if (ca != nullptr || cb != nullptr) return "DTD children count differs";
    // Notations live only in a hash table and not among the children, so the loop above never
    // meets them; just their number is compared.
    int na = xmlHashSize(static_cast<xmlHashTablePtr>(a->notations));
    int nb = xmlHashSize(static_cast<xmlHashTablePtr>(b->notations));
    if (na != nb) return "notation count differs";
    return "";
}

}  // namespace

std::string compareDocs(const xmlDoc *a, const xmlDoc *b) {
    if (a->type != b->type || !sameStr(a->version, b->version) ||
        !sameStr(a->encoding, b->encoding) || !sameStr(a->URL, b->URL) ||
        a->standalone != b->standalone)
        return "document properties differ";
    // Subsets come first, so a broken declaration is reported before the entity references that
    // depend on it.
    std::string r = compareDtd(a->intSubset, b->intSubset);
    if (!r.empty()) return "internal subset: " + r;
    r = compareDtd(a->extSubset, b->extSubset);
    if (!r.empty()) return "external subset: " + r;
    const xmlNode *ca = a->children, *cb = b->children;
    for (; ca != nullptr && cb != nullptr; ca = ca->next, cb = cb->next) {
        // compareTrees leaves the parent of its starting node unchecked, so top-level nodes are
        // checked here.
        if (cb->parent != reinterpret_cast<const xmlNode *>(b)) return "top-level parent wrong";
        if (cb->doc != b) return "top-level doc wrong";
        if (ca->type == XML_DTD_NODE) {
            // The internal subset was compared above; what remains is that the same object also
            // sits in the child list.
            if (cb != reinterpret_cast<const xmlNode *>(b->intSubset))
                return "DTD child is not the internal subset";
            continue;
        }
        r = compareTrees(ca, cb);
        if (!r.empty()) return r;
    }
    if (ca != nullptr || cb != nullptr) return "top-level count differs";
    return "";
}

// Returns a complete document that the caller frees, or null with nothing left allocated. The
// fault cases rely on there being no partly built result.
xmlDocPtr buildSampleDoc(bool withDict) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    if (doc == nullptr) return nullptr;
    // The dictionary has to be in place before any name is created, so that the names of later
    // nodes can come from it.
    if (withDict) doc->dict = xmlDictCreate();
    if (withDict && doc->dict == nullptr) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    doc->URL = xmlStrdup(X("file:///tmp/sample.xml"));
    // Failures are gathered in ok instead of returning at once, so that one exit at the end does
    // the cleaning up.
    bool ok = doc->URL != nullptr;
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("book"), nullptr, X("book.dtd"));
    ok = ok && dtd != nullptr;
    if (ok) {
        ok = xmlAddDocEntity(doc, X("ver"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                             X("1.2")) != nullptr;
        ok = ok && xmlAddDocEntity(doc, X("ext"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr,
                                   X("chap.xml"), nullptr) != nullptr;
        ok = ok && xmlAddDocEntity(doc, X("pe"), XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr,
                                   X("<!ELEMENT x EMPTY>")) != nullptr;
        ok = ok && xmlAddNotationDecl(nullptr, dtd, X("gif"), X("-//GIF//EN"), nullptr) != nullptr;
        // These three are created even if an entity above failed, so both branches below must
        // account for each of them.
        xmlElementContentPtr seq = xmlNewDocElementContent(doc, nullptr, XML_ELEMENT_CONTENT_SEQ);
        xmlElementContentPtr t =
            xmlNewDocElementContent(doc, X("title"), XML_ELEMENT_CONTENT_ELEMENT);
        xmlElementContentPtr p =
            xmlNewDocElementContent(doc, X("para"), XML_ELEMENT_CONTENT_ELEMENT);
        ok = ok && seq && t && p;
        // Linking happens only when all three exist. From then on freeing seq also frees t and p.
        if (seq && t && p) {
            p->ocur = XML_ELEMENT_CONTENT_PLUS;
            seq->c1 = t;
            t->parent = seq;
            seq->c2 = p;
            p->parent = seq;
            ok = ok && xmlAddElementDecl(nullptr, dtd, X("book"), XML_ELEMENT_TYPE_ELEMENT, seq);
        } else {
            // Never linked in this branch, so the two are freed singly; seq follows below in
            // either case.
            xmlFreeDocElementContent(doc, t);
            xmlFreeDocElementContent(doc, p);
        }
        // The declaration does not take seq over, so it is freed here whether or not the call
        // succeeded.
        xmlFreeDocElementContent(doc, seq);
        ok = ok && xmlAddAttributeDecl(nullptr, dtd, X("para"), X("id"), nullptr, XML_ATTRIBUTE_ID,
                                       XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
        xmlEnumerationPtr e = xmlCreateEnumeration(X("a"));
        if (e != nullptr) e->next = xmlCreateEnumeration(X("b"));
        // Recorded before the list is handed over, because e may not be read afterwards. The call
        // stands first in the condition below so that it runs, and takes the list, even when ok is
        // already false.
        bool enumOk = e != nullptr && e->next != nullptr;
        // The declaration owns the list from here, even when it fails.
        ok = xmlAddAttributeDecl(nullptr, dtd, X("para"), X("kind"), nullptr,
                                 XML_ATTRIBUTE_ENUMERATION, XML_ATTRIBUTE_NONE, X("a"), e) &&
             ok && enumOk;
        if (ok) {
            // Gives the subset a child that is not a declaration, so copying must keep comments
            // there too.
            xmlNodePtr c = xmlNewDocComment(doc, X(" in the subset "));
            ok = c != nullptr && xmlAddChild(reinterpret_cast<xmlNodePtr>(dtd), c) != nullptr;
        }
    }
    xmlNodePtr root = ok ? xmlNewDocNode(doc, nullptr, X("book"), nullptr) : nullptr;
    ok = ok && root != nullptr;
    // The document owns root from here on, and freeing it releases everything attached later.
    if (ok) xmlDocSetRootElement(doc, root);
    // A null prefix makes this the default namespace. Both declarations sit on root, so nodes
    // below use them without declaring them again.
    xmlNsPtr def = ok ? xmlNewNs(root, X("urn:default"), nullptr) : nullptr;
    xmlNsPtr m = ok ? xmlNewNs(root, X("urn:m"), X("m")) : nullptr;
    ok = ok && def && m;
    if (ok) {
        xmlSetNs(root, def);
        // The content is parsed, so &ver; becomes a reference node between texts and exercises the
        // link checks in compareOne.
        xmlNodePtr title = xmlNewChild(root, def, X("title"), X("Version &ver; of &amp; more"));
        xmlNodePtr para = xmlNewChild(root, nullptr, X("para"), nullptr);
        ok = title && para;
        if (ok) {
            // The DTD above declares id on para as an ID, so setting it registers p1. This depends
            // on the declaration coming first.
            ok = xmlSetProp(para, X("id"), X("p1")) != nullptr;
            ok = ok && xmlNewNsProp(para, m, X("note"), X("x")) != nullptr;
            // Must stay the first child of para, since the fault test reaches it by position.
            xmlNodePtr lang = xmlNewChild(para, m, X("span"), X("text"));
            ok = ok && lang != nullptr;
            if (ok) xmlNodeSetLang(lang, X("en"));
            // Each node is made only while everything before succeeded, and
            // linked at once, so a failure leaves nothing unowned.
            auto add = [&](xmlNodePtr parent, xmlNodePtr n) {
                if (!ok) return;
                ok = n != nullptr && xmlAddChild(parent, n) != nullptr;
            };
            // The test of ok in front matters although add checks it too: arguments are evaluated
            // before the call, so without it a node would be made and then dropped.
            if (ok) add(para, xmlNewReference(doc, X("&ext;")));
            // The length 5 covers "a < b", whose less-than sign needs no escaping in CDATA.
            if (ok) add(para, xmlNewCDataBlock(doc, X("a < b"), 5));
            if (ok) add(root, xmlNewDocPI(doc, X("app"), X("go")));
            // Appended to the document itself, so the top level holds the DTD, book and this
            // comment, and compareDocs has something to check after the root.
            if (ok) add(reinterpret_cast<xmlNodePtr>(doc), xmlNewDocComment(doc, X("end")));
        }
    }
    if (!ok) {
        // Everything linked so far, from the URL and dictionary to the half-built tree, goes with
        // the document.
        xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

}  // namespace tessel::test
