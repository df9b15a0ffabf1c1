// The tree builder's content handlers: elements, attributes, namespaces, text and other nodes.
#include <tessel/sax2.h>

#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <tessel/xmlmemory.h>

#include "parser/internal.h"
#include "parser/state.h"
#include "tree/internal.h"

namespace tessel::parser::sax2 {
void builderError(xmlParserCtxtPtr ctxt, int domain, int code, xmlErrorLevel level, const char *fmt,
                  const xmlChar *str);
void noMemory(xmlParserCtxtPtr ctxt, const char *what);
void forgetText(xmlParserCtxtPtr ctxt);
}  // namespace tessel::parser::sax2

namespace {

using tessel::parser::sax2::builderError;
using tessel::parser::sax2::noMemory;

// The handlers' user data is the context itself (as in sax2.cpp; inlined
// here, where every node pays for the call).
xmlParserCtxtPtr contextOf(void *ctx) {
    return static_cast<xmlParserCtxtPtr>(ctx);
}

int eventLineOf(xmlParserCtxtPtr ctxt) {
    return tessel::parser::eventLineOf(ctxt);
}

int declaredType(xmlParserCtxtPtr ctxt, const xmlChar *elem, const xmlChar *attr) {
    return tessel::parser::attributeType(ctxt, elem, attr);
}

// ---------------------------------------------------------------------------
// Text coalescing. Character data may arrive in many small pieces; the text
// node being built grows geometrically, with its length and capacity kept in
// ctxt->nodelen / ctxt->nodemem. Which node that is must be known exactly (a
// stale capacity applied to another node would overrun it), and the public
// context has no field for a pointer, so each thread remembers the node of
// the last few contexts it built text for.

struct TextSlot {
    xmlParserCtxtPtr ctxt;
    xmlNodePtr node;
};
constexpr unsigned kTextSlots = 8;
thread_local TextSlot textSlots[kTextSlots];
thread_local unsigned textNextSlot;

thread_local TextSlot *textLastSlot;

TextSlot *slotOf(xmlParserCtxtPtr ctxt) {
    // One parse at a time per thread is the usual case.
    TextSlot *last = textLastSlot;
    if (last != nullptr && last->ctxt == ctxt) return last;
    for (TextSlot &s : textSlots)
        if (s.ctxt == ctxt) {
            textLastSlot = &s;
            return &s;
        }
    return nullptr;
}

void trackText(xmlParserCtxtPtr ctxt, xmlNodePtr node, int len, int cap) {
    TextSlot *s = slotOf(ctxt);
    if (s == nullptr) {
        s = &textSlots[textNextSlot % kTextSlots];
        textNextSlot++;
    }
    s->ctxt = ctxt;
    s->node = node;
    ctxt->nodelen = len;
    ctxt->nodemem = cap;
}

xmlNodePtr trackedText(xmlParserCtxtPtr ctxt) {
    if (ctxt->nodemem <= 0) return nullptr;
    TextSlot *s = slotOf(ctxt);
    return s != nullptr ? s->node : nullptr;
}

// Appends len bytes to the tracked node's content; false when out of memory.
bool growText(xmlParserCtxtPtr ctxt, xmlNodePtr node, const xmlChar *ch, int len) {
    int used = ctxt->nodelen;
    int cap = ctxt->nodemem;
    if (len > INT_MAX - used - 1) return false;
    int need = used + len + 1;
    if (need > cap && tessel::tree::growTextInPlace(ctxt->myDoc, node, static_cast<size_t>(used),
                                                    static_cast<size_t>(len))) {
        // The text grew where its node ends: no copy, no spare room.
        cap = need;
    } else if (need > cap) {
        int newCap = cap <= INT_MAX / 2 ? cap * 2 : INT_MAX;
        if (newCap < need) newCap = need;
        xmlChar *content = nullptr;
        if (tessel::tree::contentShared(node)) {
            // Interned text and text kept with the node are read-only.
            content = static_cast<xmlChar *>(xmlMalloc(static_cast<size_t>(newCap)));
            if (content == nullptr) return false;
            std::memcpy(content, node->content, static_cast<size_t>(used));
        } else {
            content =
                static_cast<xmlChar *>(xmlRealloc(node->content, static_cast<size_t>(newCap)));
            if (content == nullptr) return false;
        }
        node->content = content;
        cap = newCap;
    }
    std::memcpy(node->content + used, ch, static_cast<size_t>(len));
    used += len;
    node->content[used] = 0;
    ctxt->nodelen = used;
    ctxt->nodemem = cap;
    return true;
}

// Once markup follows a text node that grew in pieces, no more text can
// join it: give back the spare room (a shrinking realloc stays in place).
// Only the current element's last child is known to be alive (content built
// in a detached container may be gone by now), so only that one is touched.
void settleText(xmlParserCtxtPtr ctxt) {
    if (ctxt->nodemem <= ctxt->nodelen + 1 || ctxt->node == nullptr) return;
    xmlNodePtr node = trackedText(ctxt);
    if (node == nullptr || node != ctxt->node->last || node->content == nullptr ||
        tessel::tree::contentShared(node))
        return;
    void *exact = xmlRealloc(node->content, static_cast<size_t>(ctxt->nodelen) + 1);
    if (exact != nullptr) node->content = static_cast<xmlChar *>(exact);
    ctxt->nodemem = ctxt->nodelen + 1;
}

// Takes over a text node built by someone else, so that later pieces grow it
// in amortised time too.
bool adoptText(xmlParserCtxtPtr ctxt, xmlNodePtr node) {
    int len = xmlStrlen(node->content);
    if (len == INT_MAX) return false;
    xmlChar *content = static_cast<xmlChar *>(xmlMalloc(static_cast<size_t>(len) + 1));
    if (content == nullptr) return false;
    if (len > 0) std::memcpy(content, node->content, static_cast<size_t>(len));
    content[len] = 0;
    tessel::tree::replaceContent(node, content);
    trackText(ctxt, node, len, len + 1);
    return true;
}

// ---------------------------------------------------------------------------
// Linking and the element stack.

void linkChild(xmlNodePtr parent, xmlNodePtr cur) {
    cur->parent = parent;
    cur->next = nullptr;
    cur->prev = parent->last;
    if (parent->last != nullptr)
        parent->last->next = cur;
    else
        parent->children = cur;
    parent->last = cur;
}

// Where markup other than elements goes: the subset being read, the current
// element, or the document.
xmlNodePtr markupParent(xmlParserCtxtPtr ctxt) {
    xmlDocPtr doc = ctxt->myDoc;
    if (ctxt->inSubset == 1 && doc->intSubset != nullptr)
        return reinterpret_cast<xmlNodePtr>(doc->intSubset);
    if (ctxt->inSubset == 2 && doc->extSubset != nullptr)
        return reinterpret_cast<xmlNodePtr>(doc->extSubset);
    if (ctxt->inSubset != 0) return nullptr;
    if (ctxt->node != nullptr) return ctxt->node;
    return reinterpret_cast<xmlNodePtr>(doc);
}

bool pushNode(xmlParserCtxtPtr ctxt, xmlNodePtr node) {
    if (ctxt->nodeNr >= ctxt->nodeMax || ctxt->nodeTab == nullptr) {
        int newMax = ctxt->nodeMax < 16 ? 16 : ctxt->nodeMax;
        if (ctxt->nodeNr >= newMax) {
            if (newMax > INT_MAX / 2) return false;
            newMax *= 2;
        }
        void *tab = xmlRealloc(ctxt->nodeTab, static_cast<size_t>(newMax) * sizeof(xmlNodePtr));
        if (tab == nullptr) return false;
        ctxt->nodeTab = static_cast<xmlNodePtr *>(tab);
        ctxt->nodeMax = newMax;
    }
    ctxt->nodeTab[ctxt->nodeNr++] = node;
    ctxt->node = node;
    return true;
}

void popNode(xmlParserCtxtPtr ctxt) {
    settleText(ctxt);
    xmlNodePtr cur = ctxt->node;
    if (ctxt->nodeNr > 0) ctxt->nodeNr--;
    if (ctxt->nodeTab != nullptr && ctxt->nodeNr < ctxt->nodeMax)
        ctxt->nodeTab[ctxt->nodeNr] = nullptr;
    // The parent link, not the stack, says where content continues: the
    // parser may have redirected the builder into a container meanwhile.
    xmlNodePtr parent = cur != nullptr ? cur->parent : nullptr;
    if (parent != nullptr &&
        (parent->type == XML_DOCUMENT_NODE || parent->type == XML_HTML_DOCUMENT_NODE))
        parent = nullptr;
    if (cur == nullptr) parent = ctxt->nodeNr > 0 ? ctxt->nodeTab[ctxt->nodeNr - 1] : nullptr;
    ctxt->node = parent;
}

xmlDocPtr documentOf(xmlParserCtxtPtr ctxt) {
    if (ctxt->myDoc == nullptr) xmlSAX2StartDocument(ctxt);
    return ctxt->myDoc;
}

void setLine(xmlParserCtxtPtr ctxt, xmlNodePtr node) {
    if (ctxt->linenumbers) node->line = eventLineOf(ctxt);
}

// ---------------------------------------------------------------------------
// Names.

// A qualified name as a NUL-terminated string: interned in the document's
// dictionary when it has one, otherwise a new string in *owned.
const xmlChar *qualifiedName(xmlDocPtr doc, const xmlChar *prefix, const xmlChar *local,
                             xmlChar **owned) {
    *owned = nullptr;
    if (prefix == nullptr) return local;
    if (doc->dict != nullptr) return xmlDictQLookup(doc->dict, prefix, local);
    *owned = xmlBuildQName(local, prefix, nullptr, 0);
    return *owned;
}

// The prefix of a name in SAX1 form, copied into buf (or a new string in
// *owned when long); null when unprefixed.
const xmlChar *splitPrefix(const xmlChar *name, const xmlChar **local, xmlChar *buf, int bufLen,
                           xmlChar **owned, bool *failed) {
    *owned = nullptr;
    *failed = false;
    int plen = 0;
    const xmlChar *l = xmlSplitQName3(name, &plen);
    if (l == nullptr || plen <= 0) {
        *local = name;
        return nullptr;
    }
    *local = l;
    if (plen < bufLen) {
        std::memcpy(buf, name, static_cast<size_t>(plen));
        buf[plen] = 0;
        return buf;
    }
    *owned = xmlStrndup(name, plen);
    if (*owned == nullptr) *failed = true;
    return *owned;
}

bool isXmlPrefix(const xmlChar *prefix) {
    return prefix != nullptr && prefix[0] == 'x' && prefix[1] == 'm' && prefix[2] == 'l' &&
           prefix[3] == 0;
}

xmlNsPtr declaredOn(xmlNodePtr node, const xmlChar *prefix) {
    for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next, tessel::parser::countSteps())
        if (xmlStrEqual(ns->prefix, prefix)) return ns;
    return nullptr;
}

