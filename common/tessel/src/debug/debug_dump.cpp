// debug: indented, line-per-node dumps of documents, nodes, DTDs and entity tables.
#include <tessel/debug.h>
#include <tessel/hash.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "core/alloc.h"

namespace tessel::debug {

namespace {

// Writes a readable, indented text form of XML trees, DTDs and entity tables to a C stream. The
// extern "C" functions at the end check their arguments, build a short-lived Dumper around the
// stream and call one of its methods. Dumper::node walks a subtree and has oneNode print the lines
// of one node; DTD content goes through dtdDecls, and entity tables are scanned by entityTable.
// The stream is the only state the methods share, so the output order is simply the order of the
// calls.
std::string_view sv(const xmlChar *s) {
    return core::view(s);
}

// Borrows the stream and doesn't close or flush it; a null stream means stdout. Depth is passed
// along as an argument and not stored, so one Dumper can print several unrelated nodes in turn.
class Dumper {
  public:
    explicit Dumper(FILE *out) : out_(out != nullptr ? out : stdout) {}

    void document(const xmlDoc *doc, bool withTree);
    void node(const xmlNode *node, int depth, bool withChildren);
    void attr(const xmlAttr *attr, int depth);
    void dtdDecls(const xmlDtd *dtd, int depth);
    void entities(const xmlDoc *doc);
    void shortString(const xmlChar *s);

  private:
    // Indentation stops growing after kMaxIndentDepth levels, so the dump of a
    // very deep tree stays linear in its size.
    void indent(int depth) {
        // indent takes depth * 2 bytes from this array, so it must hold at least kMaxIndentDepth *
        // 2 spaces, which is 100 for 50 levels. Raising the limit means lengthening the array too.
        static constexpr char kSpaces[] =
            "                                                  "
            "                                                  ";
        if (depth > kMaxIndentDepth) depth = kMaxIndentDepth;
        // Depth 3 writes 6 spaces and depth 60 writes 100; zero or less writes none.
        if (depth > 0) std::fwrite(kSpaces, 1, static_cast<std::size_t>(depth) * 2, out_);
    }
    static constexpr int kMaxIndentDepth = 50;
    void quoted(const xmlChar *s);
    // Prints prefix, name and namespace, as in "x:a {urn:q}". A default namespace has no prefix
    // and shows up just through its braces.
    void qname(const xmlNs *ns, const xmlChar *name) {
        if (ns != nullptr && ns->prefix != nullptr) std::fprintf(out_, "%s:", core::cc(ns->prefix));
        std::fputs(name != nullptr ? core::cc(name) : "(null)", out_);
        if (ns != nullptr && ns->href != nullptr) std::fprintf(out_, " {%s}", core::cc(ns->href));
    }
    // Each part brings its own leading space and a null one is left out, so callers can append
    // this straight after a name.
    void externalIds(const xmlChar *pub, const xmlChar *sys) {
        if (pub != nullptr) {
            std::fputs(" PUBLIC ", out_);
            quoted(pub);
        }
        if (sys != nullptr) {
            std::fputs(" SYSTEM ", out_);
            quoted(sys);
        }
    }
    void oneNode(const xmlNode *node, int depth);
    void declaration(const xmlNode *decl, int depth);
    void entityLine(const xmlEntity *ent, int depth);
    void entityTable(void *table, const char *title);

