// Element content models and enumerations: creation, copy, freeing (iterative) and the textual form
// of a model.
#include "tree/internal.h"

#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include "core/alloc.h"

#include <cstring>
#include <new>

namespace tessel::tree {
namespace {

// Releases a single node and leaves c1, c2 and parent alone, so the caller must have dealt with
// the children first. The dict must be the one the strings were made with. Either string may be
// null: #PCDATA and group nodes have no name, and newContent passes half-filled nodes here when a
// name cannot be made.
void freeContentNode(xmlDictPtr dict, xmlElementContentPtr c) noexcept {
    freeString(dict, c->name);
    freeString(dict, c->prefix);
    xmlFree(c);
}

// Frees a model tree bottom-up, following parent links instead of recursing.
void freeModel(xmlDictPtr dict, xmlElementContentPtr top) noexcept {
    // Goes down through c1, then c2, to a leaf, frees it and returns to the parent. The parent's
    // pointer to the leaf is cleared first, so the next round moves on to c2 or finds the parent
    // to be a leaf itself. For (a , b) the order is a, b, then the group. A null top frees
    // nothing.
    xmlElementContentPtr cur = top;
    while (cur != nullptr) {
        if (cur->c1 != nullptr) {
            cur = cur->c1;
            continue;
        }
        if (cur->c2 != nullptr) {
            cur = cur->c2;
            continue;
        }
        // The parent of top is ignored, so a submodel that is still linked into a larger model can
        // be freed without climbing out of it. The larger model keeps its pointer to top, which
        // its owner has to clear.
        xmlElementContentPtr parent = cur == top ? nullptr : cur->parent;
        if (parent != nullptr) {
            if (parent->c1 == cur)
                parent->c1 = nullptr;
            else if (parent->c2 == cur)
                parent->c2 = nullptr;
            else
                parent = nullptr;  // a broken link: stop here rather than loop
        }
        freeContentNode(dict, cur);
        cur = parent;
    }
}

// Makes an unlinked node that occurs once; the caller sets children and parent. Null means either
// a type and name that don't go together, which is silent, or lack of memory, which is reported.
xmlElementContentPtr newContent(xmlDocPtr doc, const xmlChar *name,
                                xmlElementContentType type) noexcept {
    switch (type) {
        case XML_ELEMENT_CONTENT_ELEMENT:
            if (name == nullptr) return nullptr;
            break;
        case XML_ELEMENT_CONTENT_PCDATA:
        case XML_ELEMENT_CONTENT_SEQ:
        case XML_ELEMENT_CONTENT_OR:
            // Text and groups are told apart by type alone, so a name here is refused rather than
            // dropped.
            if (name != nullptr) return nullptr;
            break;
        default:
            return nullptr;
    }
    auto *c = static_cast<xmlElementContentPtr>(xmlMalloc(sizeof(xmlElementContent)));
    if (c == nullptr) {
        reportOutOfMemory("creating a content model");
        return nullptr;
    }
    // Zeroing makes the strings and links null, which freeContentNode and freeModel rely on when a
    // node is only partly filled.
    std::memset(c, 0, sizeof *c);
    c->type = type;
    c->ocur = XML_ELEMENT_CONTENT_ONCE;
    if (name != nullptr) {
        xmlDictPtr dict = dictOf(doc);
        int plen = 0;
        // For "x:item" this gives local = "item" and plen = 1, so the prefix becomes "x". A name
        // without a prefix gives null, and the whole name is stored.
        const xmlChar *local = xmlSplitQName3(name, &plen);
        if (local != nullptr) {
            c->prefix = ownName(dict, name, plen);
            c->name = ownName(dict, local);
        } else {
            c->name = ownName(dict, name);
        }
        // A null prefix counts as a failure only when the name was split; otherwise it simply
        // means there is none.
        if (c->name == nullptr || (local != nullptr && c->prefix == nullptr)) {
            reportOutOfMemory("creating a content model");
            freeContentNode(dict, c);
            return nullptr;
        }
    }
    return c;
}

// Copies type, occurrence and strings but no links, which the caller sets. A failure is not
// reported here, so that xmlCopyDocElementContent reports it once for the whole model.
xmlElementContentPtr copyContentNode(xmlDocPtr doc, const xmlElementContent *src) noexcept {
    auto *c = static_cast<xmlElementContentPtr>(xmlMalloc(sizeof(xmlElementContent)));
    if (c == nullptr) return nullptr;
    std::memset(c, 0, sizeof *c);
    c->type = src->type;
    c->ocur = src->ocur;
    xmlDictPtr dict = dictOf(doc);
    bool ok = true;
    if (src->name != nullptr) ok = (c->name = ownName(dict, src->name)) != nullptr;
    if (ok && src->prefix != nullptr) ok = (c->prefix = ownName(dict, src->prefix)) != nullptr;
    if (!ok) {
        freeContentNode(dict, c);
        return nullptr;
    }
    return c;
}

}  // namespace
}  // namespace tessel::tree