// Declares prefix -> href on node; false when out of memory.
bool declareNs(xmlNodePtr node, const xmlChar *href, const xmlChar *prefix) {
    if (isXmlPrefix(prefix)) return true;  // always bound; never declared in the tree
    // Reserved prefixes and names cannot be declared; the parser has reported
    // the document's error, and the tree keeps no such declaration.
    if (xmlStrEqual(prefix, BAD_CAST "xmlns") || xmlStrEqual(href, XML_XML_NAMESPACE) ||
        xmlStrEqual(href, XML_XMLNS_NAMESPACE))
        return true;
    if (declaredOn(node, prefix) != nullptr) return true;
    return xmlNewNs(node, href, prefix) != nullptr;
}

// Declares the namespaces of a wide start tag on the new node in one pass:
// the prefixes are told apart through a set and each declaration is linked
// at the tail, where declareNs would walk the list for each one.
bool declareMany(xmlNodePtr node, const xmlChar **namespaces, int count) {
    std::unordered_set<std::string_view, std::hash<std::string_view>,
                       std::equal_to<std::string_view>, tessel::core::Allocator<std::string_view>>
        seen;
    xmlNsPtr *tail = &node->nsDef;
    for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
        tessel::parser::countSteps();
        seen.emplace(ns->prefix ? reinterpret_cast<const char *>(ns->prefix) : "");
        tail = &ns->next;
    }
    for (int i = 0; i < count; i++) {
        const xmlChar *prefix = namespaces[2 * i];
        const xmlChar *href = namespaces[2 * i + 1] ? namespaces[2 * i + 1] : BAD_CAST "";
        if (isXmlPrefix(prefix) || xmlStrEqual(prefix, BAD_CAST "xmlns") ||
            xmlStrEqual(href, XML_XML_NAMESPACE) || xmlStrEqual(href, XML_XMLNS_NAMESPACE))
            continue;
        tessel::parser::countSteps();
        if (!seen.emplace(prefix ? reinterpret_cast<const char *>(prefix) : "").second) continue;
        xmlNsPtr ns = tessel::tree::newNsRaw(href, prefix);
        if (ns == nullptr) return false;
        ns->context = node->doc;
        *tail = ns;
        tail = &ns->next;
    }
    return true;
}

