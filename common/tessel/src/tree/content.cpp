// Node content: text values with entity expansion, value strings of node lists, splitting strings
// into text and references.
#include "core/limits.h"
#include "tree/internal.h"

#include <tessel/buf.h>
#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include "core/alloc.h"
#include "core/utf8.h"

#include <cstring>
#include <new>
#include <utility>

namespace tessel::tree {
namespace {

using core::XString;

// Nesting of entity references followed while collecting text. Parsed
// documents never come near it; it stops a hand-built cycle.
constexpr size_t kMaxEntityNesting = static_cast<size_t>(limits::kMaxEntityDepthHuge);

// A null string counts as empty, so nodes without content add nothing.
void append(XString &out, const xmlChar *s) {
    if (s != nullptr) out.append(s);
}

// The copy belongs to the caller, who releases it with xmlFree. A failed copy is reported here and
// gives null; it does not throw, so the callers' bad_alloc handlers cover only the building of the
// string.
xmlChar *detach(const XString &s) noexcept {
    xmlChar *r = xmlStrndup(s.data(), static_cast<int>(s.size()));
    if (r == nullptr) reportOutOfMemory("building a string");
    return r;
}

// The declaration an entity reference stands for.
const xmlEntity *entityOf(const xmlNode *ref) noexcept {
    // A '#' name is a character reference, which has no declaration; appendCharRef deals with
    // those.
    if (ref->name != nullptr && ref->name[0] == '#') return nullptr;
    // lt, amp and the others mean their character even where a DTD redeclares them.
    if (const xmlEntity *pre = xmlGetPredefinedEntity(ref->name)) return pre;
    // A declaration already linked under the reference wins over a lookup by name, which needs the
    // reference's document.
    if (ref->children != nullptr && ref->children->type == XML_ENTITY_DECL)
        return reinterpret_cast<const xmlEntity *>(ref->children);
    return xmlGetDocEntity(ref->doc, ref->name);
}

// Appends the UTF-8 form of a character reference written "#N" or "#xH".
bool appendCharRef(XString &out, const xmlChar *name) {
    // The value starts after the '#': "#65" and "#x41" both append the single byte A, while "#xE9"
    // appends the two bytes C3 A9. On false, out is unchanged and the caller decides what to do:
    // gatherList drops the reference, splitValue keeps its source text.
    if (name == nullptr || name[0] != '#') return false;
    const long val = core::charRefValue(core::view(name + 1));
    if (val < 0) return false;
    xmlChar utf[8];
    int n = xmlCopyCharMultiByte(utf, static_cast<int>(val));
    if (n <= 0) return false;
    out.append(utf, static_cast<size_t>(n));
    return true;
}

// Appends the text of a sibling list, descending into elements and
// following entity references into their content.
void gatherList(XString &out, const xmlNode *first) {
    struct Frame {
        const xmlNode *resume;
        const xmlEntity *entity;  // non-null when the frame left an entity's content
    };
    // An explicit stack replaces recursion, so deeply nested elements use heap memory and not call
    // stack.
    core::Vector<Frame> stack;
    // Entities being expanded, outermost first. Each entry is paired with a frame whose entity is
    // non-null, so the two must be pushed and popped together.
    core::Vector<const xmlEntity *> active;
    const xmlNode *cur = first;
    for (;;) {
        // The end of a sibling list returns to the level above. The saved resume pointer is null
        // when the parent was itself the last sibling, and the loop then pops once more.
        if (cur == nullptr) {
            if (stack.empty()) return;
            Frame f = stack.back();
            stack.pop_back();
            if (f.entity != nullptr) active.pop_back();
            cur = f.resume;
            continue;
        }
        switch (cur->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                append(out, cur->content);
                break;
            case XML_ELEMENT_NODE:
            case XML_DOCUMENT_FRAG_NODE:
                if (cur->children != nullptr) {
                    // The next sibling is saved before going down, because the walk does not use
                    // parent pointers to find its way back.
                    stack.push_back({cur->next, nullptr});
                    cur = cur->children;
                    continue;
                }
                break;
            case XML_ENTITY_REF_NODE: {
                if (cur->name != nullptr && cur->name[0] == '#') {
                    appendCharRef(out, cur->name);
                    break;
                }
                const xmlEntity *ent = entityOf(cur);
                if (ent == nullptr) break;
                // An entity that is already open, or one nested too deep, is skipped and the walk
                // goes on with its next sibling. If a refers to b and b refers back to a, active
                // holds a and b when the second a is met, so that reference adds nothing.
                bool looping = active.size() >= kMaxEntityNesting;
                for (const xmlEntity *a : active) looping = looping || a == ent;
                if (looping) break;
                // A parsed child list is preferred because it may hold further references, which
                // the walk then follows. The content string is appended as it stands.
                if (ent->children != nullptr) {
                    active.push_back(ent);
                    stack.push_back({cur->next, ent});
                    cur = ent->children;
                    continue;
                }
                // Other kinds of entity, such as external ones, add nothing unless they have
                // children.
                if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY ||
                    ent->etype == XML_INTERNAL_GENERAL_ENTITY)
                    append(out, ent->content);
                break;
            }
            default:
                break;
        }
        // Cases that descend use continue to bypass this step, since cur already points at the
        // first child.
        cur = cur->next;
    }
}

// The text content of any node into out.
void gatherNode(XString &out, const xmlNode *cur) {
    switch (cur->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_ATTRIBUTE_NODE:
        case XML_ENTITY_DECL:
            // Starting at the children keeps the node's own siblings out of the result.
            gatherList(out, cur->children);
            return;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            // Comments and processing instructions beside the root element are not part of a
            // document's text.
            for (const xmlNode *c = cur->children; c != nullptr; c = c->next)
                if (c->type == XML_ELEMENT_NODE) gatherNode(out, c);
            return;
        case XML_ENTITY_REF_NODE: {
            // Walk a detached view of the reference so its siblings stay out.
            xmlNode single = *cur;
            // The copy is shallow and still shares name and children with the real node, so it may
            // only be read and must not be freed.
            single.next = nullptr;
            gatherList(out, &single);
            return;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            append(out, cur->content);
            return;
        case XML_NAMESPACE_DECL:
            // For this type the pointer really refers to an xmlNs, so the xmlNode content field
            // must not be read.
            append(out, reinterpret_cast<const xmlNs *>(cur)->href);
            return;
        default:
            return;
    }
}

// Node types listed here make xmlNodeGetContent return null. xmlBufGetNodeContent does not ask;
// for these types gatherNode simply appends nothing.
bool hasContent(const xmlNode *cur) noexcept {
    switch (cur->type) {
        case XML_DTD_NODE:
        case XML_ELEMENT_DECL:
        case XML_ATTRIBUTE_DECL:
        case XML_NOTATION_NODE:
        case XML_DOCUMENT_TYPE_NODE:
        case XML_XINCLUDE_START:
        case XML_XINCLUDE_END:
            return false;
        default:
            return true;
    }
}

// A nonzero inLine expands references and leaves text unescaped; zero writes markup back, and only
// then does raw matter. For the text "x<" followed by a reference to e, zero gives "x&lt;&e;" and
// nonzero gives "x<" plus the text of e. Elements in the list are skipped in both modes.
xmlChar *listString(const xmlDoc *doc, const xmlNode *list, int inLine, bool raw) {
    if (list == nullptr) return nullptr;
    try {
        XString out;
        // Only the first node's parent is looked at, so the list is expected to be one set of
        // siblings.
        bool attr = list->parent != nullptr && list->parent->type == XML_ATTRIBUTE_NODE;
        for (const xmlNode *n = list; n != nullptr; n = n->next) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                if (inLine != 0)
                    append(out, n->content);
                else
                    appendEscapedText(out, n->content, raw || attr);
            } else if (n->type == XML_ENTITY_REF_NODE) {
                if (inLine != 0) {
                    if (n->name != nullptr && n->name[0] == '#') {
                        appendCharRef(out, n->name);
                        continue;
                    }
                    // With next cleared on a copy, gatherList stops after this one reference;
                    // otherwise it would also take the siblings this loop visits itself.
                    xmlNode single = *n;
                    single.next = nullptr;
                    // entityOf looks names up through the reference's own document, so a reference
                    // without one borrows the caller's.
                    if (single.doc == nullptr) single.doc = const_cast<xmlDocPtr>(doc);
                    gatherList(out, &single);
                } else {
                    out.push_back('&');
                    append(out, n->name);
                    out.push_back(';');
                }
            }
        }
        return detach(out);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("building a value string");
        return nullptr;
    }
}

