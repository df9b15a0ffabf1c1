// Creation of documents, DTD nodes and every kind of tree node.
#include "tree/internal.h"
#include "tree/pool.h"

#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <new>

namespace tessel::tree {
namespace {

// Plain xmlMalloc plus memset: no constructor runs, so T has to be a C struct for which zero bytes
// are a valid start. newDtdNode leans on this when it fails half-way, because pointers it has not
// set yet are still null. The result goes back through xmlFree.
template <class T>
T *allocZeroed() noexcept {
    void *p = xmlMalloc(sizeof(T));
    if (p == nullptr) return nullptr;
    std::memset(p, 0, sizeof(T));
    return static_cast<T *>(p);
}

// A node of the given type with every field cleared; not registered yet.
xmlNodePtr allocNode(xmlElementType type, xmlDocPtr doc) noexcept {
    // Nothing is cleared here; the callers rely on allocNodeMem for that, since name, content and
    // children are left unset on several paths. The memory goes back through freeNodeMem, not
    // xmlFree.
    auto *cur = static_cast<xmlNodePtr>(allocNodeMem(doc, sizeof(xmlNode)));
    if (cur == nullptr) {
        reportOutOfMemory("creating a node");
        return nullptr;
    }
    cur->type = type;
    cur->doc = doc;
    return cur;
}

// Releases a node that failed half-way through construction (never registered).
void discardNode(xmlNodePtr cur) noexcept {
    if (cur == nullptr) return;
    // The dictionary has to be the one the name was taken from, so cur->doc must still be the
    // document given to allocNode. Children are not released: attachContent leaves them null when
    // it fails.
    xmlDictPtr dict = dictOf(cur->doc);
    freeString(dict, cur->name);
    releaseContent(cur);
    freeNodeMem(cur);
}

// White space only, and short: the text that indentation puts between elements.
bool isShortBlank(const xmlChar *s, int len) noexcept {
    // A length of 0 passes and returns true, so an empty string counts as blank. A negative length
    // is refused before the loop could treat it as empty.
    if (len < 0 || len > kBlankCacheLen) return false;
    for (int i = 0; i < len; ++i)
        if (s[i] != ' ' && s[i] != '\n' && s[i] != '\t' && s[i] != '\r') return false;
    return true;
}

// A text-like node (text, CDATA, comment) holding a copy of content.
xmlNodePtr newTextLike(xmlElementType type, const xmlChar *name, xmlDocPtr doc,
                       const xmlChar *content, int len) noexcept {
    // A negative length means that content ends with a zero byte and is measured here: "abc" with
    // -1 becomes 3. With a length given, exactly that many bytes are copied, even if a zero byte
    // lies among them.
    if (content != nullptr && len < 0) len = xmlStrlen(content);
    // Sharing needs all three: a text node, short white space, and a document with a dictionary to
    // hold the copy. Two spaces in a CDATA section, or in a text made without a document, get
    // storage of their own instead. The null test comes first because isShortBlank reads the
    // bytes.
    bool blank = content != nullptr && type == XML_TEXT_NODE && isShortBlank(content, len) &&
                 dictOf(doc) != nullptr;
    if (content != nullptr && !blank) {
        // The text shares the node's piece of memory: one allocation, no
        // heap block per node, and it goes when the node goes.
        xmlChar *text = nullptr;
        auto *cur = static_cast<xmlNodePtr>(
            allocNodeMemWithText(doc, static_cast<std::size_t>(len), &text));
        if (cur == nullptr) {
            reportOutOfMemory("creating a node");
            return nullptr;
        }
        cur->type = type;
        cur->doc = doc;
        cur->name = name;
        // The text area needs len + 1 bytes: for "abc", bytes 0 to 2 are copied and byte 3 gets
        // the zero. With length 0 the copy is skipped and the content is an empty string, not
        // null.
        if (len > 0) std::memcpy(text, content, static_cast<std::size_t>(len));
        text[len] = 0;
        cur->content = text;
        // Registration waits until the node is complete. The error returns above it can therefore
        // give memory back without deregistering anything.
        registerNode(cur);
        return cur;
    }
    // Null content comes this way too, and the node is then registered with its content pointer
    // still null.
    xmlNodePtr cur = allocNode(type, doc);
    if (cur == nullptr) return nullptr;
    cur->name = name;
    if (blank) {
        // Layout between elements repeats a few strings millions of times:
        // the dictionary holds one copy of each (content owned by the
        // dictionary is never freed or written through by the tree).
        cur->content = const_cast<xmlChar *>(internBlank(doc, content, len));
        // freeNodeMem is enough on failure: the name is a constant handed in by the callers, or
        // null, and was not allocated for this node.
        if (cur->content == nullptr) {
            reportOutOfMemory("copying text");
            freeNodeMem(cur);
            return nullptr;
        }
    } else if (content != nullptr) {
        cur->content = ownText(content, len);
        if (cur->content == nullptr) {
            reportOutOfMemory("copying text");
            freeNodeMem(cur);
            return nullptr;
        }
    }
    registerNode(cur);
    return cur;
}

// An element whose name is taken over (eat) or interned/copied.
xmlNodePtr newElement(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name, bool eat) noexcept {
    if (name == nullptr) return nullptr;
    xmlNodePtr cur = allocNode(XML_ELEMENT_NODE, doc);
    if (cur == nullptr) {
        // With eat set the name belongs to this function from the call on, so it is released even
        // when no node could be made. Otherwise the caller could not tell whether it still had to
        // free it.
        if (eat) freeString(dictOf(doc), name);
        return nullptr;
    }
    // An eaten name is stored as it is, so it must be a string that freeString can release with
    // the dictionary of doc. Only the other path can yield null here, which is why the error
    // branch has no name to release.
    cur->name = eat ? name : ownName(dictOf(doc), name);
    if (cur->name == nullptr) {
        reportOutOfMemory("copying a name");
        freeNodeMem(cur);
        return nullptr;
    }
    // The namespace is stored as a bare pointer. It is not copied, so it has to outlive the
    // element, and discardNode leaves it alone.
    cur->ns = ns;
    return cur;
}

// Gives cur the value nodes parsed from content (entity references kept).
bool attachContent(xmlNodePtr cur, const xmlChar *content) noexcept {
    if (content == nullptr) return true;
    xmlNodePtr list = xmlStringGetNodeList(cur->doc, content);
    // No nodes counts as failure only if there was something to parse; an empty string is a
    // success that leaves the element without children.
    if (list == nullptr && content[0] != 0) return false;
    // The parsed list arrives linked by next but without this parent. The walk sets parent on each
    // sibling and finds the tail: with three nodes, last is set once, at the third.
    for (xmlNodePtr c = list; c != nullptr; c = c->next) {
        c->parent = cur;
        if (c->next == nullptr) cur->last = c;
    }
    cur->children = list;
    return true;
}

}  // namespace
}  // namespace tessel::tree