// The prefixed bindings in scope at a node, innermost first, for a start
// tag with many prefixed attributes (each would search the scope again).
struct ScopeIndex {
    std::unordered_map<std::string_view, xmlNsPtr, std::hash<std::string_view>,
                       std::equal_to<std::string_view>,
                       tessel::core::Allocator<std::pair<const std::string_view, xmlNsPtr>>>
        map;
    void build(xmlNodePtr node) {
        for (xmlNodePtr cur = node; cur != nullptr && cur->type == XML_ELEMENT_NODE;
             cur = cur->parent) {
            for (xmlNsPtr ns = cur->nsDef; ns != nullptr; ns = ns->next) {
                tessel::parser::countSteps();
                if (ns->prefix != nullptr)
                    map.emplace(reinterpret_cast<const char *>(ns->prefix), ns);
            }
            if (cur != node && cur->ns != nullptr && cur->ns->prefix != nullptr)
                map.emplace(reinterpret_cast<const char *>(cur->ns->prefix), cur->ns);
        }
    }
    // The binding when it is in the index and names href; null otherwise.
    xmlNsPtr find(const xmlChar *prefix, const xmlChar *href) const {
        auto it = map.find(reinterpret_cast<const char *>(prefix));
        if (it == map.end() || !xmlStrEqual(it->second->href, href)) return nullptr;
        return it->second;
    }
};

// The binding of prefix at node that the parser resolved to href. When the
// element sits in a detached container (entity content built on its own)
// the declaring ancestor is out of reach; the binding is then declared on
// the node itself so that the subtree stays self-contained.
xmlNsPtr bindingFor(xmlDocPtr doc, xmlNodePtr node, const xmlChar *prefix, const xmlChar *href,
                    bool *failed) {
    *failed = false;
    xmlNsPtr ns = declaredOn(node, prefix);
    if (ns == nullptr) {
        xmlNodePtr parent = node->parent;
        // Most elements share their parent's binding: skip the walk up.
        if (parent != nullptr && parent->type == XML_ELEMENT_NODE && parent->ns != nullptr &&
            xmlStrEqual(parent->ns->prefix, prefix) && xmlStrEqual(parent->ns->href, href))
            return parent->ns;
        ns = xmlSearchNs(doc, node, prefix);
    }
    // The xml prefix is always bound: no binding means its namespace could
    // not be allocated.
    if (ns == nullptr && isXmlPrefix(prefix)) {
        *failed = true;
        return nullptr;
    }
    if (ns != nullptr && (href == nullptr || xmlStrEqual(ns->href, href))) return ns;
    if (href == nullptr) return ns;
    if (isXmlPrefix(prefix)) return ns;
    if (declaredOn(node, prefix) != nullptr) return ns;
    if (xmlStrEqual(prefix, BAD_CAST "xmlns") || xmlStrEqual(href, XML_XML_NAMESPACE) ||
        xmlStrEqual(href, XML_XMLNS_NAMESPACE))
        return ns;
    ns = xmlNewNs(node, href, prefix);
    if (ns == nullptr) *failed = true;
    return ns;
}

