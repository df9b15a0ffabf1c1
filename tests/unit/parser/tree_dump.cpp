// A compact text form of a built tree, so tests can compare whole trees with expected strings.
#include <string>

#include <tessel/tree.h>

namespace treetest {

namespace {

// Turns a null pointer into an empty string, so optional fields can be joined with + without
// building a std::string from null, which is undefined.
std::string str(const xmlChar *s) {
    return s != nullptr ? reinterpret_cast<const char *>(s) : "";
}

// Newlines are escaped so that a node stays on one line of the dump, and quotes so that they
// differ from the closing one. Null and empty content both give a bare pair of quotes.
std::string quoted(const xmlChar *s) {
    std::string out = "\"";
    for (const xmlChar *p = s; p != nullptr && *p != 0; p++) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == '"')
            out += "\\\"";
        else
            out += static_cast<char>(*p);
    }
    return out + "\"";
}

// The URI goes in braces after the name: prefix p, name a and URI urn:p give p:a{urn:p}. A default
// namespace has no prefix and gives a{urn:d}, while a name without a namespace has no braces at
// all.
std::string nsName(const xmlNs *ns, const xmlChar *name) {
    std::string out;
    if (ns != nullptr && ns->prefix != nullptr) out += str(ns->prefix) + ":";
    out += str(name);
    if (ns != nullptr) out += "{" + str(ns->href) + "}";
    return out;
}

// An attribute value as its children: text quoted, references as &name;.
std::string valueOf(const xmlNode *list) {
    // Pieces are joined without a separator, so a split value stays visible: text t followed by a
    // reference to e gives "t"&e;. No children gives nothing, which differs from one empty text
    // node, shown as "".
    std::string out;
    for (const xmlNode *n = list; n != nullptr; n = n->next) {
        if (n->type == XML_TEXT_NODE)
            out += quoted(n->content);
        else if (n->type == XML_ENTITY_REF_NODE)
            out += "&" + str(n->name) + ";";
        else
            out += "?";
    }
    return out;
}

void dumpNode(const xmlNode *n, int depth, std::string &out) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    switch (n->type) {
        case XML_ELEMENT_NODE:
            out += "E " + nsName(n->ns, n->name);
            // These are the declarations made on this element, in list order; the namespace the
            // element itself uses is already in its name.
            for (const xmlNs *d = n->nsDef; d != nullptr; d = d->next) {
                out += " xmlns";
                if (d->prefix != nullptr) out += ":" + str(d->prefix);
                out += "=" + str(d->href);
            }
            for (const xmlAttr *a = n->properties; a != nullptr; a = a->next)
                out += " @" + nsName(a->ns, a->name) + "=" + valueOf(a->children);
            break;
        case XML_TEXT_NODE:
            out += "T " + quoted(n->content);
            break;
        case XML_CDATA_SECTION_NODE:
            out += "C " + quoted(n->content);
            break;
        case XML_COMMENT_NODE:
            out += "! " + quoted(n->content);
            break;
        case XML_PI_NODE:
            out += "? " + str(n->name) + " " + quoted(n->content);
            break;
        case XML_ENTITY_REF_NODE:
            out += "&" + str(n->name) + ";";
            break;
        case XML_DTD_NODE:
            out += "DTD " + str(n->name);
            break;
        case XML_ENTITY_DECL:
            out += "ENTITY " + str(n->name);
            break;
        case XML_ELEMENT_DECL:
            out += "ELEMENT " + str(n->name);
            break;
        case XML_ATTRIBUTE_DECL:
            out += "ATTLIST " + str(n->name);
            break;
        // The number keeps an unlisted node type visible, so a comparison fails instead of passing
        // over it.
        default:
            out += "type" + std::to_string(static_cast<int>(n->type));
            break;
    }
    out += "\n";
    // Entity references share their entity's children: not part of this tree.
    if (n->type == XML_ENTITY_REF_NODE || n->type == XML_ENTITY_DECL) return;
    // A DTD node is walked like an element, so its declarations appear one level below it.
    for (const xmlNode *c = n->children; c != nullptr; c = c->next) dumpNode(c, depth + 1, out);
}

}  // namespace

// Top-level siblings, such as a DTD and the root element, all start at depth 0. A null document
// gives "(null)", an empty one an empty string.
std::string dumpTree(const xmlDoc *doc) {
    std::string out;
    if (doc == nullptr) return "(null)\n";
    for (const xmlNode *c = doc->children; c != nullptr; c = c->next) dumpNode(c, 0, out);
    return out;
}

std::string dumpList(const xmlNode *first) {
    std::string out;
    for (const xmlNode *c = first; c != nullptr; c = c->next) dumpNode(c, 0, out);
    return out;
}

}  // namespace treetest