// Splits value into text nodes and entity-reference nodes; character
// references and predefined entities become text.
xmlNodePtr splitValue(const xmlDoc *doc, const xmlChar *value, size_t len) {
    xmlDocPtr d = const_cast<xmlDocPtr>(doc);
    xmlNodePtr head = nullptr, tail = nullptr;
    // Only the sibling links are set. Parent pointers stay with whoever attaches the list, as
    // replaceChildren does.
    auto link = [&](xmlNodePtr n) {
        if (tail == nullptr) {
            head = n;
        } else {
            tail->next = n;
            n->prev = tail;
        }
        tail = n;
    };
    try {
        XString text;
        // Text is held back until a real reference or the end of the value, so neighbouring pieces
        // share one node. "a&amp;b&x;c" becomes the text "a&b", a reference to x and the text "c".
        auto flush = [&]() {
            if (text.empty()) return;
            xmlNodePtr t = xmlNewDocTextLen(d, text.data(), static_cast<int>(text.size()));
            // Throwing sends a failed node allocation to the handler below, which frees the nodes
            // linked so far.
            if (t == nullptr) throw std::bad_alloc();
            link(t);
            text.clear();
        };
        size_t i = 0;
        while (i < len) {
            xmlChar c = value[i];
            if (c != '&') {
                size_t run = i;
                while (run < len && value[run] != '&') ++run;
                text.append(value + i, run - i);
                i = run;
                continue;
            }
            size_t semi = i + 1;
            while (semi < len && value[semi] != ';' && value[semi] != '&') ++semi;
            // A second '&' before any ';' ends the attempt, so the later reference is still
            // recognised: "&a&lt;" yields the text "&a<". An empty name, as in "&;", also stays
            // text.
            if (semi >= len || value[semi] != ';' || semi == i + 1) {
                text.push_back('&');  // not a reference: keep the ampersand as text
                ++i;
                continue;
            }
            XString name(value + i + 1, semi - i - 1);
            if (name[0] == '#') {
                // A character reference that cannot be converted is kept whole, from '&' through
                // ';', which is semi + 1 - i bytes.
                if (!appendCharRef(text, name.c_str())) text.append(value + i, semi + 1 - i);
                i = semi + 1;
                continue;
            }
            xmlEntityPtr ent = xmlGetPredefinedEntity(name.c_str());
            if (ent != nullptr) {
                append(text, ent->content);
            } else {
                // Pending text must be linked before the reference, or the two would change
                // places.
                flush();
                xmlNodePtr ref = xmlNewReference(doc, name.c_str());
                if (ref == nullptr) throw std::bad_alloc();
                link(ref);
            }
            i = semi + 1;
        }
        flush();
        return head;
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("splitting a value");
        // Null is also the result for an empty value, so a caller that must detect failure has to
        // check the length, as setContent does.
        freeList(head);
        return nullptr;
    }
}