// ---------------------------------------------------------------------------
// Attributes.

// Collapses white space as for a tokenized value, in place; returns the length.
int collapseSpaces(xmlChar *s) {
    int out = 0;
    bool pendingSpace = false;
    for (int in = 0; s[in] != 0; in++) {
        xmlChar c = s[in];
        if (c == 0x20 || c == 0x9 || c == 0xA || c == 0xD) {
            pendingSpace = out > 0;
            continue;
        }
        if (pendingSpace) s[out++] = 0x20;
        pendingSpace = false;
        s[out++] = c;
    }
    s[out] = 0;
    return out;
}

// Registers attr as an ID; false only when out of memory.
bool registerId(xmlDocPtr doc, xmlAttrPtr attr, bool normalize) {
    xmlChar *owned = nullptr;
    const xmlChar *value = nullptr;
    xmlNodePtr first = attr->children;
    if (!normalize && first != nullptr && first->next == nullptr && first->type == XML_TEXT_NODE) {
        value = first->content;
    } else {
        owned = xmlNodeListGetString(doc, attr->children, 1);
        if (owned == nullptr && attr->children != nullptr) return false;
        if (owned != nullptr && normalize) collapseSpaces(owned);
        value = owned;
    }
    if (value == nullptr) value = reinterpret_cast<const xmlChar *>("");
    // An empty value names nothing (and is no name: the validator says so).
    if (value[0] == 0) {
        xmlFree(owned);
        return true;
    }
    bool ok = true;
    // A second use of a value is a validity error, which the validator
    // reports (once, where it checks the attribute); the tree keeps the
    // first. Adding looks the value up anyway: only a refusal asks whether
    // the value was taken or memory ran out.
    if (xmlAddID(nullptr, doc, value, attr) != nullptr)
        attr->atype = XML_ATTRIBUTE_ID;
    else if (xmlGetID(doc, value) == nullptr)
        ok = false;
    xmlFree(owned);
    return ok;
}

// Gives attr its value as text and entity reference nodes, for a value in
// which references were left.
bool fillValue(xmlDocPtr doc, xmlAttrPtr attr, const xmlChar *value, int len) {
    xmlNodePtr list = xmlStringLenGetNodeList(doc, value, len);
    if (list == nullptr) return false;
    xmlNodePtr last = nullptr;
    for (xmlNodePtr n = list; n != nullptr; n = n->next) {
        n->parent = reinterpret_cast<xmlNodePtr>(attr);
        last = n;
    }
    attr->children = list;
    attr->last = last;
    return true;
}

// Appends attributes in order without walking the list each time.
struct AttrTail {
    xmlNodePtr elem;
    xmlAttrPtr last = nullptr;
    explicit AttrTail(xmlNodePtr e) : elem(e) {
        for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next) last = a;
    }
    void append(xmlAttrPtr attr) {
        attr->parent = elem;
        attr->next = nullptr;
        attr->prev = last;
        if (last != nullptr)
            last->next = attr;
        else
            elem->properties = attr;
        last = attr;
    }
};

// Creates one attribute on the element; false when out of memory.
bool addAttribute(xmlParserCtxtPtr ctxt, xmlDocPtr doc, AttrTail &tail, const xmlChar *name,
                  xmlNsPtr ns, const xmlChar *value, int len, bool isId, bool xmlId,
                  bool interned = false) {
    xmlAttrPtr attr = nullptr;
    if (ctxt->replaceEntities == 0 && !ctxt->html && len > 0 &&
        std::memchr(value, '&', static_cast<size_t>(len)) != nullptr) {
        attr =
            interned ? tessel::tree::newAttrInterned(doc, name) : xmlNewDocProp(doc, name, nullptr);
        if (attr == nullptr) return false;
        attr->ns = ns;
        tail.append(attr);
        if (!fillValue(doc, attr, value, len)) return false;
    } else {
        // The usual case: the value is one text node, carved with its attribute.
        attr = interned ? tessel::tree::newAttrInternedWithText(doc, name, value, len)
                        : tessel::tree::newAttrWithText(doc, name, false, value, len);
        if (attr == nullptr) return false;
        attr->ns = ns;
        tail.append(attr);
    }
    // A declared ID is normalised by the parser already; xml:id alone is not.
    if (xmlId || isId) return registerId(doc, attr, xmlId && !isId);
    return true;
}

// The attribute's declared type when the document has declarations.
// interned: both names are strings of ctxt->dict, as the parser delivers them.
bool declaredId(xmlParserCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *elemQName,
                const xmlChar *attrPrefix, const xmlChar *attrLocal, bool interned = false) {
    if (doc->intSubset == nullptr && doc->extSubset == nullptr) return false;
    if (attrPrefix == nullptr && interned)
        return tessel::parser::attributeTypeInterned(ctxt, elemQName, attrLocal) ==
               XML_ATTRIBUTE_ID;
    if (attrPrefix == nullptr) return declaredType(ctxt, elemQName, attrLocal) == XML_ATTRIBUTE_ID;
    xmlChar buf[128];
    xmlChar *q = xmlBuildQName(attrLocal, attrPrefix, buf, sizeof buf);
    if (q == nullptr) return false;
    bool id = declaredType(ctxt, elemQName, q) == XML_ATTRIBUTE_ID;
    if (q != buf) xmlFree(q);
    return id;
}

