// save: the tree writer: elements, attributes, namespaces, text and formatting.
#include "save/serializer.h"

#include <tessel/globals.h>

#include <cstring>

#include "core/alloc.h"
#include "core/error_internal.h"

namespace tessel::save {

namespace {

// Indentation never grows past this many bytes, so formatting a very deep
// tree stays linear in its size.
constexpr int kMaxIndentBytes = 60;

std::string_view sv(const xmlChar *s) {
    return core::view(s);
}

// Either sign is enough: the standard namespace name or the prefix xml, which XML reserves for it.
bool isXmlNamespace(const xmlNs *ns) {
    return ns != nullptr &&
           ((ns->href != nullptr &&
             std::strcmp(core::cc(ns->href), core::cc(XML_XML_NAMESPACE)) == 0) ||
            (ns->prefix != nullptr && std::strcmp(core::cc(ns->prefix), "xml") == 0));
}

// -1: no xml:space here; 0: "default"; 1: "preserve".
int spaceAttribute(const xmlNode *node) {
    for (const xmlAttr *a = node->properties; a != nullptr; a = a->next) {
        if (a->ns == nullptr || a->name == nullptr || a->name[0] != 's') continue;
        if (std::strcmp(core::cc(a->name), "space") != 0 || !isXmlNamespace(a->ns)) continue;
        // Only the first child's content is read. Any value other than the two known ones gives
        // -1, like an empty attribute, so the setting inherited from the ancestors stays in force.
        const xmlNode *t = a->children;
        if (t == nullptr || t->content == nullptr) return -1;
        std::string_view v = sv(t->content);
        if (v == "preserve") return 1;
        if (v == "default") return 0;
        return -1;
    }
    return -1;
}

bool isXml11(const xmlDoc *doc) {
    return doc != nullptr && doc->version != nullptr && sv(doc->version) == "1.1";
}

// Text, CDATA and entity references make content mixed: indentation there
// would change the document.
bool hasTextChild(const xmlNode *node) {
    // Whitespace-only text counts as well, so a tree that kept its line breaks from parsing is not
    // indented a second time.
    for (const xmlNode *c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ||
            c->type == XML_ENTITY_REF_NODE)
            return true;
    }
    return false;
}

}  // namespace

WriteOptions optionsFromFlags(int flags) {
    WriteOptions o;
    o.format = (flags & XML_SAVE_FORMAT) != 0;
    o.wsNonSig = (flags & XML_SAVE_WSNONSIG) != 0;
    // wsNonSig puts its line breaks inside the tags, where they are not content, so indentation
    // between elements is switched off in its favour.
    if (o.wsNonSig) o.format = false;
    o.noDecl = (flags & XML_SAVE_NO_DECL) != 0;
    o.asXml = (flags & XML_SAVE_AS_XML) != 0;
    o.noEmpty = (flags & XML_SAVE_NO_EMPTY) != 0 || *__xmlSaveNoEmptyTags() != 0;
    return o;
}

Serializer::Serializer(Out &out, const WriteOptions &opts) : out_(out), opts_(opts) {
    const char *ind = *__xmlTreeIndentString();
    indent_ = ind != nullptr ? std::string_view(ind) : std::string_view();
    // With an indent of two spaces, 60 / 2 caps the depth at 30 levels. An empty string must not
    // reach the division, and one longer than 60 bytes gives 0, which means no indentation.
    maxIndentLevel_ = indent_.empty() ? 0 : kMaxIndentBytes / static_cast<int>(indent_.size());
}

void Serializer::indent(int level) {
    // With tree indentation turned off only the leading spaces go; the line breaks are written by
    // the callers and remain.
    if (*__xmlIndentTreeOutput() == 0 || indent_.empty()) return;
    if (level > maxIndentLevel_) level = maxIndentLevel_;
    for (int i = 0; i < level; ++i) out_.put(indent_);
}

void Serializer::text(std::string_view s) {
    // A caller's function replaces the table altogether, so asciiOnly and xml11 have no effect on
    // text it handles.
    if (opts_.escape != nullptr)
        writeWithEscaper(out_, s, opts_.escape);
    else
        writeEscaped(out_, s, EscapeKind::Text, opts_.asciiOnly, opts_.xml11);
}

void Serializer::attrValue(std::string_view s) {
    if (opts_.escapeAttr != nullptr)
        writeWithEscaper(out_, s, opts_.escapeAttr);
    else
        writeEscaped(out_, s, EscapeKind::Attribute, opts_.asciiOnly, opts_.xml11);
}