// Replaces the children of an element, fragment or attribute with list.
void replaceChildren(xmlNodePtr cur, xmlNodePtr list) noexcept {
    // The old children are destroyed, so list must not contain any of them.
    freeList(cur->children);
    cur->children = cur->last = nullptr;
    for (xmlNodePtr c = list; c != nullptr; c = c->next) {
        c->parent = cur;
        cur->last = c;
    }
    cur->children = list;
}

// A negative len means that content is terminated and gets measured. Null or empty content leaves
// an element, fragment or attribute without children.
void setContent(xmlNodePtr cur, const xmlChar *content, int len) noexcept {
    switch (cur->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_ATTRIBUTE_NODE: {
            xmlNodePtr list = nullptr;
            size_t n = 0;
            if (content != nullptr)
                n = len < 0 ? std::strlen(reinterpret_cast<const char *>(content))
                            : static_cast<size_t>(len);
            if (n > 0) {
                // The new list is built before the old children are freed, so content may point
                // into their text.
                list = splitValue(cur->doc, content, n);
                if (list == nullptr) return;  // out of memory: the old content stays
            }
            xmlAttrPtr attr =
                cur->type == XML_ATTRIBUTE_NODE ? reinterpret_cast<xmlAttrPtr>(cur) : nullptr;
            // The ID registration belongs to the old value, so it is removed while that value is
            // still in place and added again once the new children are attached.
            bool wasId = attr != nullptr && attr->id != nullptr && cur->doc != nullptr;
            if (wasId) xmlRemoveID(cur->doc, attr);
            if (attr != nullptr) forgetRefs(attr);
            replaceChildren(cur, list);
            if (wasId) {
                // An attribute left without children gives null here, so it does not become an ID
                // again.
                xmlChar *v = xmlNodeListGetString(cur->doc, cur->children, 1);
                if (v != nullptr) {
                    xmlAddID(nullptr, cur->doc, v, attr);
                    xmlFree(v);
                }
            }
            return;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE: {
            xmlChar *copy = nullptr;
            if (content != nullptr) {
                // Text is stored as given, so "&lt;" stays four characters. Copying before the
                // release lets content be the node's own text, and a failed copy leaves the old
                // text in place.
                copy = ownText(content, len);
                if (copy == nullptr) {
                    reportOutOfMemory("setting content");
                    return;
                }
            }
            replaceContent(cur, copy);
            return;
        }
        default:
            return;
    }
}

// Unlike setContent, this does not split references: "&lt;" added to an element becomes four
// literal characters in a text node.
void addContent(xmlNodePtr cur, const xmlChar *content, int len) noexcept {
    switch (cur->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_ATTRIBUTE_NODE: {
            xmlNodePtr text = xmlNewDocTextLen(cur->doc, content, len);
            if (text == nullptr) return;
            // On success the tree owns the node and may have merged it into an adjacent text node
            // and freed it, so text must not be used afterwards. On failure it still belongs to
            // this function.
            if (xmlAddChild(cur, text) == nullptr) xmlFreeNode(text);
            return;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            xmlTextConcat(cur, content, len);
            return;
        default:
            return;
    }
}

}  // namespace

// Escapes text for markup, with '"' escaped only on request. With quotes set, a<"b" becomes
// a&lt;&quot;b&quot; and without it a&lt;"b".
void appendEscapedText(core::XString &out, const xmlChar *s, bool quotes) {
    if (s == nullptr) return;
    for (const xmlChar *p = s; *p != 0;) {
        const xmlChar *run = p;
        while (*p != 0 && *p != '&' && *p != '<' && *p != '>' && *p != '\r' &&
               !(quotes && *p == '"'))
            ++p;
        // Ordinary characters are copied as one run, which may be empty when two special
        // characters meet.
        out.append(run, static_cast<size_t>(p - run));
        if (*p == 0) break;
        switch (*p++) {
            case '&':
                out.append(BAD_CAST "&amp;");
                break;
            case '<':
                out.append(BAD_CAST "&lt;");
                break;
            case '>':
                out.append(BAD_CAST "&gt;");
                break;
            case '"':
                out.append(BAD_CAST "&quot;");
                break;
            default:
                // Only a carriage return gets here. Written literally, it would be turned into a
                // line feed by XML line-end handling when read back.
                out.append(BAD_CAST "&#13;");
                break;
        }
    }
}

}  // namespace tessel::tree