// Creates, links and enters an element. A name the parser interned in the
// dictionary the document shares is taken as it is, saving a lookup; the
// ownership check keeps callers that pass their own strings safe (fromParser:
// the parser is delivering the event, so its names are the dictionary's).
xmlNodePtr newElement(xmlParserCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *name, bool interned,
                      bool fromParser = false) {
    xmlNodePtr ret = nullptr;
    if (interned && doc->dict != nullptr && doc->dict == ctxt->dict &&
        (fromParser || xmlDictOwns(doc->dict, name) == 1))
        ret = tessel::tree::newElementInterned(doc, name);
    else
        ret = xmlNewDocNode(doc, nullptr, name, nullptr);
    if (ret == nullptr) return nullptr;
    settleText(ctxt);
    setLine(ctxt, ret);
    xmlNodePtr parent = ctxt->node != nullptr ? ctxt->node : reinterpret_cast<xmlNodePtr>(doc);
    linkChild(parent, ret);
    if (!pushNode(ctxt, ret)) return nullptr;
    return ret;
}

bool isXmlnsName(const xmlChar *name) {
    return name[0] == 'x' && name[1] == 'm' && name[2] == 'l' && name[3] == 'n' && name[4] == 's' &&
           (name[5] == 0 || name[5] == ':');
}

void nsError(xmlParserCtxtPtr ctxt, int code, const char *fmt, const xmlChar *str) {
    builderError(ctxt, XML_FROM_NAMESPACE, code, XML_ERR_ERROR, fmt, str);
}

// Namespace declarations of a SAX1 start tag; false when out of memory.
bool declareSax1Namespaces(xmlParserCtxtPtr ctxt, xmlNodePtr ret, const xmlChar **atts) {
    for (int i = 0; atts[i] != nullptr; i += 2) {
        const xmlChar *name = atts[i];
        const xmlChar *value = atts[i + 1] != nullptr ? atts[i + 1] : BAD_CAST "";
        if (!isXmlnsName(name)) continue;
        if (name[5] == 0) {
            if (!declareNs(ret, value, nullptr)) return false;
            continue;
        }
        const xmlChar *prefix = name + 6;
        if (isXmlPrefix(prefix)) {
            if (!xmlStrEqual(value, XML_XML_NAMESPACE))
                nsError(ctxt, XML_NS_ERR_XML_NAMESPACE, "xml namespace prefix mapped to wrong URI",
                        nullptr);
            continue;
        }
        if (xmlStrEqual(prefix, BAD_CAST "xmlns")) {
            nsError(ctxt, XML_NS_ERR_XML_NAMESPACE, "redefinition of the xmlns prefix is forbidden",
                    nullptr);
            continue;
        }
        if (value[0] == 0) {
            nsError(ctxt, XML_NS_ERR_EMPTY, "xmlns:%s: Empty XML namespace is not allowed", prefix);
            continue;
        }
        if (!declareNs(ret, value, prefix)) return false;
    }
    return true;
}