using namespace tessel::tree;

// ---- documents --------------------------------------------------------------

extern "C" xmlDocPtr xmlNewDoc(const xmlChar *version) {
    if (version == nullptr) version = BAD_CAST "1.0";
    xmlDocPtr doc = allocDocMem();
    if (doc == nullptr) {
        reportOutOfMemory("creating a document");
        return nullptr;
    }
    doc->type = XML_DOCUMENT_NODE;
    doc->version = xmlStrdup(version);
    if (doc->version == nullptr) {
        reportOutOfMemory("creating a document");
        xmlFree(doc);
        return nullptr;
    }
    doc->standalone = -1;
    doc->compression = -1;
    // A document points to itself, so code that treats it as a node can read doc from it like from
    // any other. newChild does so when the parent is a document.
    doc->doc = doc;
    doc->charset = 1;  // UTF-8
    doc->parseFlags = 0;
    doc->properties = XML_DOC_USERBUILT;
    registerNode(doc);
    return doc;
}

// Looks through the top level only and passes over comments, processing instructions and the DTD.
// Returns null if there is no element among the children.
extern "C" xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc) {
    if (doc == nullptr) return nullptr;
    for (xmlNodePtr cur = doc->children; cur != nullptr; cur = cur->next)
        if (cur->type == XML_ELEMENT_NODE) return cur;
    return nullptr;
}

// Makes root the document element and returns the one it displaced, which is no longer in the tree
// and is the caller's to free. Null means either that there was none or that the arguments were
// refused.
extern "C" xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root) {
    if (doc == nullptr || root == nullptr || root->type != XML_ELEMENT_NODE) return nullptr;
    // Unlinking comes before the search for the old root. If root already is this document's only
    // element, the search finds none and root is appended again: comment, root, PI becomes
    // comment, PI, root.
    xmlUnlinkNode(root);
    xmlSetTreeDoc(root, doc);
    xmlNodePtr old = xmlDocGetRootElement(doc);
    if (old == nullptr) {
        appendChildRaw(reinterpret_cast<xmlNodePtr>(doc), root);
    } else {
        xmlReplaceNode(old, root);
    }
    return old;
}

