// Where a node is: XPath-like paths, line numbers, inherited xml:base, xml:lang and xml:space,
// element navigation.
#include "tree/internal.h"

#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include "core/alloc.h"

#include <cstdio>
#include <new>

namespace tessel::tree {
namespace {

using core::XString;

// Compares prefixes rather than namespace names, because a path step spells out only prefix and
// name. Two p:a siblings whose p is bound differently still need an index to tell them apart.
bool sameElementName(const xmlNode *a, const xmlNode *b) noexcept {
    if (!xmlStrEqual(a->name, b->name)) return false;
    if (a->ns == b->ns) return true;
    if (a->ns == nullptr || b->ns == nullptr) return false;
    return xmlStrEqual(a->ns->prefix, b->ns->prefix);
}

// Position among the siblings matching `same`: 0 when node is the only one,
// else its 1-based index.
template <class Same>
int siblingIndex(const xmlNode *node, Same same) {
    // Among the siblings a, a, b the first a gets 1, because another follows, the second gets 2
    // and b gets 0. The siblings after node matter only when none before it matched.
    int before = 0;
    for (const xmlNode *t = node->prev; t != nullptr; t = t->prev)
        if (same(t)) ++before;
    if (before > 0) return before + 1;
    for (const xmlNode *t = node->next; t != nullptr; t = t->next)
        if (same(t)) return 1;
    return 0;
}

bool isText(const xmlNode *n) noexcept {
    // Both kinds count together because XPath sees CDATA sections as text nodes.
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
}

// One step of a node path, without the leading separator.
bool pathStep(const xmlNode *cur, XString &step, const char *&sep) {
    // Remains 0 for attributes and for nodes without a matching sibling, and then no index is
    // written.
    int occur = 0;
    sep = "/";
    switch (cur->type) {
        case XML_ELEMENT_NODE: {
            bool generic = false;
            if (cur->ns != nullptr && cur->ns->prefix != nullptr) {
                step.append(cur->ns->prefix);
                step.push_back(':');
                step.append(cur->name);
            } else if (cur->ns != nullptr) {
                // A name in the default namespace has no XPath spelling of its own.
                generic = true;
                // The star matches any element, so the index below must count all element siblings
                // whatever their names: b after a single sibling a becomes *[2].
                step.push_back('*');
            } else {
                step.append(cur->name);
            }
            occur = siblingIndex(cur, [&](const xmlNode *t) {
                return t->type == XML_ELEMENT_NODE && (generic || sameElementName(cur, t));
            });
            break;
        }
        case XML_COMMENT_NODE:
            step.append(BAD_CAST "comment()");
            occur = siblingIndex(cur, [](const xmlNode *t) { return t->type == XML_COMMENT_NODE; });
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            step.append(BAD_CAST "text()");
            occur = siblingIndex(cur, [](const xmlNode *t) { return isText(t); });
            break;
        case XML_PI_NODE:
            step.append(BAD_CAST "processing-instruction('");
            step.append(cur->name);
            step.append(BAD_CAST "')");
            // Only instructions with the same target count, matching the name written into the
            // step.
            occur = siblingIndex(cur, [&](const xmlNode *t) {
                return t->type == XML_PI_NODE && xmlStrEqual(t->name, cur->name);
            });
            break;
        case XML_ATTRIBUTE_NODE:
            // The separator carries the @ of the attribute axis. No index is needed, since an
            // element has one attribute of a given name.
            sep = "/@";
            if (cur->ns != nullptr && cur->ns->prefix != nullptr) {
                step.append(cur->ns->prefix);
                step.push_back(':');
            }
            step.append(cur->name);
            break;
        default:
            // A kind without a step of its own, such as a DTD, makes xmlGetNodePath return null
            // for the whole path.
            return false;
    }
    if (occur > 0) {
        char num[24];
        std::snprintf(num, sizeof num, "[%d]", occur);
        step.append(BAD_CAST num);
    }
    return true;
}

// True when a letter followed by letters, digits, "+", "-" or "." runs up to a colon. "a/b:c"
// fails at the slash and an empty string at its first byte, while "c:/x" passes with c as its
// scheme.
bool hasScheme(const xmlChar *uri) noexcept {
    if (uri == nullptr) return false;
    const xmlChar *p = uri;
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
    for (++p; *p != 0; ++p) {
        if (*p == ':') return true;
        bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                  (*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.';
        if (!ok) return false;
    }
    return false;
}

// The xml: attribute name of the nearest element (from cur up) carrying it.
xmlChar *inheritedXmlAttr(const xmlNode *cur, const xmlChar *name) {
    for (; cur != nullptr; cur = cur->parent) {
        if (cur->type != XML_ELEMENT_NODE) continue;
        // The first non-null value ends the climb and is a new string that the caller must free.
        if (xmlChar *v = xmlGetNsProp(cur, name, XML_XML_NAMESPACE)) return v;
    }
    return nullptr;
}

xmlNodePtr htmlBaseHref(const xmlDoc *doc) {
    // <html><head><base href=...>: the first base element inside head.
    for (xmlNodePtr html = doc->children; html != nullptr; html = html->next) {
        if (html->type != XML_ELEMENT_NODE) continue;
        for (xmlNodePtr head = html->children; head != nullptr; head = head->next) {
            // Names are compared without regard to case, as HTML does. A base without an href is
            // passed over in favour of a later one.
            if (head->type != XML_ELEMENT_NODE || xmlStrcasecmp(head->name, BAD_CAST "head") != 0)
                continue;
            for (xmlNodePtr b = head->children; b != nullptr; b = b->next)
                if (b->type == XML_ELEMENT_NODE && xmlStrcasecmp(b->name, BAD_CAST "base") == 0 &&
                    xmlHasProp(b, BAD_CAST "href") != nullptr)
                    return b;
        }
    }
    return nullptr;
}

}  // namespace
}  // namespace tessel::tree

using namespace tessel::tree;

// Climbs from node to the document, one step per level. For the second b inside a it collects
// "b[2]" and "a" and joins them as "/a/b[2]". The caller frees the result.
extern "C" xmlChar *xmlGetNodePath(const xmlNode *node) {
    if (node == nullptr || node->type == XML_NAMESPACE_DECL) return nullptr;
    try {
        if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE)
            return xmlStrdup(BAD_CAST "/");
        // Steps are collected leaf first, then joined root first.
        tessel::core::Vector<XString> steps;
        tessel::core::Vector<const char *> seps;
        const xmlNode *cur = node;
        for (;;) {
            if (cur == nullptr) return nullptr;  // not attached to a document
            if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) break;
            XString step;
            const char *sep = nullptr;
            if (!pathStep(cur, step, sep)) return nullptr;
            steps.push_back(std::move(step));
            seps.push_back(sep);
            cur = cur->parent;
            if (cur == nullptr) break;  // a detached subtree: path from its top
        }
        XString out;
        // i is unsigned, so it is tested before it is decremented: the body sees size - 1 down to
        // 0, and an empty list is skipped.
        for (size_t i = steps.size(); i-- > 0;) {
            out.append(BAD_CAST seps[i]);
            out.append(steps[i]);
        }
        xmlChar *r = xmlStrndup(out.data(), static_cast<int>(out.size()));
        if (r == nullptr) reportOutOfMemory("building a node path");
        return r;
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("building a node path");
        return nullptr;
    }
}