    FILE *out_;
};

// Takes an int so that a value outside the enumeration can still be passed and gets a printable
// name.
const char *entityTypeName(int etype) {
    switch (etype) {
        case XML_INTERNAL_GENERAL_ENTITY:
            return "INTERNAL_GENERAL";
        case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
            return "EXTERNAL_GENERAL_PARSED";
        case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
            return "EXTERNAL_GENERAL_UNPARSED";
        case XML_INTERNAL_PARAMETER_ENTITY:
            return "INTERNAL_PARAMETER";
        case XML_EXTERNAL_PARAMETER_ENTITY:
            return "EXTERNAL_PARAMETER";
        case XML_INTERNAL_PREDEFINED_ENTITY:
            return "INTERNAL_PREDEFINED";
        default:
            return "UNKNOWN_ENTITY_TYPE";
    }
}

const char *attrTypeName(int atype) {
    // Indexed by the attribute type's number, so the order must follow the enumeration. The range
    // test below sends numbers outside 1 to 10 to "UNKNOWN" instead of past the array's end.
    static constexpr const char *kNames[] = {"UNKNOWN",  "CDATA",       "ID",       "IDREF",
                                             "IDREFS",   "ENTITY",      "ENTITIES", "NMTOKEN",
                                             "NMTOKENS", "ENUMERATION", "NOTATION"};
    return atype >= 1 && atype <= 10 ? kNames[atype] : kNames[0];
}

// Escapes line breaks, quotes and backslashes, so a value stays on one line and its end can be
// told from a quote inside it. Other control bytes print in hex, 0x01 as \x01. Bytes from 0x80 up
// pass through unchanged, which keeps UTF-8 text readable.
void Dumper::quoted(const xmlChar *s) {
    if (s == nullptr) {
        std::fputs("(null)", out_);
        return;
    }
    std::fputc('"', out_);
    for (const xmlChar *p = s; *p != 0; ++p) {
        switch (*p) {
            case '\n':
                std::fputs("\\n", out_);
                break;
            case '\r':
                std::fputs("\\r", out_);
                break;
            case '\t':
                std::fputs("\\t", out_);
                break;
            case '"':
                std::fputs("\\\"", out_);
                break;
            case '\\':
                std::fputs("\\\\", out_);
                break;
            default:
                if (*p < 0x20 || *p == 0x7F)
                    std::fprintf(out_, "\\x%02X", *p);
                else
                    std::fputc(*p, out_);
        }
    }
    std::fputc('"', out_);
}

// Prints a preview of at most 40 bytes, without quotes or a final newline. Line breaks and tabs
// become spaces to keep it on one line.
void Dumper::shortString(const xmlChar *s) {
    if (s == nullptr) {
        std::fputs("(NULL)", out_);
        return;
    }
    int i = 0;
    for (; i < 40 && s[i] != 0; ++i) {
        xmlChar c = s[i];
        std::fputc(c == '\n' || c == '\r' || c == '\t' ? ' ' : c, out_);
    }
    // i is now 40 or at the terminator, so s[i] may be read. A text of exactly 40 bytes gets no
    // dots; one of 41 does.
    if (s[i] != 0) std::fputs("...", out_);
}

void Dumper::document(const xmlDoc *doc, bool withTree) {
    std::fputs(doc->type == XML_HTML_DOCUMENT_NODE ? "HTML DOCUMENT\n" : "DOCUMENT\n", out_);
    if (doc->version != nullptr) {
        std::fputs("  version ", out_);
        quoted(doc->version);
        std::fputc('\n', out_);
    }
    if (doc->encoding != nullptr) {
        std::fputs("  encoding ", out_);
        quoted(doc->encoding);
        std::fputc('\n', out_);
    }
    if (doc->URL != nullptr) {
        std::fputs("  URL ", out_);
        quoted(doc->URL);
        std::fputc('\n', out_);
    }
    // A standalone value other than 1 or 0 prints neither line, which keeps "not stated" apart
    // from "no".
    if (doc->standalone == 1) std::fputs("  standalone yes\n", out_);
    if (doc->standalone == 0) std::fputs("  standalone no\n", out_);
    if (!withTree) return;
    // The children start at depth 1 because the heading lines above stand at the margin. Each call
    // to node walks one top-level subtree.
    for (const xmlNode *c = doc->children; c != nullptr; c = c->next) node(c, 1, true);
}

void Dumper::attr(const xmlAttr *a, int depth) {
    indent(depth);
    std::fputs("ATTRIBUTE ", out_);
    qname(a->ns, a->name);
    std::fputc('\n', out_);
    // The value is a list of child nodes, so its parts are printed one level deeper, a line for
    // each. oneNode is enough here, as it doesn't descend into an entity reference.
    for (const xmlNode *c = a->children; c != nullptr; c = c->next) oneNode(c, depth + 1);
}

void Dumper::entityLine(const xmlEntity *ent, int depth) {
    indent(depth);
    std::fprintf(out_, "%s %s", entityTypeName(ent->etype),
                 ent->name != nullptr ? core::cc(ent->name) : "(null)");
    externalIds(ent->ExternalID, ent->SystemID);
    // For an unparsed entity the content field is printed as the notation name after NDATA,
    // unquoted; for the other kinds it is the replacement text.
    if (ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) {
        if (ent->content != nullptr) std::fprintf(out_, " NDATA %s", core::cc(ent->content));
    } else if (ent->content != nullptr) {
        std::fputs(" content ", out_);
        quoted(ent->content);
    }
    // The URI is shown just where it differs from the system identifier as written, so a line
    // without it means the two are equal or one of them is absent.
    if (ent->URI != nullptr && ent->SystemID != nullptr && sv(ent->URI) != sv(ent->SystemID)) {
        std::fputs(" URI ", out_);
        quoted(ent->URI);
    }
    std::fputc('\n', out_);
}

// Prints one declaration on one line. The type field tells which structure the node really is, so
// it has to be tested before each cast below.
void Dumper::declaration(const xmlNode *decl, int depth) {
    indent(depth);
    switch (decl->type) {
        case XML_ELEMENT_DECL: {
            auto *e = reinterpret_cast<const xmlElement *>(decl);
            std::fputs("ELEMDECL ", out_);
            if (e->prefix != nullptr) std::fprintf(out_, "%s:", core::cc(e->prefix));
            std::fputs(e->name != nullptr ? core::cc(e->name) : "(null)", out_);
            switch (e->etype) {
                case XML_ELEMENT_TYPE_EMPTY:
                    std::fputs(" EMPTY", out_);
                    break;
                case XML_ELEMENT_TYPE_ANY:
                    std::fputs(" ANY", out_);
                    break;
                case XML_ELEMENT_TYPE_MIXED:
                case XML_ELEMENT_TYPE_ELEMENT: {
                    std::fputs(e->etype == XML_ELEMENT_TYPE_MIXED ? " MIXED " : " CHILDREN ", out_);
                    char model[5000];
                    // Makes the buffer a valid empty string before it is handed over, so fputs has
                    // something terminated to print even if nothing gets written. The size passed
                    // with it bounds the text of a large content model.
                    model[0] = 0;
                    xmlSnprintfElementContent(model, sizeof(model), e->content, 1);
                    std::fputs(model, out_);
                    break;
                }
                default:
                    std::fputs(" UNDECLARED", out_);
                    break;
            }
            break;
        }
        case XML_ATTRIBUTE_DECL: {
            auto *a = reinterpret_cast<const xmlAttribute *>(decl);
            std::fprintf(out_, "ATTRDECL %s ", a->elem != nullptr ? core::cc(a->elem) : "(null)");
            if (a->prefix != nullptr) std::fprintf(out_, "%s:", core::cc(a->prefix));
            std::fprintf(out_, "%s %s", a->name != nullptr ? core::cc(a->name) : "(null)",
                         attrTypeName(a->atype));
            if (a->tree != nullptr) {
                std::fputs(" (", out_);
                // Joins the allowed values with '|', adding it just when another value follows: a,
                // b and c print as "(a|b|c)".
                for (const xmlEnumeration *en = a->tree; en != nullptr; en = en->next)
                    std::fprintf(out_, "%s%s", core::cc(en->name), en->next != nullptr ? "|" : "");
                std::fputc(')', out_);
            }
            switch (a->def) {
                case XML_ATTRIBUTE_REQUIRED:
                    std::fputs(" REQUIRED", out_);
                    break;
                case XML_ATTRIBUTE_IMPLIED:
                    std::fputs(" IMPLIED", out_);
                    break;
                case XML_ATTRIBUTE_FIXED:
                    std::fputs(" FIXED", out_);
                    break;
                // An attribute with a plain default, or with none, has no keyword; the default
                // value, if present, follows below.
                default:
                    break;
            }
            if (a->defaultValue != nullptr) {
                std::fputs(" default ", out_);
                quoted(a->defaultValue);
            }
            break;
        }
        case XML_ENTITY_DECL: {
            auto *ent = reinterpret_cast<const xmlEntity *>(decl);
            std::fputs("ENTITYDECL ", out_);
            std::fprintf(out_, "%s %s", entityTypeName(ent->etype),
                         ent->name != nullptr ? core::cc(ent->name) : "(null)");
            // From here the line follows the pattern of entityLine, but without the URI part.
            externalIds(ent->ExternalID, ent->SystemID);
            if (ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) {
                if (ent->content != nullptr)
                    std::fprintf(out_, " NDATA %s", core::cc(ent->content));
            } else if (ent->content != nullptr) {
                std::fputs(" content ", out_);
                quoted(ent->content);
            }
            break;
        }
        default:
            break;
    }
    std::fputc('\n', out_);
}

// The node's own lines: its header and, for elements, declarations and attributes.
void Dumper::oneNode(const xmlNode *n, int depth) {
    // These kinds indent themselves and end their own line, so they must return before the common
    // indent below; otherwise their lines would be indented twice.
    switch (n->type) {
        case XML_ELEMENT_DECL:
        case XML_ATTRIBUTE_DECL:
        case XML_ENTITY_DECL:
            declaration(n, depth);
            return;
        case XML_ATTRIBUTE_NODE:
            attr(reinterpret_cast<const xmlAttr *>(n), depth);
            return;
        default:
            break;
    }
    indent(depth);
    switch (n->type) {
        case XML_ELEMENT_NODE:
            std::fputs("ELEMENT ", out_);
            qname(n->ns, n->name);
            // The line number is left out when it is zero or negative.
            if (n->line > 0) std::fprintf(out_, " line %d", n->line);
            std::fputc('\n', out_);
            // Namespace declarations come before the attributes and at the same depth, one below
            // the element. A declaration without a prefix shows as "#default".
            for (const xmlNs *ns = n->nsDef; ns != nullptr; ns = ns->next) {
                indent(depth + 1);
                std::fprintf(out_, "NSDECL %s ",
                             ns->prefix != nullptr ? core::cc(ns->prefix) : "#default");
                quoted(ns->href);
                std::fputc('\n', out_);
            }
            // attr calls oneNode again for the parts of the value, so the two methods recurse into
            // each other, but not into the element's children; those are left to node.
            for (const xmlAttr *a = n->properties; a != nullptr; a = a->next) attr(a, depth + 1);
            return;
        case XML_TEXT_NODE:
            // Compares the characters of the name, not its address, so an equal name from
            // elsewhere is recognised too.
            std::fputs(n->name != nullptr && sv(n->name) == "textnoenc" ? "TEXT noenc " : "TEXT ",
                       out_);
            quoted(n->content);
            break;
        case XML_CDATA_SECTION_NODE:
            std::fputs("CDATA ", out_);
            quoted(n->content);
            break;
        case XML_ENTITY_REF_NODE: {
            std::fprintf(out_, "ENTITY_REF %s", n->name != nullptr ? core::cc(n->name) : "(null)");
            // The children pointer of an entity reference leads to the entity's declaration, not
            // to content of its own. The type is checked before the entity fields are trusted; a
            // null or other target prints as undeclared.
            auto *ent = reinterpret_cast<const xmlEntity *>(n->children);
            if (ent != nullptr && ent->type == XML_ENTITY_DECL)
                std::fprintf(out_, " -> %s", entityTypeName(ent->etype));
            else
                std::fputs(" -> undeclared", out_);
            break;
        }
        case XML_PI_NODE:
            std::fprintf(out_, "PI %s", n->name != nullptr ? core::cc(n->name) : "(null)");
            if (n->content != nullptr) {
                std::fputc(' ', out_);
                quoted(n->content);
            }
            break;
        case XML_COMMENT_NODE:
            std::fputs("COMMENT ", out_);
            quoted(n->content);
            break;
        case XML_DOCUMENT_FRAG_NODE:
            std::fputs("DOCUMENT_FRAGMENT", out_);
            break;
        case XML_DTD_NODE:
        case XML_DOCUMENT_TYPE_NODE: {
            auto *d = reinterpret_cast<const xmlDtd *>(n);
            std::fprintf(out_, "DTD %s", d->name != nullptr ? core::cc(d->name) : "(null)");
            externalIds(d->ExternalID, d->SystemID);
            break;
        }
        case XML_NAMESPACE_DECL: {
            auto *ns = reinterpret_cast<const xmlNs *>(n);
            std::fprintf(out_, "NAMESPACE %s ",
                         ns->prefix != nullptr ? core::cc(ns->prefix) : "#default");
            quoted(ns->href);
            break;
        }
        case XML_XINCLUDE_START:
            std::fputs("XINCLUDE_START", out_);
            break;
        case XML_XINCLUDE_END:
            std::fputs("XINCLUDE_END", out_);
            break;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            std::fputs("DOCUMENT", out_);
            break;
        default:
            // Types without a case still get a line with their number, so no node vanishes from
            // the dump.
            std::fprintf(out_, "NODE type %d", static_cast<int>(n->type));
            break;
    }
    std::fputc('\n', out_);
}

// Prints root at the given depth and, if asked, everything below it. A document is handed to
// document, which ignores depth and starts at the margin.
void Dumper::node(const xmlNode *root, int depth, bool withChildren) {
    if (root->type == XML_DOCUMENT_NODE || root->type == XML_HTML_DOCUMENT_NODE) {
        document(reinterpret_cast<const xmlDoc *>(root), withChildren);
        return;
    }
    oneNode(root, depth);
    // An entity reference's child is the declaration, which belongs to the DTD; following it would
    // leave this subtree. An attribute's value has already been printed by oneNode.
    if (!withChildren || root->type == XML_ENTITY_REF_NODE || root->type == XML_ATTRIBUTE_NODE)
        return;
    if (root->type == XML_DTD_NODE) {
        dtdDecls(reinterpret_cast<const xmlDtd *>(root), depth + 1);
        return;
    }
    // Walk the subtree without recursion; the walk climbs back through parent
    // pointers and stops at root.
    const xmlNode *cur = root->children;
    // d is the depth of cur and must change with each step down or up, or the indentation would
    // drift from the tree.
    int d = depth + 1;
    while (cur != nullptr) {
        if (cur->type == XML_DTD_NODE) {
            oneNode(cur, d);
            // A DTD's children are printed here in one go, so the walk doesn't step into them and
            // moves on to the next sibling.
            dtdDecls(reinterpret_cast<const xmlDtd *>(cur), d + 1);
        } else {
            oneNode(cur, d);
            if (cur->type != XML_ENTITY_REF_NODE && cur->children != nullptr &&
                cur->type != XML_ATTRIBUTE_NODE) {
                cur = cur->children;
                ++d;
                // Goes straight to the first child; falling through would start the climb and skip
                // it.
                continue;
            }
        }
        // Climbs until a node has a next sibling. With root at 0, children A and C, and B below A:
        // after B at d = 2 the climb reaches A at 1, whose sibling C comes next; after C it
        // reaches root and ends.
        while (cur != nullptr && cur->next == nullptr) {
            cur = cur->parent;
            --d;
            // The depth test is a second stop beside the root test: it ends the walk after as many
            // steps up as were taken down, even if a parent pointer doesn't lead to root.
            if (cur == root || d <= depth) {
                cur = nullptr;
                break;
            }
        }
        if (cur != nullptr) cur = cur->next;
    }
}

// Prints the DTD's direct children in document order. Comments and processing instructions go
// through oneNode, while an entity reference at this level is a parameter entity reference and
// gets its own PEREF line.
void Dumper::dtdDecls(const xmlDtd *dtd, int depth) {
    for (const xmlNode *c = dtd->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_DECL || c->type == XML_ATTRIBUTE_DECL ||
            c->type == XML_ENTITY_DECL)
            declaration(c, depth);
        else if (c->type == XML_ENTITY_REF_NODE) {
            indent(depth);
            std::fprintf(out_, "PEREF %s\n", c->name != nullptr ? core::cc(c->name) : "(null)");
        } else
            oneNode(c, depth);
    }
}

void Dumper::entityTable(void *table, const char *title) {
    auto *t = static_cast<xmlHashTablePtr>(table);
    // An absent or empty table prints nothing, not even its title.
    if (t == nullptr || xmlHashSize(t) <= 0) return;
    std::fprintf(out_, "%s\n", title);
    // xmlHashScan takes a plain function pointer, so the lambda can't capture this; the pointer
    // travels through ctx instead. ctx is a local, which works because the scan finishes before
    // this method returns.
    struct Ctx {
        Dumper *self;
    } ctx{this};
    xmlHashScan(
        t,
        [](void *payload, void *data, const xmlChar *) {
            auto *c = static_cast<Ctx *>(data);
            c->self->entityLine(static_cast<const xmlEntity *>(payload), 1);
        },
        &ctx);
}

// The heading is printed even if the document has no subset, so an empty result is still visible.
// Each subset has separate tables for general and parameter entities, since the two kinds have
// separate names.
void Dumper::entities(const xmlDoc *doc) {
    std::fputs("ENTITIES\n", out_);
    if (doc->intSubset != nullptr) {
        entityTable(doc->intSubset->entities, "internal subset: general entities");
        entityTable(doc->intSubset->pentities, "internal subset: parameter entities");
    }
    if (doc->extSubset != nullptr) {
        entityTable(doc->extSubset->entities, "external subset: general entities");
        entityTable(doc->extSubset->pentities, "external subset: parameter entities");
    }
}

}  // namespace

}  // namespace tessel::debug