// A name, comment or PI cannot hold a character reference: a character
// the encoding lacks there fails the save, with a message naming it.
void Serializer::markup(const xmlChar *s, const xmlNode *node, const char *what) {
    if (s == nullptr) return;
    if (!out_.converting()) {
        out_.put(s);
        return;
    }
    // Errors stick, so a save that had already failed would look like a new failure here; had
    // limits the message to the first one. putIn flushes, so the result for s is known as soon as
    // it returns.
    bool had = out_.failed();
    out_.putIn(RefContext::Markup, sv(s));
    if (had || out_.error() != XML_SAVE_UNENCODABLE) return;
    // Comments are named by the element they sit in.
    const xmlNode *named = node;
    if (named != nullptr && named->type == XML_COMMENT_NODE) named = named->parent;
    const char *name = named != nullptr && named->name != nullptr &&
                               named->type != XML_DOCUMENT_NODE
                           ? core::cc(named->name)
                           : "";
    const char *file = node != nullptr && node->doc != nullptr && node->doc->URL != nullptr
                           ? core::cc(node->doc->URL)
                           : nullptr;
    core::reportError(core::ErrorSink{}, XML_FROM_OUTPUT, XML_SAVE_UNENCODABLE, XML_ERR_ERROR,
                      file, node != nullptr ? static_cast<int>(node->line) : 0, 0,
                      const_cast<xmlNode *>(node),
                      "%s %s: character U+%04X cannot be written in encoding %s", what, name,
                      static_cast<unsigned>(out_.unencodable()),
                      opts_.encoding != nullptr ? opts_.encoding : "UTF-8");
}

// node decides only the wording and position of the error message; the output depends on ns and
// name alone.
void Serializer::qname(const xmlNs *ns, const xmlChar *name, const xmlNode *node) {
    const char *what =
        node != nullptr && node->type == XML_ATTRIBUTE_NODE ? "attribute name" : "element name";
    if (ns != nullptr && ns->prefix != nullptr) {
        markup(ns->prefix, node, what);
        out_.put(':');
    }
    markup(name, node, what);
}

void Serializer::nsDecl(const xmlNs *ns, int level) {
    if (ns == nullptr || ns->type != XML_NAMESPACE_DECL || ns->href == nullptr) return;
    // The prefix xml is bound by the XML standard itself and needs no declaration.
    if (ns->prefix != nullptr && std::strcmp(core::cc(ns->prefix), "xml") == 0) return;
    if (opts_.wsNonSig) {
        out_.put('\n');
        indent(level + 1);
    } else {
        out_.put(' ');
    }
    out_.put("xmlns");
    if (ns->prefix != nullptr) {
        out_.put(':');
        markup(ns->prefix, nullptr, "namespace prefix");
    }
    out_.put("=\"");
    attrValue(sv(ns->href));
    out_.put('"');
}

void Serializer::attrChildren(const xmlNode *children) {
    // Entity references are written back by name and not expanded; child types other than these
    // two are passed over. An attribute without children ends up with an empty value.
    for (const xmlNode *c = children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            if (c->content != nullptr) attrValue(sv(c->content));
        } else if (c->type == XML_ENTITY_REF_NODE) {
            out_.put('&');
            out_.put(c->name);
            out_.put(';');
        }
    }
}

void Serializer::attribute(const xmlAttr *attr, int level) {
    if (opts_.wsNonSig) {
        out_.put('\n');
        indent(level + 1);
    } else {
        out_.put(' ');
    }
    qname(attr->ns, attr->name, reinterpret_cast<const xmlNode *>(attr));
    out_.put("=\"");
    attrChildren(attr->children);
    out_.put('"');
}

void Serializer::cdata(std::string_view s) {
    // "]]>" cannot occur inside a CDATA section: close the section between
    // "]]" and ">" and open a new one.
    out_.put("<![CDATA[");
    // A character the encoding lacks is written as a reference between two
    // sections, where it means the same character.
    for (;;) {
        // For a]]>b, pos is 1: the current section gets a]] and s shrinks to >b, which goes into
        // the next section. Leaving the > for the next round is what splits the sequence.
        std::size_t pos = s.find("]]>");
        if (pos == std::string_view::npos) break;
        out_.putIn(RefContext::CData, s.substr(0, pos + 2));
        out_.put("]]><![CDATA[");
        s.remove_prefix(pos + 2);
    }
    out_.putIn(RefContext::CData, s);
    out_.put("]]>");
}

void Serializer::comment(const xmlNode *node) {
    out_.put("<!--");
    markup(node->content, node, "comment in");
    out_.put("-->");
}

void Serializer::pi(const xmlNode *node) {
    out_.put("<?");
    markup(node->name, node, "processing instruction");
    if (node->content != nullptr && node->content[0] != 0) {
        out_.put(' ');
        markup(node->content, node, "processing instruction");
    }
    out_.put("?>");
}