extern "C" long xmlGetLineNo(const xmlNode *node) {
    if (node == nullptr) return -1;
    // A node without a line of its own takes its previous sibling's or its parent's.
    const xmlNode *cur = node;
    while (cur != nullptr) {
        switch (cur->type) {
            case XML_ELEMENT_NODE:
                // An element's line is final even when it is 0, so the search does not climb past
                // an element.
                return cur->line;
            case XML_TEXT_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_ENTITY_REF_NODE:
            case XML_ATTRIBUTE_NODE:
                // Attributes are excluded because their struct has no line field to read.
                if (cur->type != XML_ATTRIBUTE_NODE && cur->line > 0) return cur->line;
                break;
            default:
                return -1;
        }
        // An attribute goes straight to its element: its prev is another attribute, which has no
        // line either.
        if (cur->type != XML_ATTRIBUTE_NODE && cur->prev != nullptr)
            cur = cur->prev;
        else if (cur->parent != nullptr && cur->parent->type == XML_ELEMENT_NODE)
            cur = cur->parent;
        else
            return cur->type == XML_ATTRIBUTE_NODE ? -1 : 0;
    }
    return -1;
}

namespace {

// A copy of a base that must exist: null only when memory ran out, which is
// reported so that callers can tell it from a node without a base.
xmlChar *copyBase(const xmlChar *base) noexcept {
    xmlChar *copy = xmlStrdup(base);
    if (copy == nullptr) reportOutOfMemory("copying a base URI");
    return copy;
}

}  // namespace

