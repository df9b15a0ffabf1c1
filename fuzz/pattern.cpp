// Fuzz target: the pattern compiler on the input's first line, then both matchers over the rest as
// a document; they must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tessel/parser.h>
#include <tessel/pattern.h>
#include <tessel/tree.h>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    if (size > 1 << 16) return 0;
    const char *text = reinterpret_cast<const char *>(data);
    // Without a newline the whole input is the pattern and the document is empty.
    const char *nl = static_cast<const char *>(std::memchr(text, '\n', size));
    size_t plen = nl ? static_cast<size_t>(nl - text) : size;
    // The copy supplies the terminating NUL that the raw input lacks.
    std::string pat(text, plen);
    // Pairs of namespace URI and prefix, closed by nulls: p:a in a pattern means a in urn:p.
    const xmlChar *bindings[] = {BAD_CAST "urn:p", BAD_CAST "p", BAD_CAST "urn:q",
                                 BAD_CAST "q",     nullptr,      nullptr};
    xmlPatternPtr p = xmlPatterncompile(BAD_CAST pat.c_str(), nullptr, 0, bindings);
    if (p == nullptr) return 0;
    const char *doctext = nl ? nl + 1 : "";
    // Leaves out the pattern and its newline: "a\n<a/>" has size 6 and plen 1, so dlen is 4.
    int dlen = static_cast<int>(size - plen - (nl ? 1 : 0));
    xmlDocPtr doc = xmlReadMemory(doctext, dlen, "fuzz.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc != nullptr) {
        xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
        // The push without a name enters the document itself, before any element.
        if (s != nullptr && xmlStreamPush(s, nullptr, nullptr) >= 0) {
            // Document order with an explicit walk, pushing and popping.
            xmlNodePtr n = xmlDocGetRootElement(doc);
            long count = 0;
            // The cap bounds the elements visited, as each one costs two matches plus two per
            // attribute.
            while (n != nullptr && count++ < 100000) {
                int tree = xmlPatternMatch(p, n);
                int stream = xmlStreamPush(s, n->name, n->ns ? n->ns->href : nullptr);
                // A negative result is an error, not an answer, so only two real answers are
                // compared.
                if (tree >= 0 && stream >= 0 && tree != stream) std::abort();
                // Attributes are tried while their element is still the current level of the
                // stream.
                for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                    int ta = xmlPatternMatch(p, reinterpret_cast<xmlNodePtr>(a));
                    int sa = xmlStreamPushAttr(s, a->name, a->ns ? a->ns->href : nullptr);
                    if (ta >= 0 && sa >= 0 && ta != sa) std::abort();
                }
                xmlNodePtr child = n->children;
                while (child != nullptr && child->type != XML_ELEMENT_NODE) child = child->next;
                // Going down pops nothing: an element stays pushed until its whole subtree is
                // done.
                if (child != nullptr) {
                    n = child;
                    continue;
                }
                // Leaves finished elements, one pop each, until one has a following sibling. For
                // <a><b/><c/></a> the order is push a, push b, pop b, push c, pop c, pop a.
                for (;;) {
                    xmlStreamPop(s);
                    xmlNodePtr next = n->next;
                    while (next != nullptr && next->type != XML_ELEMENT_NODE) next = next->next;
                    if (next != nullptr) {
                        n = next;
                        break;
                    }
                    n = n->parent;
                    // Above the root is the document node, which is no element, so the walk ends.
                    if (n == nullptr || n->type != XML_ELEMENT_NODE) {
                        n = nullptr;
                        break;
                    }
                }
            }
        }
        xmlFreeStreamCtxt(s);
        xmlFreeDoc(doc);
    }
    // Freed after the stream context that was made from it.
    xmlFreePattern(p);
    return 0;
}