using namespace tessel::tree;

// The strings are made with the document's dictionary, so the node should be freed through
// xmlFreeDocElementContent with the same document.
extern "C" xmlElementContentPtr xmlNewDocElementContent(xmlDocPtr doc, const xmlChar *name,
                                                        xmlElementContentType type) {
    return newContent(doc, name, type);
}

extern "C" xmlElementContentPtr xmlNewElementContent(const xmlChar *name,
                                                     xmlElementContentType type) {
    return newContent(nullptr, name, type);
}

extern "C" void xmlFreeDocElementContent(xmlDocPtr doc, xmlElementContentPtr cur) {
    freeModel(dictOf(doc), cur);
}

// Works without a dictionary, which suits models built by xmlNewElementContent, where there is no
// document either.
extern "C" void xmlFreeElementContent(xmlElementContentPtr cur) {
    freeModel(nullptr, cur);
}

extern "C" xmlElementContentPtr xmlCopyDocElementContent(xmlDocPtr doc,
                                                         xmlElementContentPtr content) {
    if (content == nullptr) return nullptr;
    // The parent of the top copy stays null even when content is part of a larger model.
    xmlElementContentPtr top = copyContentNode(doc, content);
    if (top == nullptr) {
        reportOutOfMemory("copying a content model");
        return nullptr;
    }
    // Walk source and copy together; dst mirrors src at every step.
    const xmlElementContent *src = content;
    xmlElementContentPtr dst = top;
    for (;;) {
        // An empty slot in dst marks a side that is still to be copied, so no separate record of
        // visited nodes is needed. For (a , b), a is copied, the walk climbs back, finds c1
        // filled, copies b, climbs again and ends at content.
        if (src->c1 != nullptr && dst->c1 == nullptr) {
            xmlElementContentPtr c = copyContentNode(doc, src->c1);
            if (c == nullptr) break;
            c->parent = dst;
            dst->c1 = c;
            src = src->c1;
            dst = c;
            continue;
        }
        if (src->c2 != nullptr && dst->c2 == nullptr) {
            xmlElementContentPtr c = copyContentNode(doc, src->c2);
            if (c == nullptr) break;
            c->parent = dst;
            dst->c2 = c;
            src = src->c2;
            dst = c;
            continue;
        }
        // This test comes before the climb, so the walk stays inside the submodel that was passed
        // in.
        if (src == content) return top;
        src = src->parent;
        dst = dst->parent;
        if (src == nullptr) return top;  // inconsistent parent links in the source
    }
    reportOutOfMemory("copying a content model");
    // Copies are linked as soon as they are made, so freeing from top reaches all of them.
    freeModel(dictOf(doc), top);
    return nullptr;
}

namespace {

using tessel::core::String;

// Builds the text of a model, e.g. "(a , (b | c)+)", following the same
// grouping rules as the declaration syntax: a group nested in a group of the
// other kind, or carrying its own occurrence, gets parentheses.
void modelText(String &out, const xmlElementContent *top, bool glob, size_t cap) {
    struct Frame {
        const xmlElementContent *node;
        bool glob;
        int state;  // 0: not started, 1: first part written, 2: all parts written
    };
    // A model a , b , c stored as a followed by the group (b , c) is written flat, "a , b , c". If
    // the group (a , b) is the first part instead, it keeps its parentheses: "(a , b) , c".
    auto needsParens = [](const xmlElementContent *parent, const xmlElementContent *child,
                          bool first) {
        if (child->type != XML_ELEMENT_CONTENT_SEQ && child->type != XML_ELEMENT_CONTENT_OR)
            return false;
        if (first) return true;
        // The rest of a group chains without parentheses unless it changes kind
        // or carries its own occurrence.
        return child->type != parent->type || child->ocur != XML_ELEMENT_CONTENT_ONCE;
    };
    tessel::core::Vector<Frame> stack;
    stack.push_back({top, glob, 0});
    while (!stack.empty()) {
        if (out.size() > cap) return;  // the caller truncates anyway
        Frame &f = stack.back();
        const xmlElementContent *n = f.node;
        if (f.state == 0) {
            if (f.glob) out.push_back('(');
            // Leaves have no second part, so they go straight to the closing step; a group with a
            // first child is set back to 1 below.
            f.state = 2;
            if (n->type == XML_ELEMENT_CONTENT_PCDATA) {
                out.append("#PCDATA");
            } else if (n->type == XML_ELEMENT_CONTENT_ELEMENT) {
                if (n->prefix != nullptr) {
                    out.append(reinterpret_cast<const char *>(n->prefix));
                    out.push_back(':');
                }
                if (n->name != nullptr) out.append(reinterpret_cast<const char *>(n->name));
            } else if (n->c1 != nullptr) {
                f.state = 1;
                stack.push_back({n->c1, needsParens(n, n->c1, true), 0});  // f is stale now
            }
            continue;
        }
        if (f.state == 1) {
            // The state must be stored before push_back, which may move the frames. n stays usable
            // because it is a copy of the pointer.
            f.state = 2;
            if (n->c2 != nullptr) {
                out.append(n->type == XML_ELEMENT_CONTENT_SEQ ? " , " : " | ");
                stack.push_back({n->c2, needsParens(n, n->c2, false), 0});  // f is stale now
            }
            continue;
        }
        if (f.glob) out.push_back(')');
        switch (n->ocur) {
            case XML_ELEMENT_CONTENT_OPT:
                out.push_back('?');
                break;
            case XML_ELEMENT_CONTENT_MULT:
                out.push_back('*');
                break;
            case XML_ELEMENT_CONTENT_PLUS:
                out.push_back('+');
                break;
            default:
                break;
        }
        stack.pop_back();
    }
}

}  // namespace