// Collects xml:base values from cur outwards, resolving what it has so far against each outer one
// and finally against the document's URL. With "img/" inside "docs/" in a document at "/srv/a.xml"
// it goes from "img/" to "docs/img/" to "/srv/docs/img/". The caller frees the result.
extern "C" xmlChar *xmlNodeGetBase(const xmlDoc *doc, const xmlNode *cur) {
    if (cur == nullptr && doc == nullptr) return nullptr;
    if (cur != nullptr && cur->type == XML_NAMESPACE_DECL) return nullptr;
    if (doc == nullptr) doc = cur->doc;
    // In HTML xml:base plays no part: a base element in head decides for every node, and the
    // document's URL serves when there is none.
    if (doc != nullptr && doc->type == XML_HTML_DOCUMENT_NODE) {
        if (xmlNodePtr b = htmlBaseHref(doc)) return xmlGetProp(b, BAD_CAST "href");
        return doc->URL != nullptr ? copyBase(doc->URL) : nullptr;
    }
    xmlChar *base = nullptr;
    for (const xmlNode *n = cur; n != nullptr; n = n->parent) {
        if (n->type == XML_ENTITY_DECL) {
            const xmlEntity *ent = reinterpret_cast<const xmlEntity *>(n);
            // Without a URI of its own the entity falls back on the document's URL after the loop.
            if (ent->URI == nullptr) break;
            // Content of an external entity is relative to the entity's URI, which takes the place
            // of the document's URL, so the walk ends here.
            if (base == nullptr) return copyBase(ent->URI);
            xmlChar *joined = xmlBuildURI(base, ent->URI);
            xmlFree(base);
            return joined;
        }
        if (n->type != XML_ELEMENT_NODE) continue;
        xmlChar *here = xmlGetNsProp(n, BAD_CAST "base", XML_XML_NAMESPACE);
        if (here == nullptr) continue;
        if (base == nullptr) {
            base = here;
        } else {
            // The first argument is the reference and the second the base it is resolved against.
            // The result is a new string, so both inputs are freed, and a failed join ends with
            // null and nothing left to release.
            xmlChar *joined = xmlBuildURI(base, here);
            xmlFree(here);
            xmlFree(base);
            base = joined;
            if (base == nullptr) return nullptr;
        }
        // With a scheme the base is absolute, and nothing further out could change it.
        if (hasScheme(base)) return base;
    }
    if (doc != nullptr && doc->URL != nullptr) {
        if (base == nullptr) return copyBase(doc->URL);
        xmlChar *joined = xmlBuildURI(base, doc->URL);
        xmlFree(base);
        return joined;
    }
    return base;
}

// A document stores its base in URL and an element in an xml:base attribute; other kinds are
// ignored. A null uri removes the base. Nothing is returned, so a caller learns of a failure only
// by reading the base back.
extern "C" void xmlNodeSetBase(xmlNodePtr cur, const xmlChar *uri) {
    if (cur == nullptr) return;
    if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) {
        xmlDocPtr doc = reinterpret_cast<xmlDocPtr>(cur);
        xmlChar *copy = nullptr;
        // The new value is made before the old one is released, so a failed conversion leaves the
        // document's URL as it was.
        if (uri != nullptr && (copy = xmlPathToURI(uri)) == nullptr) return;
        freeString(doc->dict, doc->URL);
        doc->URL = copy;
        return;
    }
    if (cur->type != XML_ELEMENT_NODE) return;
    xmlNsPtr ns = xmlSearchNsByHref(cur->doc, cur, XML_XML_NAMESPACE);
    if (ns == nullptr) return;
    if (uri == nullptr) {
        xmlUnsetNsProp(cur, ns, BAD_CAST "base");
        return;
    }
    xmlChar *fixed = xmlPathToURI(uri);
    if (fixed == nullptr) return;
    xmlSetNsProp(cur, ns, BAD_CAST "base", fixed);
    xmlFree(fixed);
}

// Accepts any node kind but a namespace declaration: text and attributes take the language of the
// element around them. Null means that no xml:lang applies, and any other result is for the caller
// to free.
extern "C" xmlChar *xmlNodeGetLang(const xmlNode *cur) {
    if (cur == nullptr || cur->type == XML_NAMESPACE_DECL) return nullptr;
    return inheritedXmlAttr(cur, BAD_CAST "lang");
}