// ---- DTD nodes ---------------------------------------------------------------

namespace tessel::tree {

// Builds a registered DTD that is not yet linked to its document; xmlCreateIntSubset and xmlNewDtd
// do that in their own ways. The name comes from ownName while both identifiers are heap copies,
// hence the two ways of calling freeString below.
xmlDtdPtr newDtdNode(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                     const xmlChar *SystemID) noexcept {
    xmlDtdPtr dtd = allocZeroed<xmlDtd>();
    if (dtd == nullptr) {
        reportOutOfMemory("creating a DTD");
        return nullptr;
    }
    dtd->type = XML_DTD_NODE;
    dtd->doc = doc;
    xmlDictPtr dict = dictOf(doc);
    // Once a copy fails, ok stops the later ones. Their fields stay null from allocZeroed, so the
    // same cleanup serves whichever step failed.
    bool ok = true;
    if (name != nullptr) ok = (dtd->name = ownName(dict, name)) != nullptr;
    if (ok && ExternalID != nullptr) ok = (dtd->ExternalID = xmlStrdup(ExternalID)) != nullptr;
    if (ok && SystemID != nullptr) ok = (dtd->SystemID = xmlStrdup(SystemID)) != nullptr;
    if (!ok) {
        reportOutOfMemory("creating a DTD");
        freeString(dict, dtd->name);
        freeString(nullptr, dtd->ExternalID);
        freeString(nullptr, dtd->SystemID);
        xmlFree(dtd);
        return nullptr;
    }
    registerNode(dtd);
    return dtd;
}

}  // namespace tessel::tree

// Refuses a second internal subset. Without a document the DTD is returned unattached and belongs
// to the caller.
extern "C" xmlDtdPtr xmlCreateIntSubset(xmlDocPtr doc, const xmlChar *name,
                                        const xmlChar *ExternalID, const xmlChar *SystemID) {
    if (doc != nullptr && xmlGetIntSubset(doc) != nullptr) return nullptr;
    xmlDtdPtr dtd = newDtdNode(doc, name, ExternalID, SystemID);
    if (dtd == nullptr || doc == nullptr) return dtd;
    doc->intSubset = dtd;
    dtd->parent = doc;
    xmlNodePtr node = reinterpret_cast<xmlNodePtr>(dtd);
    // The document type declaration comes before the root element.
    xmlNodePtr root = nullptr;
    // In an HTML document the DTD goes before the first child, whatever that is. In an XML
    // document it goes right before the root element, so comments that precede the root stay in
    // front of it.
    if (doc->type == XML_HTML_DOCUMENT_NODE) {
        root = doc->children;
    } else {
        for (xmlNodePtr cur = doc->children; cur != nullptr; cur = cur->next)
            if (cur->type == XML_ELEMENT_NODE) {
                root = cur;
                break;
            }
    }
    if (root == nullptr) {
        appendChildRaw(reinterpret_cast<xmlNodePtr>(doc), node);
    } else {
        // Links node in ahead of root, reading root->prev before it is overwritten. From comment,
        // root this gives comment, DTD, root. doc->last needs no change because root still
        // follows.
        node->next = root;
        node->prev = root->prev;
        if (root->prev != nullptr)
            root->prev->next = node;
        else
            doc->children = node;
        root->prev = node;
    }
    return dtd;
}

// The external subset hangs on extSubset alone and is not put among the children, so a walk over
// the document's children does not meet it. A second one is refused.
extern "C" xmlDtdPtr xmlNewDtd(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                               const xmlChar *SystemID) {
    if (doc != nullptr && doc->extSubset != nullptr) return nullptr;
    xmlDtdPtr dtd = newDtdNode(doc, name, ExternalID, SystemID);
    if (dtd == nullptr || doc == nullptr) return dtd;
    doc->extSubset = dtd;
    dtd->parent = doc;
    return dtd;
}

// The child list is searched first, and the intSubset field answers only if no DTD node is linked
// there.
extern "C" xmlDtdPtr xmlGetIntSubset(const xmlDoc *doc) {
    if (doc == nullptr) return nullptr;
    for (xmlNodePtr cur = doc->children; cur != nullptr; cur = cur->next)
        if (cur->type == XML_DTD_NODE) return reinterpret_cast<xmlDtdPtr>(cur);
    return doc->intSubset;
}

// ---- elements -----------------------------------------------------------------

extern "C" xmlNodePtr xmlNewNode(xmlNsPtr ns, const xmlChar *name) {
    xmlNodePtr cur = newElement(nullptr, ns, name, false);
    if (cur != nullptr) registerNode(cur);
    return cur;
}

