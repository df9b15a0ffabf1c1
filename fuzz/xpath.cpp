// Fuzz target: XPath compilation and evaluation, and XPointer, over a document from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>
#include <tessel/xpointer.h>

#include "fuzz_common.h"

namespace {

// Splits the input into an XPath expression and a document, then evaluates the expression in one
// call, in compiled form and as an XPointer. The first two share a context and must agree on a
// printed form of their results; the one-call and XPointer node-sets are also checked for order. A
// mismatch ends in abort, which the fuzzer sees as a crash. The document below is used when the
// input carries none.
const char kDefaultDoc[] =
    "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]>"
    "<r xmlns:p='urn:p' xml:lang='en'><e id='a' n='1'>one<?pi x?></e>"
    "<p:e id='b'>2<!--c--><![CDATA[<x>]]></p:e><f xmlns='urn:f'><g> 3 </g></f></r>";

// The result in a comparable form: type and string value, node count.
std::string describe(xmlXPathObjectPtr r) {
    if (r == nullptr) return "null";
    std::string out = std::to_string(static_cast<int>(r->type)) + ":";
    // The string value of a node-set is that of its first node, so the count is what tells one
    // node from three that start with the same node.
    if (r->type == XPATH_NODESET)
        out += std::to_string(xmlXPathNodeSetGetLength(r->nodesetval)) + ":";
    xmlChar *s = xmlXPathCastToString(r);
    if (s != nullptr) out += reinterpret_cast<const char *>(s);
    xmlFree(s);
    return out;
}

// Node-sets come back in document order without duplicates.
void checkOrder(xmlXPathObjectPtr r) {
    if (r == nullptr || r->type != XPATH_NODESET || r->nodesetval == nullptr) return;
    // Comparing neighbours is enough because document order is transitive; a set of zero or one
    // node passes without a comparison.
    for (int i = 1; i < r->nodesetval->nodeNr; i++) {
        xmlNodePtr a = r->nodesetval->nodeTab[i - 1], b = r->nodesetval->nodeTab[i];
        if (a->type == XML_NAMESPACE_DECL && b->type == XML_NAMESPACE_DECL) continue;
        if (xmlXPathCmpNodes(a, b) != 1) std::abort();
    }
}

}  // namespace

// The input is an expression, a newline, and optionally the document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzxml::setUp();
    const uint8_t *nl = static_cast<const uint8_t *>(std::memchr(data, '\n', size));
    size_t exprLen = nl != nullptr ? static_cast<size_t>(nl - data) : size;
    if (exprLen > 4096) return 0;
    std::string expr(reinterpret_cast<const char *>(data), exprLen);
    // The expression is handed on through c_str(), where an embedded NUL would cut it short.
    if (std::memchr(expr.data(), 0, expr.size()) != nullptr) return 0;
    const char *doc = kDefaultDoc;
    size_t docLen = sizeof kDefaultDoc - 1;
    // An input of "a" and a newline has size 2 and exprLen 1, which leaves 0 bytes, so the default
    // document stays in use.
    if (nl != nullptr && size - exprLen - 1 > 0) {
        doc = reinterpret_cast<const char *>(nl + 1);
        docLen = size - exprLen - 1;
    }
    xmlDocPtr d = xmlReadMemory(
        doc, static_cast<int>(docLen), "fuzz.xml", nullptr,
        XML_PARSE_DTDATTR | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (d == nullptr) return 0;
    xmlXPathContextPtr ctxt = xmlXPathNewContext(d);
    if (ctxt != nullptr) {
        xmlXPathRegisterNs(ctxt, BAD_CAST "p", BAD_CAST "urn:p");
        xmlXPathRegisterVariable(ctxt, BAD_CAST "v", xmlXPathNewFloat(2));
        xmlXPathObjectPtr direct = xmlXPathEval(BAD_CAST expr.c_str(), ctxt);
        checkOrder(direct);
        // A compiled expression gives the same answer as the one-call form.
        xmlXPathCompExprPtr comp = xmlXPathCompile(BAD_CAST expr.c_str());
        // What does not compile cannot evaluate either.
        if (comp == nullptr && direct != nullptr) std::abort();
        if (comp != nullptr) {
            xmlXPathObjectPtr again = xmlXPathCompiledEval(comp, ctxt);
            // A null result prints as "null", so one form failing while the other succeeds is a
            // mismatch too.
            if (describe(again) != describe(direct)) std::abort();
            xmlXPathObjectPtr copy = xmlXPathObjectCopy(again);
            if (again != nullptr && copy != nullptr && describe(copy) != describe(again))
                std::abort();
            xmlXPathFreeObject(copy);
            xmlXPathFreeObject(again);
            xmlXPathFreeCompExpr(comp);
        }
        xmlXPathFreeObject(direct);
        xmlXPathFreeContext(ctxt);
    }
    // The prefix p and the variable v were registered on the other context, not on this one.
    xmlXPathContextPtr pctxt = xmlXPtrNewContext(d, xmlDocGetRootElement(d), nullptr);
    if (pctxt != nullptr) {
        xmlXPathObjectPtr p = xmlXPtrEval(BAD_CAST expr.c_str(), pctxt);
        checkOrder(p);
        xmlXPathFreeObject(p);
        xmlXPathFreeContext(pctxt);
    }
    // Node-sets point into the document, so it is freed after the results and contexts.
    xmlFreeDoc(d);
    return 0;
}