// The HTML parser puts SVG and MathML elements and some of their attributes
// in namespaces without declarations; written as XML, the first element of
// each namespace declares it, and so does an element with xlink attributes.
void Serializer::htmlNamespaces(const xmlNode *node, int level) {
    bool ownXmlns = false, ownXlink = false;
    const xmlNs *xlink = nullptr;
    // Declarations may already be present as plain attributes, which startTag writes later; adding
    // them here too would put the same attribute in the tag twice, and that is not well-formed
    // XML.
    for (const xmlAttr *a = node->properties; a != nullptr; a = a->next) {
        if (a->ns == nullptr) continue;
        if (a->ns->prefix == nullptr && xmlStrEqual(a->name, BAD_CAST "xmlns")) ownXmlns = true;
        if (a->ns->prefix != nullptr && xmlStrEqual(a->ns->prefix, BAD_CAST "xmlns") &&
            xmlStrEqual(a->name, BAD_CAST "xlink"))
            ownXlink = true;
        if (a->ns->prefix != nullptr && xmlStrEqual(a->ns->prefix, BAD_CAST "xlink")) xlink = a->ns;
    }
    const xmlNode *parent = node->parent;
    // Pointers are compared, not names: an svg element under a p declares its namespace, and a
    // path below it that shares the same xmlNs does not repeat it.
    bool parentSame =
        parent != nullptr && parent->type == XML_ELEMENT_NODE && parent->ns == node->ns;
    if (node->ns != nullptr && node->ns->prefix == nullptr && !parentSame && !ownXmlns)
        nsDecl(node->ns, level);
    // HTML inside foreign content leaves the inherited default namespace.
    if (node->ns == nullptr && !parentSame && parent != nullptr &&
        parent->type == XML_ELEMENT_NODE && parent->ns != nullptr && parent->ns->prefix == nullptr)
        out_.put(" xmlns=\"\"");
    if (xlink != nullptr && !ownXlink) nsDecl(xlink, level);
}

// True means the tag is open and the caller must write the children and then call endTag; false
// means the element is already complete, either self-closed or, with noEmpty, as a start and an
// end tag.
bool Serializer::startTag(const xmlNode *node, int level) {
    out_.put('<');
    qname(node->ns, node->name, node);
    for (const xmlNs *ns = node->nsDef; ns != nullptr; ns = ns->next) nsDecl(ns, level);
    if (node->nsDef == nullptr && node->doc != nullptr && node->doc->type == XML_HTML_DOCUMENT_NODE)
        htmlNamespaces(node, level);
    for (const xmlAttr *a = node->properties; a != nullptr; a = a->next) attribute(a, level);
    if (node->children == nullptr) {
        if (opts_.noEmpty) {
            out_.put("></");
            qname(node->ns, node->name, node);
        } else if (opts_.wsNonSig) {
            out_.put('\n');
            indent(level);
            out_.put('/');
        } else {
            out_.put('/');
        }
        if (opts_.noEmpty && opts_.wsNonSig) {
            out_.put('\n');
            indent(level);
        }
        // Closes whichever form was begun above: the self-closing tag, or the end tag whose name
        // noEmpty has just written.
        out_.put('>');
        return false;
    }
    if (opts_.wsNonSig) {
        out_.put('\n');
        indent(level);
    }
    out_.put('>');
    return true;
}

void Serializer::endTag(const xmlNode *node, int level) {
    out_.put("</");
    qname(node->ns, node->name, node);
    if (opts_.wsNonSig) {
        out_.put('\n');
        indent(level);
    }
    out_.put('>');
}

void Serializer::leaf(const xmlNode *node, int level) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            startTag(node, level);
            break;
        // A node named textnoenc goes out as it stands, past both the escaping table and the
        // caller's escape function.
        case XML_TEXT_NODE:
            if (node->content == nullptr) break;
            // Text nodes carry the shared name; compare the string only for others.
            if (node->name != nullptr && node->name != xmlStringText &&
                (node->name == xmlStringTextNoenc ||
                 std::strcmp(core::cc(node->name), "textnoenc") == 0))
                out_.put(node->content);
            else
                text(sv(node->content));
            break;
        case XML_CDATA_SECTION_NODE:
            cdata(sv(node->content));
            break;
        case XML_ENTITY_REF_NODE:
            out_.put('&');
            markup(node->name, node, "reference to entity");
            out_.put(';');
            break;
        case XML_COMMENT_NODE:
            comment(node);
            break;
        case XML_PI_NODE:
            pi(node);
            break;
        case XML_DTD_NODE:
            dtd(reinterpret_cast<const xmlDtd *>(node));
            break;
        case XML_ELEMENT_DECL:
        case XML_ATTRIBUTE_DECL:
        case XML_ENTITY_DECL:
            declaration(node);
            break;
        case XML_ATTRIBUTE_NODE:
            attribute(reinterpret_cast<const xmlAttr *>(node), level);
            break;
        case XML_NAMESPACE_DECL:
            nsDecl(reinterpret_cast<const xmlNs *>(node), level);
            break;
        default:
            // XInclude markers, notations and entity nodes have no XML form of their own.
            break;
    }
}