// Plain attributes of a SAX1 start tag; false when out of memory.
bool addSax1Attributes(xmlParserCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr ret,
                       const xmlChar *elemQName, const xmlChar **atts) {
    AttrTail tail(ret);
    for (int i = 0; atts[i] != nullptr; i += 2) {
        const xmlChar *name = atts[i];
        const xmlChar *value = atts[i + 1] != nullptr ? atts[i + 1] : BAD_CAST "";
        if (!ctxt->html && isXmlnsName(name)) continue;
        const xmlChar *local = name;
        const xmlChar *attName = name;
        xmlNsPtr ns = nullptr;
        xmlChar buf[64];
        xmlChar *ownedPrefix = nullptr;
        bool failed = false;
        const xmlChar *prefix = nullptr;
        if (!ctxt->html) {
            prefix = splitPrefix(name, &local, buf, sizeof buf, &ownedPrefix, &failed);
            if (failed) return false;
        }
        if (prefix != nullptr) {
            ns = xmlSearchNs(doc, ret, prefix);
            if (ns == nullptr) {
                nsError(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE, "Namespace prefix %s is not defined",
                        prefix);
            } else {
                attName = local;
            }
        }
        // Attributes that differ only in prefix name the same attribute.
        bool duplicate = false;
        for (xmlAttrPtr a = ret->properties; a != nullptr && !duplicate; a = a->next) {
            if (!xmlStrEqual(a->name, attName)) continue;
            const xmlChar *h1 = a->ns != nullptr ? a->ns->href : nullptr;
            const xmlChar *h2 = ns != nullptr ? ns->href : nullptr;
            duplicate = xmlStrEqual(h1, h2);
        }
        bool ok = true;
        if (duplicate) {
            nsError(ctxt, XML_NS_ERR_ATTRIBUTE_REDEFINED, "Namespaced Attribute %s redefined",
                    name);
        } else {
            bool isId = !ctxt->html && declaredId(ctxt, doc, elemQName, nullptr, name);
            bool xmlId = ns != nullptr && isXmlPrefix(prefix) && xmlStrEqual(local, BAD_CAST "id");
            ok = addAttribute(ctxt, doc, tail, attName, ns, value, xmlStrlen(value), isId, xmlId);
        }
        xmlFree(ownedPrefix);
        if (!ok) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Text.

bool isBlankByte(xmlChar c) {
    // Bits 9, 10, 13 and 32: tab, line feed, carriage return, space.
    constexpr unsigned long long kBlanks = 0x100002600ull;
    return c <= 0x20 && ((kBlanks >> c) & 1) != 0;
}

// Indentation between tags and very short strings repeat throughout a
// document: with a dictionary they are kept once, not once per node. Such
// content is read-only; growing it copies it first. *plain tells that the
// text is not short blank text, so that a node keeping a copy with it is
// what the general constructor would build.
const xmlChar *sharedText(xmlParserCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *ch, int len,
                          bool *plain) {
    constexpr int kShortText = 3;
    *plain = true;
    if (len > tessel::tree::kBlankCacheLen) return nullptr;
    bool shareable = ctxt->dictNames && doc->dict != nullptr && doc->dict == ctxt->dict;
    if (shareable && isBlankByte(ch[0])) {
        // Indentation repeats: the string seen last of this length settles it.
        const xmlChar *seen = tessel::tree::blankSeen(doc, ch, len);
        if (seen != nullptr) {
            *plain = false;
            return seen;
        }
    }
    bool blank = true;
    for (int i = 0; blank && i < len; i++) blank = isBlankByte(ch[i]);
    *plain = !blank;
    if (!shareable) return nullptr;
    // A failed lookup just means the text gets a copy of its own.
    if (blank) return tessel::tree::internBlank(doc, ch, len);
    return len <= kShortText ? xmlDictLookup(doc->dict, ch, len) : nullptr;
}

void appendCharacters(xmlParserCtxtPtr ctxt, const xmlChar *ch, int len, xmlElementType type) {
    xmlNodePtr parent = ctxt->node;
    if (parent == nullptr) return;  // a document holds no text of its own
    xmlDocPtr doc = ctxt->myDoc;
    if (doc == nullptr) return;
    xmlNodePtr last = parent->last;
    if (last != nullptr && last->type == type) {
        if (last == trackedText(ctxt)) {
            if (!growText(ctxt, last, ch, len)) noMemory(ctxt, "growing a text node");
            return;
        }
        if (type == XML_TEXT_NODE && !xmlStrEqual(last->name, BAD_CAST "textnoenc")) {
            if (!adoptText(ctxt, last) || !growText(ctxt, last, ch, len))
                noMemory(ctxt, "growing a text node");
            return;
        }
    }
    xmlNodePtr node = nullptr;
    bool plain = false;
    const xmlChar *shared =
        type == XML_TEXT_NODE ? sharedText(ctxt, doc, ch, len, &plain) : nullptr;
    if (shared != nullptr)
        node = tessel::tree::newTextShared(doc, shared);
    else if (plain)
        node = tessel::tree::newTextKept(doc, type, xmlStringText, ch, len);
    else
        node =
            type == XML_TEXT_NODE ? xmlNewDocTextLen(doc, ch, len) : xmlNewCDataBlock(doc, ch, len);
    if (node == nullptr) {
        noMemory(ctxt, "creating a text node");
        return;
    }
    setLine(ctxt, node);
    linkChild(parent, node);
    trackText(ctxt, node, len, len + 1);
}

// The usual start tag, built without the general machinery: the parser's
// own names in the dictionary the document shares, no namespaces, no
// declarations to consult, attribute values that are plain text. False when
// the tag needs the general path; nothing has been built then.
bool startPlainElement(xmlParserCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *localname,
                       int nbAttributes, const xmlChar **attributes) {
    if (doc->dict == nullptr || doc->dict != ctxt->dict || doc->intSubset != nullptr ||
        doc->extSubset != nullptr || ctxt->html)
        return false;
    if (!tessel::parser::startNamesInternedOf(ctxt)) return false;
    int n = attributes != nullptr && nbAttributes > 0 ? nbAttributes : 0;
    bool refsLeft = ctxt->replaceEntities == 0 && !tessel::parser::startValuesPlainOf(ctxt);
    for (int j = 0; j < n; j++) {
        const xmlChar **a = attributes + 5 * j;
        if (a[0] == nullptr || a[1] != nullptr || a[3] == nullptr || a[4] == nullptr || a[4] < a[3])
            return false;
        auto len = static_cast<size_t>(a[4] - a[3]);
        if (len > INT_MAX) return false;
        if (refsLeft && len > 0 && std::memchr(a[3], '&', len) != nullptr) return false;
    }
    xmlNodePtr ret = tessel::tree::newElementInterned(doc, localname);
    if (ret == nullptr) {
        noMemory(ctxt, "creating an element");
        return true;
    }
    settleText(ctxt);
    setLine(ctxt, ret);
    linkChild(ctxt->node != nullptr ? ctxt->node : reinterpret_cast<xmlNodePtr>(doc), ret);
    if (!pushNode(ctxt, ret)) {
        noMemory(ctxt, "creating an element");
        return true;
    }
    xmlAttrPtr last = nullptr;
    for (int j = 0; j < n; j++) {
        const xmlChar **a = attributes + 5 * j;
        xmlAttrPtr attr =
            tessel::tree::newAttrInternedWithText(doc, a[0], a[3], static_cast<int>(a[4] - a[3]));
        if (attr == nullptr) {
            noMemory(ctxt, "creating an attribute");
            return true;
        }
        attr->parent = ret;
        attr->prev = last;
        if (last != nullptr)
            last->next = attr;
        else
            ret->properties = attr;
        last = attr;
    }
    return true;
}

}  // namespace

namespace tessel::parser::sax2 {

void forgetText(xmlParserCtxtPtr ctxt) {
    TextSlot *s = slotOf(ctxt);
    if (s != nullptr) {
        s->ctxt = nullptr;
        s->node = nullptr;
    }
    ctxt->nodelen = 0;
    ctxt->nodemem = 0;
}

}  // namespace tessel::parser::sax2

extern "C" {

void xmlSAX2StartElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                           const xmlChar *URI, int nb_namespaces, const xmlChar **namespaces,
                           int nb_attributes, int nb_defaulted, const xmlChar **attributes) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || localname == nullptr) return;
    xmlDocPtr doc = documentOf(ctxt);
    if (doc == nullptr) return;
    if (prefix == nullptr && URI == nullptr && nb_namespaces <= 0 &&
        startPlainElement(ctxt, doc, localname, nb_attributes, attributes))
        return;

    // An unbound prefix (reported by the parser) stays part of the name.
    xmlChar *ownedName = nullptr;
    const xmlChar *name = localname;
    if (prefix != nullptr && URI == nullptr) {
        name = qualifiedName(doc, prefix, localname, &ownedName);
        if (name == nullptr) {
            noMemory(ctxt, "building an element name");
            return;
        }
    }
    bool fromParser = tessel::parser::startNamesInternedOf(ctxt);
    xmlNodePtr ret = newElement(ctxt, doc, name, ownedName == nullptr, fromParser);
    if (ownedName != nullptr) xmlFree(ownedName);
    if (ret == nullptr) {
        noMemory(ctxt, "creating an element");
        return;
    }
    // The attribute declarations below are looked up by this name; the
    // built one is gone, the node's copy lives on.
    name = ret->name;

    if (namespaces != nullptr && nb_namespaces > static_cast<int>(tessel::parser::kShortList) &&
        !declareMany(ret, namespaces, nb_namespaces)) {
        noMemory(ctxt, "declaring a namespace");
        return;
    }
    for (int i = 0;
         namespaces != nullptr && nb_namespaces <= static_cast<int>(tessel::parser::kShortList) &&
         i < nb_namespaces;
         i++) {
        const xmlChar *pfx = namespaces[2 * i];
        const xmlChar *href = namespaces[2 * i + 1];
        if (href == nullptr) href = BAD_CAST "";
        if (!declareNs(ret, href, pfx)) {
            noMemory(ctxt, "declaring a namespace");
            return;
        }
    }

    bool failed = false;
    if (URI != nullptr) {
        ret->ns = bindingFor(doc, ret, prefix, URI, &failed);
        if (failed) {
            noMemory(ctxt, "binding a namespace");
            return;
        }
    }

    if (attributes == nullptr || nb_attributes <= 0) return;
    AttrTail tail(ret);
    xmlChar *ownedQName = nullptr;
    const xmlChar *elemQName = nullptr;
    bool haveDecls = doc->intSubset != nullptr || doc->extSubset != nullptr;
    bool sameDict = doc->dict != nullptr && doc->dict == ctxt->dict;
    if (haveDecls) {
        elemQName = prefix != nullptr && URI != nullptr
                        ? qualifiedName(doc, prefix, localname, &ownedQName)
                        : name;
        if (elemQName == nullptr) {
            noMemory(ctxt, "building an element name");
            return;
        }
    }
    // The parser's names are its dictionary's, which the document shares:
    // the declared types are then found by pointer.
    const bool namesInterned = fromParser && sameDict && prefix == nullptr;
    bool ok = true;
    ScopeIndex scope;
    const bool wide = nb_attributes > static_cast<int>(tessel::parser::kShortList);
    if (wide) scope.build(ret);
    for (int j = 0; ok && j < nb_attributes; j++) {
        const xmlChar **a = attributes + 5 * j;
        const xmlChar *alocal = a[0];
        const xmlChar *apfx = a[1];
        const xmlChar *auri = a[2];
        const xmlChar *value = a[3];
        const xmlChar *end = a[4];
        if (alocal == nullptr) continue;
        int len =
            value != nullptr && end != nullptr && end > value ? static_cast<int>(end - value) : 0;
        if (value == nullptr) value = BAD_CAST "";
        xmlNsPtr ns = nullptr;
        xmlChar *ownedAttrName = nullptr;
        const xmlChar *attName = alocal;
        if (apfx != nullptr) {
            if (auri != nullptr) {
                if (wide) tessel::parser::countSteps();
                ns = wide ? scope.find(apfx, auri) : nullptr;
                if (ns == nullptr) ns = bindingFor(doc, ret, apfx, auri, &failed);
                if (failed) {
                    ok = false;
                    break;
                }
            } else {
                attName = qualifiedName(doc, apfx, alocal, &ownedAttrName);
                if (attName == nullptr) {
                    ok = false;
                    break;
                }
            }
        }
        bool xmlId = isXmlPrefix(apfx) && xmlStrEqual(alocal, BAD_CAST "id");
        bool isId = haveDecls && declaredId(ctxt, doc, elemQName, apfx, alocal, namesInterned);
        // Names the parser interned in the dictionary the document shares
        // are taken as they are, saving a second lookup.
        bool interned = sameDict && ownedAttrName == nullptr &&
                        (attName != alocal || fromParser || xmlDictOwns(doc->dict, attName) == 1);
        ok = addAttribute(ctxt, doc, tail, attName, ns, value, len, isId, xmlId, interned);
        if (ownedAttrName != nullptr) xmlFree(ownedAttrName);
    }
    if (ownedQName != nullptr) xmlFree(ownedQName);
    if (!ok) noMemory(ctxt, "creating an attribute");
    (void)nb_defaulted;  // defaulted attributes are ordinary attributes in the tree
}

