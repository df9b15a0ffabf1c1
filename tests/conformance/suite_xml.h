// Small readers for the suites' own index documents (read with the library,
// for the suites whose index is plain XML): element names, text and attributes.
#ifndef TESSEL_TEST_CONFORMANCE_SUITE_XML_H
#define TESSEL_TEST_CONFORMANCE_SUITE_XML_H

#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <string>

namespace suite {

// True when n is an element with the local name name.
inline bool named(const xmlNode *n, const char *name) {
    return n != nullptr && n->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

// The text content of n ("" when none).
inline std::string content(const xmlNode *n) {
    xmlChar *c = xmlNodeGetContent(n);
    std::string s = c == nullptr ? "" : reinterpret_cast<const char *>(c);
    xmlFree(c);
    return s;
}

// The attribute name of n ("" when absent).
inline std::string attr(const xmlNode *n, const char *name) {
    xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
    std::string s = v == nullptr ? "" : reinterpret_cast<const char *>(v);
    xmlFree(v);
    return s;
}

}  // namespace suite

#endif