extern "C" void xmlNodeSetLang(xmlNodePtr cur, const xmlChar *lang) {
    if (cur == nullptr || cur->type != XML_ELEMENT_NODE) return;
    // The xml namespace needs no declaration in the document, so null here means that it could not
    // be created.
    xmlNsPtr ns = xmlSearchNsByHref(cur->doc, cur, XML_XML_NAMESPACE);
    if (ns == nullptr) return;
    xmlSetNsProp(cur, ns, BAD_CAST "lang", lang);
}

// Returns 1 for preserve, 0 for default and -1 when no element from cur up settles it or cur is
// not an element.
extern "C" int xmlNodeGetSpacePreserve(const xmlNode *cur) {
    if (cur == nullptr || cur->type != XML_ELEMENT_NODE) return -1;
    for (; cur != nullptr; cur = cur->parent) {
        if (cur->type != XML_ELEMENT_NODE) continue;
        xmlChar *v = xmlGetNsProp(cur, BAD_CAST "space", XML_XML_NAMESPACE);
        if (v == nullptr) continue;
        // -2 marks a value that is neither word. Such an element is treated as if it had no
        // xml:space, and the search goes on outwards.
        int r = -2;
        if (xmlStrEqual(v, BAD_CAST "preserve")) r = 1;
        if (xmlStrEqual(v, BAD_CAST "default")) r = 0;
        xmlFree(v);
        if (r != -2) return r;
    }
    return -1;
}

extern "C" void xmlNodeSetSpacePreserve(xmlNodePtr cur, int val) {
    if (cur == nullptr || cur->type != XML_ELEMENT_NODE) return;
    xmlNsPtr ns = xmlSearchNsByHref(cur->doc, cur, XML_XML_NAMESPACE);
    if (ns == nullptr) return;
    // Any val other than 0 and 1 leaves the tree unchanged.
    if (val == 0)
        xmlSetNsProp(cur, ns, BAD_CAST "space", BAD_CAST "default");
    else if (val == 1)
        xmlSetNsProp(cur, ns, BAD_CAST "space", BAD_CAST "preserve");
}

// ---- element navigation ---------------------------------------------------------

namespace {

// Restricts the child functions below to kinds whose children list can contain elements. An entity
// reference is left out, so what its entity contains is not taken for its own children.
bool canHoldElements(const xmlNode *n) noexcept {
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_ENTITY_DECL:
        case XML_DOCUMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return true;
        default:
            return false;
    }
}

// Attributes are left out because their next and prev lead to other attributes. A namespace
// declaration has a different struct layout, so its links must not be read through xmlNode.
bool hasSiblings(const xmlNode *n) noexcept {
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_ENTITY_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
        case XML_DTD_NODE:
        case XML_XINCLUDE_START:
        case XML_XINCLUDE_END:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Counts direct children only, not deeper descendants, by walking the list on each call. Asking
// for it on every pass of a loop makes that loop quadratic.
extern "C" unsigned long xmlChildElementCount(xmlNodePtr parent) {
    if (parent == nullptr || !canHoldElements(parent)) return 0;
    unsigned long n = 0;
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) ++n;
    return n;
}

extern "C" xmlNodePtr xmlFirstElementChild(xmlNodePtr parent) {
    if (parent == nullptr || !canHoldElements(parent)) return nullptr;
    for (xmlNodePtr c = parent->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// Starts at last and goes backwards, so trailing text or comments are stepped over without a walk
// through the whole list.
extern "C" xmlNodePtr xmlLastElementChild(xmlNodePtr parent) {
    if (parent == nullptr || !canHoldElements(parent)) return nullptr;
    for (xmlNodePtr c = parent->last; c != nullptr; c = c->prev)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// Steps over the text, comments and other nodes between elements. Null means that no element
// follows or that node is of a kind without element siblings.
extern "C" xmlNodePtr xmlNextElementSibling(xmlNodePtr node) {
    if (node == nullptr || !hasSiblings(node)) return nullptr;
    for (xmlNodePtr c = node->next; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

extern "C" xmlNodePtr xmlPreviousElementSibling(xmlNodePtr node) {
    if (node == nullptr || !hasSiblings(node)) return nullptr;
    for (xmlNodePtr c = node->prev; c != nullptr; c = c->prev)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}