using namespace tessel::tree;

// The caller frees the result with xmlFree. Null can mean a null node, a type that hasContent
// rejects or a failed allocation.
extern "C" xmlChar *xmlNodeGetContent(const xmlNode *cur) {
    if (cur == nullptr || !hasContent(cur)) return nullptr;
    try {
        XString out;
        gatherNode(out, cur);
        return detach(out);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("reading content");
        return nullptr;
    }
}

extern "C" int xmlBufGetNodeContent(xmlBufPtr buf, const xmlNode *cur) {
    if (buf == nullptr || cur == nullptr) return -1;
    try {
        // Gathering into a local string first means that running out of memory midway leaves buf
        // untouched.
        XString out;
        gatherNode(out, cur);
        return xmlBufAdd(buf, out.data(), static_cast<int>(out.size())) == 0 ? 0 : -1;
    } catch (const std::bad_alloc &) {
        reportOutOfMemory("reading content");
        return -1;
    }
}

extern "C" void xmlNodeSetContent(xmlNodePtr cur, const xmlChar *content) {
    if (cur == nullptr) return;
    setContent(cur, content, -1);
}

extern "C" void xmlNodeSetContentLen(xmlNodePtr cur, const xmlChar *content, int len) {
    // A negative length must stop here because setContent would take it as a request to measure
    // the string. Zero is let through and empties the node.
    if (cur == nullptr || len < 0) return;
    setContent(cur, content, len);
}

