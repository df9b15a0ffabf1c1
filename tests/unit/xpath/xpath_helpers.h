// Shared fixtures of the XPath tests: a parsed document and results turned into strings.
#ifndef TESSEL_TEST_XPATH_HELPERS_H
#define TESSEL_TEST_XPATH_HELPERS_H

#include <tessel/parser.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>

#include <memory>
#include <string>

namespace xpathtest {

struct DocFree {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
struct CtxtFree {
    void operator()(xmlXPathContext *c) const { xmlXPathFreeContext(c); }
};
using Ctxt = std::unique_ptr<xmlXPathContext, CtxtFree>;
struct ObjFree {
    void operator()(xmlXPathObject *o) const { xmlXPathFreeObject(o); }
};
using Obj = std::unique_ptr<xmlXPathObject, ObjFree>;

inline const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

inline Doc parse(const std::string &text) {
    return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "test.xml", nullptr,
                             XML_PARSE_DTDATTR | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// A document with an ID attribute type, namespaces, languages, comments,
// processing instructions, CDATA and mixed content.
inline const std::string &sampleText() {
    static const std::string text =
        "<?xml version='1.0'?>\n"
        "<!DOCTYPE doc [<!ATTLIST item id ID #IMPLIED>]>\n"
        "<!--head-->\n"
        "<doc xmlns:a='urn:a' xml:lang='en-GB'>"
        "<item id='i1' n='1'>one</item>"
        "<item id='i2' n='2' a:k='v'>two<!--c--><?p t?></item>"
        "<a:item id='i3' n='x'>three</a:item>"
        "<group xml:lang='fr' xmlns='urn:d'><sub>  lots \t of\n space  </sub>"
        "<sub><![CDATA[<raw>]]></sub></group>"
        "<num>3.5</num><num>-2</num><num>10</num>"
        "</doc>";
    return text;
}

// The result as a string: node sets as "name,name,..." (text nodes as
// their text, attributes as @name=value), other types through the string
// cast; "<null>" when evaluation failed.
std::string show(xmlXPathObjectPtr r);

}  // namespace xpathtest

#endif