void xmlSAX2EndElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                         const xmlChar *URI) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr) return;
    popNode(ctxt);
}

void xmlSAX2StartElement(void *ctx, const xmlChar *fullname, const xmlChar **atts) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || fullname == nullptr) return;
    xmlDocPtr doc = documentOf(ctxt);
    if (doc == nullptr) return;

    const xmlChar *local = fullname;
    xmlChar buf[64];
    xmlChar *ownedPrefix = nullptr;
    bool failed = false;
    const xmlChar *prefix = nullptr;
    if (!ctxt->html) {
        prefix = splitPrefix(fullname, &local, buf, sizeof buf, &ownedPrefix, &failed);
        if (failed) {
            noMemory(ctxt, "splitting an element name");
            return;
        }
    }
    xmlNodePtr ret =
        newElement(ctxt, doc, ctxt->html ? fullname : local, !ctxt->html && local == fullname);
    if (ret == nullptr) {
        xmlFree(ownedPrefix);
        noMemory(ctxt, "creating an element");
        return;
    }
    bool ok = true;
    if (!ctxt->html) {
        if (atts != nullptr) ok = declareSax1Namespaces(ctxt, ret, atts);
        if (ok) {
            xmlNsPtr ns = xmlSearchNs(doc, ret, prefix);
            if (ns != nullptr && prefix == nullptr && (ns->href == nullptr || ns->href[0] == 0))
                ns = nullptr;  // xmlns="" leaves the default namespace unbound
            if (prefix != nullptr && ns == nullptr) {
                nsError(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE, "Namespace prefix %s is not defined",
                        prefix);
                xmlNodeSetName(ret, fullname);
            }
            ret->ns = ns;
        }
    }
    xmlFree(ownedPrefix);
    if (ok && atts != nullptr) ok = addSax1Attributes(ctxt, doc, ret, fullname, atts);
    if (!ok) noMemory(ctxt, "creating an element");
}

