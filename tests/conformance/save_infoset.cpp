// Renders a document's information set as text lines, so two trees compare as two strings.
#include "save_infoset.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/hash.h>

namespace saveconf {

namespace {

// Turns a null string into an empty one. Callers for which absent and empty differ test the
// pointer themselves before calling.
std::string str(const xmlChar *s) {
    return s != nullptr ? reinterpret_cast<const char *>(s) : "";
}

// Keeps every item on one line: control characters and the backslash are escaped.
std::string quote(const std::string &s) {
    std::string out = "\"";
    for (char ch : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test for
        // control characters and index the hex table out of range. Unsigned, it is copied through
        // unchanged.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (c < 0x20) {
                    static const char hex[] = "0123456789ABCDEF";
                    out += "\\x";
                    // High half first: the byte 0x1B gives 1 and then B, written as \x1B.
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string qname(const xmlChar *prefix, const xmlChar *name) {
    return prefix != nullptr ? str(prefix) + ":" + str(name) : str(name);
}

// Writes the namespace URI in braces before the local name, and the prefix after it. A name in
// urn:x with prefix p reads {urn:x}a prefix=p, and one in no namespace reads {}a. Two trees that
// differ only in the prefix therefore compare as different.
std::string expanded(const xmlNs *ns, const xmlChar *name) {
    std::string s = "{" + (ns != nullptr ? str(ns->href) : "") + "}" + str(name);
    if (ns != nullptr && ns->prefix != nullptr) s += " prefix=" + str(ns->prefix);
    return s;
}

// Accepts just the four XML white space characters, so a no-break space counts as content. Null
// and empty strings are blank.
bool blank(const xmlChar *s) {
    for (; s != nullptr && *s != 0; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

const char *occurrence(const xmlElementContent *c) {
    switch (c->ocur) {
        case XML_ELEMENT_CONTENT_OPT:
            return "?";
        case XML_ELEMENT_CONTENT_MULT:
            return "*";
        case XML_ELEMENT_CONTENT_PLUS:
            return "+";
        default:
            return "";
    }
}

// A content model with nested groups of the same kind that occur once
// flattened into their parent: (a,(b,c)) and (a,b,c) are one model, and the
// binary tree does not tell them apart anyway.
std::string model(const xmlElementContent *c, int depth = 0) {
    if (c == nullptr) return "null";
    // Bounds the recursion. Flattened groups do not add to the depth; only groups kept as operands
    // do.
    if (depth > 200) return "...";
    switch (c->type) {
        case XML_ELEMENT_CONTENT_PCDATA:
            return std::string("#PCDATA") + occurrence(c);
        case XML_ELEMENT_CONTENT_ELEMENT:
            return qname(c->prefix, c->name) + occurrence(c);
        default:
            break;
    }
    std::vector<const xmlElementContent *> operands;
    // The right operand is pushed first so that the left one is popped first. For a sequence of a
    // and a nested sequence of b and c, a is popped and kept, then the nested group is replaced by
    // b and c, giving (a,b,c).
    std::vector<const xmlElementContent *> work{c->c2, c->c1};
    while (!work.empty()) {
        const xmlElementContent *k = work.back();
        work.pop_back();
        if (k == nullptr) continue;
        // A repeated or optional group must stay nested, since its mark applies to the whole
        // group: (a,(b,c)*) is not (a,b,c). A choice inside a sequence stays nested as well.
        if (k->type == c->type && k->ocur == XML_ELEMENT_CONTENT_ONCE) {
            work.push_back(k->c2);
            work.push_back(k->c1);
        } else {
            operands.push_back(k);
        }
    }
    std::string s = "(";
    for (std::size_t i = 0; i < operands.size(); ++i) {
        if (i > 0) s += c->type == XML_ELEMENT_CONTENT_SEQ ? "," : "|";
        s += model(operands[i], depth + 1);
    }
    return s + ")" + occurrence(c);
}

std::string elementDecl(const xmlElement *e) {
    std::string s = "!ELEMENT " + qname(e->prefix, e->name) + " ";
    switch (e->etype) {
        case XML_ELEMENT_TYPE_UNDEFINED:
            // The empty string makes dtd() leave the line out.
            return "";  // a placeholder, not a declaration
        case XML_ELEMENT_TYPE_EMPTY:
            return s + "EMPTY";
        case XML_ELEMENT_TYPE_ANY:
            return s + "ANY";
        case XML_ELEMENT_TYPE_MIXED:
            return s + "MIXED " + model(e->content);
        default:
            return s + "CHILDREN " + model(e->content);
    }
}

std::string attributeDecl(const xmlAttribute *a) {
    std::string s = "!ATTLIST " + str(a->elem) + " " + qname(a->prefix, a->name) +
                    " type=" + std::to_string(static_cast<int>(a->atype)) + " (";
    // Enumerated values keep their order in the list, so the same values in another order count as
    // a difference. Types without values give empty parentheses.
    for (const xmlEnumeration *e = a->tree; e != nullptr; e = e->next) {
        s += str(e->name);
        if (e->next != nullptr) s += "|";
    }
    s += ") def=" + std::to_string(static_cast<int>(a->def));
    // An empty default is printed as a pair of quotes and a missing one not at all, which keeps
    // the two apart.
    if (a->defaultValue != nullptr) s += " " + quote(str(a->defaultValue));
    return s;
}

std::string entityDecl(const xmlEntity *e) {
    std::string s = "!ENTITY " + std::to_string(static_cast<int>(e->etype)) + " " + str(e->name);
    if (e->ExternalID != nullptr) s += " PUBLIC " + quote(str(e->ExternalID));
    if (e->SystemID != nullptr) s += " SYSTEM " + quote(str(e->SystemID));
    // Only internal entities show their replacement text. For an unparsed entity the content field
    // holds the notation name, and external parsed entities are described by their identifiers
    // alone.
    switch (e->etype) {
        case XML_INTERNAL_GENERAL_ENTITY:
        case XML_INTERNAL_PARAMETER_ENTITY:
            s += " " + quote(str(e->content));
            break;
        case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
            s += " NDATA " + str(e->content);
            break;
        default:
            break;
    }
    return s;
}

// Callback for the hash scan: data is the vector supplied by dtd(). The key argument is ignored
// because the notation carries its own name.
void collectNotation(void *payload, void *data, const xmlChar *) {
    auto *n = static_cast<const xmlNotation *>(payload);
    auto *out = static_cast<std::vector<std::string> *>(data);
    std::string s = "!NOTATION " + str(n->name);
    if (n->PublicID != nullptr) s += " PUBLIC " + quote(str(n->PublicID));
    if (n->SystemID != nullptr) s += " SYSTEM " + quote(str(n->SystemID));
    out->push_back(s);
}

void dtd(std::ostringstream &out, const xmlDtd *d) {
    out << "DOCTYPE " << str(d->name);
    if (d->ExternalID != nullptr) out << " PUBLIC " << quote(str(d->ExternalID));
    if (d->SystemID != nullptr) out << " SYSTEM " << quote(str(d->SystemID));
    out << "\n";
    std::vector<std::string> notations;
    if (d->notations != nullptr)
        xmlHashScan(static_cast<xmlHashTablePtr>(d->notations), collectNotation, &notations);
    // A hash table promises no order, so without sorting, two equal DTDs could give different
    // text.
    std::sort(notations.begin(), notations.end());
    for (const std::string &n : notations) out << "  " << n << "\n";
    // The other declarations are written in the order of the child list, so moving one shows up as
    // a difference.
    for (const xmlNode *c = d->children; c != nullptr; c = c->next) {
        std::string line;
        switch (c->type) {
            case XML_ELEMENT_DECL:
                line = elementDecl(reinterpret_cast<const xmlElement *>(c));
                break;
            case XML_ATTRIBUTE_DECL:
                line = attributeDecl(reinterpret_cast<const xmlAttribute *>(c));
                break;
            case XML_ENTITY_DECL:
                line = entityDecl(reinterpret_cast<const xmlEntity *>(c));
                break;
            case XML_COMMENT_NODE:
                line = "!-- " + quote(str(c->content));
                break;
            case XML_PI_NODE:
                line = "?" + str(c->name) + " " + quote(str(c->content));
                break;
            case XML_ENTITY_REF_NODE:
                line = "%" + str(c->name) + ";";
                break;
            default:
                break;
        }
        if (!line.empty()) out << "  " << line << "\n";
    }
    out << "END DOCTYPE\n";
}

// The value of an attribute: its text, with entity references kept as such.
std::string attrValue(const xmlAttr *a) {
    // Adjacent text nodes are joined in text before quoting, so how the parser split the value
    // does not matter. A value of x, a reference to e, then y becomes "x"&e;"y".
    std::string text, s;
    auto flush = [&] {
        if (!text.empty()) s += quote(text);
        text.clear();
    };
    for (const xmlNode *c = a->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            text += str(c->content);
        } else if (c->type == XML_ENTITY_REF_NODE) {
            flush();
            s += "&" + str(c->name) + ";";
        }
    }
    flush();
    // An attribute with no children or only empty text still gets a visible value.
    return s.empty() ? "\"\"" : s;
}

void startTag(std::ostringstream &out, const xmlNode *e, const std::string &pad) {
    out << pad << "<" << expanded(e->ns, e->name) << "\n";
    for (const xmlNs *ns = e->nsDef; ns != nullptr; ns = ns->next)
        out << pad << "  xmlns" << (ns->prefix != nullptr ? ":" + str(ns->prefix) : "") << "="
            << quote(str(ns->href)) << "\n";
    std::vector<std::pair<std::string, std::string>> attrs;
    for (const xmlAttr *a = e->properties; a != nullptr; a = a->next)
        attrs.emplace_back(expanded(a->ns, a->name), attrValue(a));
    // Attribute order carries no meaning in XML, so the lines are sorted by expanded name.
    // Namespace declarations above keep the order of the tree.
    std::sort(attrs.begin(), attrs.end());
    for (const auto &[name, value] : attrs) out << pad << "  @" << name << "=" << value << "\n";
}

// Whether indentation may have been added to e's content: nothing in it
// but elements, comments, PIs and white space.
bool elementOnly(const xmlNode *e) {
    // Looks at direct children only, since each nested element is judged when the walk enters it.
    // A CDATA section counts as content even if it holds just blanks, because indentation never
    // creates one.
    for (const xmlNode *c = e->children; c != nullptr; c = c->next) {
        if (c->type == XML_CDATA_SECTION_NODE || c->type == XML_ENTITY_REF_NODE) return false;
        if (c->type == XML_TEXT_NODE && !blank(c->content)) return false;
    }
    return true;
}

}  // namespace

std::string infoset(xmlDocPtr doc, Blanks blanks) {
    std::ostringstream out;
    if (doc == nullptr) return "<no document>\n";
    // Without a declaration the version is 1.0 and standalone has no value,
    // exactly as with a declaration that says nothing more.
    out << "version " << (doc->version != nullptr ? str(doc->version) : "1.0");
    // Other values stand for a missing declaration or one without the attribute, and print
    // nothing.
    if (doc->standalone == 0 || doc->standalone == 1) out << " standalone " << doc->standalone;
    out << "\n";
    // Holds text not yet written, so that neighbouring text nodes come out as one TEXT line. It
    // has to be flushed before any other line is written and before pad changes, or the text would
    // land in the wrong place or at the wrong depth.
    std::string text;
    std::string pad;
    auto flushText = [&] {
        if (!text.empty()) out << pad << "TEXT " << quote(text) << "\n";
        text.clear();
    };
    // One entry per open level, starting with the document itself, where blanks are kept. It grows
    // and shrinks together with pad, which has two spaces for each entry after the first.
    std::vector<bool> dropBlanks{false};
    const xmlNode *top = reinterpret_cast<const xmlNode *>(doc);
    const xmlNode *cur = doc->children;
    while (cur != nullptr) {
        bool descend = false;
        switch (cur->type) {
            case XML_TEXT_NODE:
                // The top entry belongs to the parent element. Blank text beside real text, as in
                // mixed content, is kept because it may matter there.
                if (!(dropBlanks.back() && blank(cur->content))) text += str(cur->content);
                break;
            case XML_CDATA_SECTION_NODE:
                flushText();
                out << pad << "CDATA " << quote(str(cur->content)) << "\n";
                break;
            case XML_ENTITY_REF_NODE:
                flushText();
                out << pad << "&" << str(cur->name) << ";\n";
                break;
            case XML_COMMENT_NODE:
                flushText();
                out << pad << "COMMENT " << quote(str(cur->content)) << "\n";
                break;
            case XML_PI_NODE:
                flushText();
                out << pad << "PI " << str(cur->name) << " " << quote(str(cur->content)) << "\n";
                break;
            case XML_DTD_NODE:
                flushText();
                // Just the internal subset is rendered.
                if (reinterpret_cast<const xmlDtd *>(cur) == doc->intSubset)
                    dtd(out, reinterpret_cast<const xmlDtd *>(cur));
                break;
            case XML_ELEMENT_NODE:
                flushText();
                startTag(out, cur, pad);
                // A childless element is closed at once. With indentation dropped, an element
                // holding only blanks produces the same two parts, a start and a close, and so
                // equals an empty one.
                if (cur->children != nullptr) {
                    descend = true;
                } else {
                    out << pad << ">\n";
                }
                break;
            default:
                break;
        }
        if (descend) {
            // Must run while cur is still the element, before the move to its first child.
            dropBlanks.push_back(blanks == Blanks::DropIndentation && elementOnly(cur));
            pad += "  ";
            cur = cur->children;
            continue;
        }
        // Leaves every element whose last child is done, writing its closing line, until an
        // ancestor has a next sibling. Arriving at the document node ends the walk.
        while (cur != nullptr && cur->next == nullptr) {
            cur = cur->parent;
            if (cur == nullptr || cur == top) {
                cur = nullptr;
                break;
            }
            // The pending text belongs to the element being closed, so it is written while pad
            // still has the depth of its children.
            flushText();
            dropBlanks.pop_back();
            pad.resize(pad.size() - 2);
            out << pad << ">\n";
        }
        if (cur != nullptr) cur = cur->next;
    }
    // Text at document level has no closing line to flush it.
    flushText();
    return out.str();
}

// Compares line by line and returns an empty string when no line differs, so callers can test the
// result for emptiness.
std::string firstDifference(const std::string &a, const std::string &b) {
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    int line = 1;
    for (;; ++line) {
        // Both streams are read on every round, even if one has ended, so that the line number
        // fits both.
        bool ga = static_cast<bool>(std::getline(ia, la));
        bool gb = static_cast<bool>(std::getline(ib, lb));
        if (!ga && !gb) return "";
        if (!ga) la = "<end>";
        if (!gb) lb = "<end>";
        // The end flags are tested as well, so a real line reading <end> is not mistaken for the
        // end of the other text.
        if (la != lb || !ga || !gb) {
            // Long lines are cut at 160 bytes for the message only; the comparison used them
            // whole. If the difference lies further in, both excerpts look alike and the line
            // number has to locate it.
            auto cut = [](const std::string &s) {
                return s.size() > 160 ? s.substr(0, 160) + "..." : s;
            };
            return "line " + std::to_string(line) + ": [" + cut(la) + "] became [" + cut(lb) + "]";
        }
    }
}

}  // namespace saveconf