using tessel::debug::Dumper;

extern "C" {

void xmlDebugDumpDocument(FILE *output, xmlDocPtr doc) {
    Dumper d(output);
    // document reads doc without a check, so null must stop here. This function reports it in the
    // output, while xmlDebugDumpDocumentHead returns without a word.
    if (doc == nullptr) {
        std::fputs("DOCUMENT == NULL !\n", output != nullptr ? output : stdout);
        return;
    }
    d.document(doc, true);
}

void xmlDebugDumpDocumentHead(FILE *output, xmlDocPtr doc) {
    if (doc == nullptr) return;
    Dumper(output).document(doc, false);
}

void xmlDebugDumpNode(FILE *output, xmlNodePtr node, int depth) {
    if (node == nullptr) return;
    // A negative depth is raised to 0, so the lines below the node are indented relative to the
    // margin.
    if (depth < 0) depth = 0;
    Dumper(output).node(node, depth, true);
}

// Dumps the given node and the siblings after it, each with its subtree; earlier siblings are not
// visited. A null node prints nothing.
void xmlDebugDumpNodeList(FILE *output, xmlNodePtr node, int depth) {
    if (depth < 0) depth = 0;
    Dumper d(output);
    for (; node != nullptr; node = node->next) d.node(node, depth, true);
}

void xmlDebugDumpOneNode(FILE *output, xmlNodePtr node, int depth) {
    if (node == nullptr) return;
    if (depth < 0) depth = 0;
    // Without children, an element still shows its namespace declarations and attributes, because
    // oneNode prints these as part of the node.
    Dumper(output).node(node, depth, false);
}

void xmlDebugDumpAttr(FILE *output, xmlAttrPtr attr, int depth) {
    if (attr == nullptr) return;
    if (depth < 0) depth = 0;
    Dumper(output).attr(attr, depth);
}

// Starts at the given attribute and follows next, so passing an element's first attribute lists
// them all.
void xmlDebugDumpAttrList(FILE *output, xmlAttrPtr attr, int depth) {
    if (depth < 0) depth = 0;
    Dumper d(output);
    for (; attr != nullptr; attr = attr->next) d.attr(attr, depth);
}

void xmlDebugDumpDTD(FILE *output, xmlDtdPtr dtd) {
    if (dtd == nullptr) return;
    // Going through node prints the DTD's own line at the margin and its declarations one level
    // in.
    Dumper(output).node(reinterpret_cast<xmlNodePtr>(dtd), 0, true);
}

void xmlDebugDumpEntities(FILE *output, xmlDocPtr doc) {
    if (doc == nullptr) return;
    Dumper(output).entities(doc);
}

// Null is allowed and prints "(NULL)". No newline is added, so the caller ends the line.
void xmlDebugDumpString(FILE *output, const xmlChar *str) {
    Dumper(output).shortString(str);
}

}  // extern "C"