extern "C" void xmlSnprintfElementContent(char *buf, int size, xmlElementContentPtr content,
                                          int glob) {
    if (buf == nullptr || size <= 0) return;
    // The text is appended, so buf must already hold a terminated string.
    size_t used = std::strlen(buf);
    if (used >= static_cast<size_t>(size)) return;
    if (content == nullptr) return;
    size_t room = static_cast<size_t>(size) - used - 1;  // bytes available before the NUL
    try {
        String text;
        // If modelText stops early, the text is longer than room + 8, so the test below still sees
        // it as too long.
        modelText(text, content, glob != 0, room + 8);
        if (text.size() <= room) {
            std::memcpy(buf + used, text.data(), text.size());
            buf[used + text.size()] = 0;
            return;
        }
        // Too long: keep what fits and mark the cut, never splitting a UTF-8 sequence.
        const char *mark = " ...";
        size_t markLen = std::strlen(mark);
        if (room < markLen) {
            buf[used] = 0;
            return;
        }
        // For "(a , b , c)" with an empty buffer of size 10, room is 9 and keep starts at 5.
        // Dropping the trailing space leaves 4, and the result is "(a , ...".
        size_t keep = room - markLen;
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
        while (keep > 0 && text[keep - 1] == ' ') --keep;
        std::memcpy(buf + used, text.data(), keep);
        std::memcpy(buf + used + keep, mark, markLen);
        buf[used + keep + markLen] = 0;
    } catch (const std::bad_alloc &) {
        // The text is complete before buf is written, so buf keeps its old content here.
        reportOutOfMemory("printing a content model");
    }
}

// ---- enumerations ------------------------------------------------------------------

extern "C" xmlEnumerationPtr xmlCreateEnumeration(const xmlChar *name) {
    // A null name is allowed and gives an entry without one. Names are plain xmlStrdup copies,
    // which is why xmlFreeEnumeration passes no dictionary.
    auto *e = static_cast<xmlEnumerationPtr>(xmlMalloc(sizeof(xmlEnumeration)));
    if (e == nullptr) {
        reportOutOfMemory("creating an enumeration");
        return nullptr;
    }
    std::memset(e, 0, sizeof *e);
    if (name != nullptr && (e->name = xmlStrdup(name)) == nullptr) {
        reportOutOfMemory("creating an enumeration");
        xmlFree(e);
        return nullptr;
    }
    return e;
}

extern "C" void xmlFreeEnumeration(xmlEnumerationPtr cur) {
    while (cur != nullptr) {
        xmlEnumerationPtr next = cur->next;
        freeString(nullptr, cur->name);
        xmlFree(cur);
        cur = next;
    }
}

extern "C" xmlEnumerationPtr xmlCopyEnumeration(xmlEnumerationPtr cur) {
    // An empty list also gives null, so a caller that must detect failure has to check its input
    // first, as copyAttributeDecl does.
    xmlEnumerationPtr head = nullptr, tail = nullptr;
    for (; cur != nullptr; cur = cur->next) {
        xmlEnumerationPtr c = xmlCreateEnumeration(cur->name);
        if (c == nullptr) {
            xmlFreeEnumeration(head);
            return nullptr;
        }
        if (tail == nullptr)
            head = c;
        else
            tail->next = c;
        tail = c;
    }
    return head;
}