void xmlSAX2EndElement(void *ctx, const xmlChar *name) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr) return;
    popNode(ctxt);
}

void xmlSAX2Reference(void *ctx, const xmlChar *name) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || name == nullptr || ctxt->myDoc == nullptr) return;
    xmlNodePtr parent = ctxt->node;
    if (parent == nullptr) return;
    xmlDocPtr doc = ctxt->myDoc;
    xmlNodePtr ref;
    if (name[0] == '#') {
        ref = xmlNewCharRef(doc, name);
    } else if (xmlEntityPtr ent = tessel::parser::referencedEntityOf(ctxt, name);
               ent != nullptr && doc->dict != nullptr && doc->dict == ctxt->dict &&
               doc->standalone != 1) {
        // The parser has the entity at hand, and the name in the dictionary
        // the document shares.
        ref = tessel::tree::newReferenceInterned(doc, name, ent);
    } else {
        ref = xmlNewReference(doc, name);
    }
    if (ref == nullptr) {
        noMemory(ctxt, "creating an entity reference");
        return;
    }
    setLine(ctxt, ref);
    linkChild(parent, ref);
}

void xmlSAX2Characters(void *ctx, const xmlChar *ch, int len) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || ch == nullptr || len <= 0) return;
    appendCharacters(ctxt, ch, len, XML_TEXT_NODE);
}

// Blank text judged ignorable is dropped from the tree.
void xmlSAX2IgnorableWhitespace(void *ctx, const xmlChar *ch, int len) {}

void xmlSAX2CDataBlock(void *ctx, const xmlChar *value, int len) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || value == nullptr || len < 0) return;
    appendCharacters(ctxt, value, len, XML_CDATA_SECTION_NODE);
}

void xmlSAX2ProcessingInstruction(void *ctx, const xmlChar *target, const xmlChar *data) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || target == nullptr || ctxt->myDoc == nullptr) return;
    xmlNodePtr parent = markupParent(ctxt);
    if (parent == nullptr) return;
    xmlNodePtr pi = xmlNewDocPI(ctxt->myDoc, target, data);
    if (pi == nullptr) {
        noMemory(ctxt, "creating a processing instruction");
        return;
    }
    setLine(ctxt, pi);
    linkChild(parent, pi);
}

void xmlSAX2Comment(void *ctx, const xmlChar *value) {
    xmlParserCtxtPtr ctxt = contextOf(ctx);
    if (ctxt == nullptr || value == nullptr || ctxt->myDoc == nullptr) return;
    xmlNodePtr parent = markupParent(ctxt);
    if (parent == nullptr) return;
    xmlNodePtr c = xmlNewDocComment(ctxt->myDoc, value);
    if (c == nullptr) {
        noMemory(ctxt, "creating a comment");
        return;
    }
    setLine(ctxt, c);
    linkChild(parent, c);
}

}  // extern "C"