void Serializer::document(const xmlDoc *doc) {
    opts_.xml11 = isXml11(doc);
    if (!opts_.noDecl) {
        out_.put("<?xml version=");
        writeQuoted(out_, doc->version != nullptr ? sv(doc->version) : std::string_view("1.0"));
        // With no encoding known the declaration leaves it out, and an XML reader then assumes
        // UTF-8 unless told otherwise; writeDocument sets asciiOnly for this case.
        if (opts_.encoding != nullptr) {
            out_.put(" encoding=");
            writeQuoted(out_, opts_.encoding);
        }
        // Values other than 0 and 1 leave the standalone part out.
        if (doc->standalone == 0)
            out_.put(" standalone=\"no\"");
        else if (doc->standalone == 1)
            out_.put(" standalone=\"yes\"");
        out_.put("?>\n");
    }
    for (const xmlNode *c = doc->children; c != nullptr && !out_.failed(); c = c->next) {
        // Skipped here because leaf writes nothing for them, and the line break below would leave
        // a blank line.
        if (c->type == XML_XINCLUDE_START || c->type == XML_XINCLUDE_END) continue;
        subtree(c, 0);
        out_.put('\n');
    }
}

// Walks the tree with an explicit stack, so a very deep tree does not exhaust the call stack. An
// element with children pushes a Frame and the walk goes down; after anything else the inner loop
// moves to the next sibling or, when there is none, pops frames and writes their end tags.
// Formatting an a that holds only an empty b gives a's start tag, a line break, one level of
// indent, b, a line break and a's end tag.
void Serializer::subtree(const xmlNode *root, int level) {
    if (root == nullptr) return;
    // A namespace node has no document pointer.
    if (root->type != XML_NAMESPACE_DECL && root->doc != nullptr) opts_.xml11 = isXml11(root->doc);
    switch (root->type) {
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            document(reinterpret_cast<const xmlDoc *>(root));
            return;
        case XML_DOCUMENT_FRAG_NODE:
            // The children are written one after another at the same level, with nothing in
            // between.
            for (const xmlNode *c = root->children; c != nullptr; c = c->next) subtree(c, level);
            return;
        case XML_ELEMENT_NODE:
            break;
        default:
            leaf(root, level);
            return;
    }

    struct Frame {
        const xmlNode *node;
        int level;
        bool format;    // children go on their own indented lines
        bool allowed;   // no mixed content on the way down
        bool preserve;  // xml:space="preserve" in scope
    };
    core::Vector<Frame> stack;
    stack.reserve(32);
    const xmlNode *cur = root;
    int curLevel = level;
    for (;;) {
        // Later writes would be dropped anyway, so the walk stops at the first failure and does
        // not visit the remaining nodes.
        if (out_.failed()) return;
        // For root the stack is empty, so it gets no indent and no line break after it; document,
        // for one, adds its own.
        bool ctxFormat = !stack.empty() && stack.back().format;
        if (ctxFormat) indent(curLevel);
        if (cur->type == XML_ELEMENT_NODE && startTag(cur, curLevel)) {
            // allowed passes down and, once mixed content clears it, stays false for the whole
            // subtree. preserve can change back: xml:space="default" inside a preserved element
            // lets indentation resume, provided allowed still holds.
            bool allowed = stack.empty() ? opts_.format : stack.back().allowed;
            bool preserve = !stack.empty() && stack.back().preserve;
            int sp = spaceAttribute(cur);
            if (sp >= 0) preserve = sp == 1;
            if (hasTextChild(cur)) allowed = false;
            bool fmt = allowed && !preserve;
            // The frame keeps the element's own level, which both its end tag and the return to
            // its siblings need.
            stack.push_back(Frame{cur, curLevel, fmt, allowed, preserve});
            if (fmt) out_.put('\n');
            cur = cur->children;
            ++curLevel;
            continue;
        }
        // Only elements are entered; other nodes, entity references included, are left to leaf,
        // and this walk does not visit their children.
        if (cur->type != XML_ELEMENT_NODE) leaf(cur, curLevel);
        for (;;) {
            // Tested before cur->next, so the walk ends with root and does not stray to its
            // siblings.
            if (stack.empty()) return;
            if (stack.back().format) out_.put('\n');
            if (cur->next != nullptr) {
                cur = cur->next;
                break;
            }
            Frame fr = stack.back();
            stack.pop_back();
            if (fr.format) indent(fr.level);
            endTag(fr.node, fr.level);
            // The parent now counts as the node just finished, so the loop goes on with its line
            // break and its next sibling, at its own level.
            cur = fr.node;
            curLevel = fr.level;
        }
    }
}

}  // namespace tessel::save
