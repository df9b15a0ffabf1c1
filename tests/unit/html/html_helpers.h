// Helpers of the HTML unit tests: parsing a string and an outline of the tree.
#ifndef TESSEL_TESTS_UNIT_HTML_HELPERS_H
#define TESSEL_TESTS_UNIT_HTML_HELPERS_H

#include <tessel/HTMLparser.h>

#include <string>

namespace htmltest {

inline xmlDocPtr parse(const std::string &s, int options = HTML_PARSE_NOERROR | HTML_PARSE_NODEFDTD,
                       const char *encoding = nullptr) {
    return htmlReadMemory(s.data(), static_cast<int>(s.size()), "test.html", encoding, options);
}

// One line per node: elements as <name> (with svg/math before a foreign
// name), attributes sorted as name="value", text as "text", comments as
// <!-- -->; children indented by two spaces.
inline void outlineNode(std::string &out, xmlNodePtr n, int depth) {
    for (; n != nullptr; n = n->next) {
        std::string ind(static_cast<size_t>(depth) * 2, ' ');
        const char *name = reinterpret_cast<const char *>(n->name);
        if (n->type == XML_ELEMENT_NODE) {
            std::string ns;
            if (n->ns != nullptr)
                ns = xmlStrEqual(n->ns->href, BAD_CAST "http://www.w3.org/2000/svg") ? "svg "
                                                                                     : "math ";
            out += ind + "<" + ns + name + ">\n";
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                std::string v;
                for (xmlNodePtr c = a->children; c != nullptr; c = c->next)
                    v += reinterpret_cast<const char *>(c->content);
                out += ind + "  " + reinterpret_cast<const char *>(a->name) + "=\"" + v + "\"\n";
            }
            outlineNode(out, n->children, depth + 1);
        } else if (n->type == XML_TEXT_NODE) {
            out += ind + "\"" + reinterpret_cast<const char *>(n->content) + "\"\n";
        } else if (n->type == XML_COMMENT_NODE) {
            out += ind + "<!-- " + reinterpret_cast<const char *>(n->content) + " -->\n";
        } else if (n->type == XML_DTD_NODE) {
            out += ind + "<!DOCTYPE " + name + ">\n";
        }
    }
}

inline std::string outline(xmlDocPtr doc) {
    std::string out;
    if (doc != nullptr) outlineNode(out, doc->children, 0);
    return out;
}

// The outline of body's children only.
inline std::string bodyOutline(xmlDocPtr doc) {
    std::string out;
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    for (xmlNodePtr c = root ? root->children : nullptr; c != nullptr; c = c->next)
        if (xmlStrEqual(c->name, BAD_CAST "body")) outlineNode(out, c->children, 0);
    return out;
}

}  // namespace htmltest

#endif