extern "C" void xmlNodeAddContent(xmlNodePtr cur, const xmlChar *content) {
    if (cur == nullptr || content == nullptr) return;
    addContent(cur, content, xmlStrlen(content));
}

extern "C" void xmlNodeAddContentLen(xmlNodePtr cur, const xmlChar *content, int len) {
    if (cur == nullptr || content == nullptr || len <= 0) return;
    addContent(cur, content, len);
}

// Without raw, double quotes are escaped only for a list under an attribute, and only when inLine
// is zero.
extern "C" xmlChar *xmlNodeListGetString(xmlDocPtr doc, const xmlNode *list, int inLine) {
    return listString(doc, list, inLine, false);
}

extern "C" xmlChar *xmlNodeListGetRawString(const xmlDoc *doc, const xmlNode *list, int inLine) {
    return listString(doc, list, inLine, true);
}

extern "C" xmlNodePtr xmlStringGetNodeList(const xmlDoc *doc, const xmlChar *value) {
    if (value == nullptr) return nullptr;
    return splitValue(doc, value, std::strlen(reinterpret_cast<const char *>(value)));
}

// No byte at or beyond value + len is read, so the value needs no terminator.
extern "C" xmlNodePtr xmlStringLenGetNodeList(const xmlDoc *doc, const xmlChar *value, int len) {
    if (value == nullptr || len < 0) return nullptr;
    return splitValue(doc, value, static_cast<size_t>(len));
}

extern "C" void xmlNodeSetName(xmlNodePtr cur, const xmlChar *name) {
    if (cur == nullptr || name == nullptr) return;
    // Requests to rename other types, such as text or comment nodes, are ignored.
    switch (cur->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
        case XML_PI_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_DTD_NODE:
            break;
        default:
            return;
    }
    xmlDictPtr dict = dictOf(cur->doc);
    // The new name is obtained before the old one is released, so name may point into cur->name,
    // and a failure keeps the old name.
    const xmlChar *copy = ownName(dict, name);
    if (copy == nullptr) {
        reportOutOfMemory("renaming a node");
        return;
    }
    freeString(dict, cur->name);
    cur->name = copy;
}

// CDATA sections do not count as text here, although xmlIsBlankNode accepts them.
extern "C" int xmlNodeIsText(const xmlNode *node) {
    return node != nullptr && node->type == XML_TEXT_NODE ? 1 : 0;
}

extern "C" int xmlIsBlankNode(const xmlNode *node) {
    if (node == nullptr) return 0;
    if (node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE) return 0;
    // Missing content counts as blank, as does an empty string, whereas a null node gives 0.
    if (node->content == nullptr) return 1;
    for (const xmlChar *p = node->content; *p != 0; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return 0;
    return 1;
}