// Takes over name whatever the outcome: newElement releases it if it fails, so the caller must not
// free it afterwards.
extern "C" xmlNodePtr xmlNewNodeEatName(xmlNsPtr ns, xmlChar *name) {
    xmlNodePtr cur = newElement(nullptr, ns, name, true);
    if (cur != nullptr) registerNode(cur);
    return cur;
}

// Content is parsed, so "&lt;" in it is read as a reference, not as four characters. The element
// is registered last, which lets discardNode drop it if the content fails.
extern "C" xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name,
                                    const xmlChar *content) {
    xmlNodePtr cur = newElement(doc, ns, name, false);
    if (cur == nullptr) return nullptr;
    if (!attachContent(cur, content)) {
        discardNode(cur);
        return nullptr;
    }
    registerNode(cur);
    return cur;
}

extern "C" xmlNodePtr xmlNewDocNodeEatName(xmlDocPtr doc, xmlNsPtr ns, xmlChar *name,
                                           const xmlChar *content) {
    xmlNodePtr cur = newElement(doc, ns, name, true);
    if (cur == nullptr) return nullptr;
    if (!attachContent(cur, content)) {
        // The eaten name is released here along with the node, so here too the caller has nothing
        // left to free.
        discardNode(cur);
        return nullptr;
    }
    registerNode(cur);
    return cur;
}

// Content becomes one text child, character for character: "&lt;" stays four characters. Use
// xmlNewDocNode where references should be recognised.
extern "C" xmlNodePtr xmlNewDocRawNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name,
                                       const xmlChar *content) {
    xmlNodePtr cur = newElement(doc, ns, name, false);
    if (cur == nullptr) return nullptr;
    // Registered before the text is made, so the failure path below has to use xmlFreeNode and not
    // discardNode, which is for unregistered nodes.
    registerNode(cur);
    if (content != nullptr) {
        xmlNodePtr text = xmlNewDocText(doc, content);
        if (text == nullptr) {
            xmlFreeNode(cur);
            return nullptr;
        }
        appendChildRaw(cur, text);
    }
    return cur;
}

namespace {

// A new element under parent (an element, document or fragment), made by
// make; an element child without a namespace of its own takes the parent's.
template <class Make>
xmlNodePtr newChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name, Make make) {
    if (parent == nullptr || name == nullptr) return nullptr;
    if (parent->type != XML_ELEMENT_NODE && parent->type != XML_DOCUMENT_NODE &&
        parent->type != XML_HTML_DOCUMENT_NODE && parent->type != XML_DOCUMENT_FRAG_NODE)
        return nullptr;
    if (ns == nullptr && parent->type == XML_ELEMENT_NODE) ns = parent->ns;
    // make returns a finished, registered node that is not linked anywhere. If it returns null,
    // parent has not been touched.
    xmlNodePtr cur = make(parent->doc, ns);
    if (cur == nullptr) return nullptr;
    appendChildRaw(parent, cur);
    return cur;
}

}  // namespace

extern "C" xmlNodePtr xmlNewChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name,
                                  const xmlChar *content) {
    return newChild(parent, ns, name, [&](xmlDocPtr doc, xmlNsPtr n) {
        return xmlNewDocNode(doc, n, name, content);
    });
}

extern "C" xmlNodePtr xmlNewTextChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name,
                                      const xmlChar *content) {
    return newChild(parent, ns, name, [&](xmlDocPtr doc, xmlNsPtr n) {
        return xmlNewDocRawNode(doc, n, name, content);
    });
}

extern "C" xmlNodePtr xmlNewDocFragment(xmlDocPtr doc) {
    xmlNodePtr cur = allocNode(XML_DOCUMENT_FRAG_NODE, doc);
    if (cur != nullptr) registerNode(cur);
    return cur;
}

// ---- character data --------------------------------------------------------------

extern "C" xmlNodePtr xmlNewText(const xmlChar *content) {
    return newTextLike(XML_TEXT_NODE, xmlStringText, nullptr, content, -1);
}

extern "C" xmlNodePtr xmlNewDocText(const xmlDoc *doc, const xmlChar *content) {
    return newTextLike(XML_TEXT_NODE, xmlStringText, const_cast<xmlDocPtr>(doc), content, -1);
}

extern "C" xmlNodePtr xmlNewTextLen(const xmlChar *content, int len) {
    // A negative length must stop here, because newTextLike would take it as a request to measure
    // the string.
    if (len < 0) return nullptr;
    return newTextLike(XML_TEXT_NODE, xmlStringText, nullptr, content, len);
}

