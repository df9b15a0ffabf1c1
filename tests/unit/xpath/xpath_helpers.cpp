// Shared fixtures of the XPath tests: results shown as short strings.
#include "xpath_helpers.h"

namespace xpathtest {

namespace {

// Builds the label that show() joins into a node set's string; types without a case become "?".
std::string nodeLabel(xmlNodePtr n) {
    auto s = [](const xmlChar *p) {
        // A null pointer becomes an empty string, since std::string must not be built from null.
        return std::string(p ? reinterpret_cast<const char *>(p) : "");
    };
    switch (n->type) {
        case XML_ELEMENT_NODE:
            // Needs both a namespace and a prefix: p:v keeps its prefix, while an element in a
            // default namespace shows its bare name.
            if (n->ns != nullptr && n->ns->prefix != nullptr)
                return s(n->ns->prefix) + ":" + s(n->name);
            return s(n->name);
        case XML_ATTRIBUTE_NODE: {
            // The content comes back as an allocated string, so it is copied into the label before
            // being freed.
            xmlChar *v = xmlNodeGetContent(n);
            std::string out = "@" + s(n->name) + "=" + s(v);
            xmlFree(v);
            return out;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            return "text:" + s(n->content);
        case XML_COMMENT_NODE:
            return "comment:" + s(n->content);
        case XML_PI_NODE:
            return "pi:" + s(n->name);
        case XML_NAMESPACE_DECL:
            // The entry is really an xmlNs behind a node pointer, so it is cast back before its
            // prefix is read.
            return "ns:" + s(reinterpret_cast<xmlNsPtr>(n)->prefix);
        case XML_DOCUMENT_NODE:
            return "/";
        default:
            return "?";
    }
}

}  // namespace

std::string show(xmlXPathObjectPtr r) {
    if (r == nullptr) return "<null>";
    if (r->type == XPATH_NODESET) {
        std::string out;
        // A null nodesetval skips the loop and gives "{}", just as an empty set does.
        for (int i = 0; r->nodesetval != nullptr && i < r->nodesetval->nodeNr; i++) {
            if (i > 0) out += ",";
            out += nodeLabel(r->nodesetval->nodeTab[i]);
        }
        return "{" + out + "}";
    }
    xmlChar *v = xmlXPathCastToString(r);
    std::string out = reinterpret_cast<const char *>(v);
    xmlFree(v);
    // The prefix keeps types apart whose cast text is equal: the number 1 gives "n:1", the string
    // '1' gives "s:1".
    switch (r->type) {
        case XPATH_BOOLEAN:
            return "b:" + out;
        case XPATH_NUMBER:
            return "n:" + out;
        case XPATH_STRING:
            return "s:" + out;
        default:
            return "?:" + out;
    }
}

}  // namespace xpathtest