extern "C" xmlNodePtr xmlNewDocTextLen(xmlDocPtr doc, const xmlChar *content, int len) {
    if (len < 0) return nullptr;
    return newTextLike(XML_TEXT_NODE, xmlStringText, doc, content, len);
}

// The node gets no name, and since its type is not text, its white space is not shared through the
// dictionary.
extern "C" xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar *content, int len) {
    if (len < 0) return nullptr;
    return newTextLike(XML_CDATA_SECTION_NODE, nullptr, doc, content, len);
}

extern "C" xmlNodePtr xmlNewComment(const xmlChar *content) {
    return newTextLike(XML_COMMENT_NODE, xmlStringComment, nullptr, content, -1);
}

extern "C" xmlNodePtr xmlNewDocComment(xmlDocPtr doc, const xmlChar *content) {
    return newTextLike(XML_COMMENT_NODE, xmlStringComment, doc, content, -1);
}

extern "C" xmlNodePtr xmlNewDocPI(xmlDocPtr doc, const xmlChar *name, const xmlChar *content) {
    if (name == nullptr) return nullptr;
    xmlNodePtr cur = allocNode(XML_PI_NODE, doc);
    if (cur == nullptr) return nullptr;
    cur->name = ownName(dictOf(doc), name);
    bool ok = cur->name != nullptr;
    if (ok && content != nullptr) ok = (cur->content = ownText(content)) != nullptr;
    // Either copy may have failed, so the name may already be set. discardNode releases what is
    // there, and the node has not been registered.
    if (!ok) {
        reportOutOfMemory("creating a processing instruction");
        discardNode(cur);
        return nullptr;
    }
    registerNode(cur);
    return cur;
}

extern "C" xmlNodePtr xmlNewPI(const xmlChar *name, const xmlChar *content) {
    return xmlNewDocPI(nullptr, name, content);
}

// ---- references -------------------------------------------------------------------

extern "C" xmlNodePtr xmlNewReference(const xmlDoc *doc, const xmlChar *name) {
    if (name == nullptr) return nullptr;
    int len = xmlStrlen(name);
    const xmlChar *start = name;
    // Accepts the bare name or the written form: "&amp;" has length 5, loses the '&' and then the
    // ';', and leaves "amp" with length 3. Without a leading '&' a final ';' is kept as part of
    // the name.
    if (start[0] == '&') {
        ++start;
        --len;
        if (len > 0 && start[len - 1] == ';') --len;
    }
    // "&" and "&;" both come down to length 0 and are refused, as is an empty name.
    if (len <= 0) return nullptr;
    xmlDocPtr d = const_cast<xmlDocPtr>(doc);
    xmlNodePtr cur = allocNode(XML_ENTITY_REF_NODE, d);
    if (cur == nullptr) return nullptr;
    cur->name = ownName(dictOf(d), start, len);
    if (cur->name == nullptr) {
        reportOutOfMemory("creating an entity reference");
        freeNodeMem(cur);
        return nullptr;
    }
    // The lookup uses the node's own name because start may still have the ';' behind it.
    xmlEntityPtr ent = xmlGetDocEntity(doc, cur->name);
    if (ent != nullptr) {
        // The child is the entity declaration itself, borrowed from its DTD. Its parent is left as
        // it was, so code that walks or frees a tree must not treat it as belonging to this
        // reference.
        cur->children = reinterpret_cast<xmlNodePtr>(ent);
        cur->last = reinterpret_cast<xmlNodePtr>(ent);
    }
    registerNode(cur);
    return cur;
}

// Strips the name like xmlNewReference, so "&#38;" becomes "#38", but looks up no entity: the
// children stay null.
extern "C" xmlNodePtr xmlNewCharRef(xmlDocPtr doc, const xmlChar *name) {
    if (name == nullptr) return nullptr;
    int len = xmlStrlen(name);
    const xmlChar *start = name;
    if (start[0] == '&') {
        ++start;
        --len;
        if (len > 0 && start[len - 1] == ';') --len;
    }
    if (len <= 0) return nullptr;
    xmlNodePtr cur = allocNode(XML_ENTITY_REF_NODE, doc);
    if (cur == nullptr) return nullptr;
    cur->name = ownName(dictOf(doc), start, len);
    if (cur->name == nullptr) {
        reportOutOfMemory("creating a character reference");
        freeNodeMem(cur);
        return nullptr;
    }
    registerNode(cur);
    return cur;
}
