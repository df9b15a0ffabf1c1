// Allocation fault cases of XPath compilation and evaluation, XPointer and canonical XML of
// node-sets.
#include <gtest/gtest.h>
#include <tessel/c14n.h>
#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>
#include <tessel/xpointer.h>

#include <cctype>
#include <string>

#include "fault.h"
#include "fixtures.h"

namespace {

// Evaluates XPath queries, a compiled expression, pointers and a canonicalised node-set over one
// small document while allocations are refused. Two kinds of failure are kept apart: a missing
// result makes the case return false, which is normal during the sweep, while a wrong value trips
// an EXPECT and fails the test. Result objects are freed by the code that asked for them, except
// variables, which pass to the context. Contexts refer to the document, so each case frees the
// context first.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// The expected numbers below depend on this text: six elements, p in scope on them all, and a
// default namespace on g and h. The DTD makes id an ID, which id() and the pointers rely on.
const char kDoc[] =
    "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]>"
    "<r xmlns:p='urn:p' xml:lang='en'><e id='a' n='1'>one</e><e id='b' n='2'>two<!--c--></e>"
    "<p:f>3.5</p:f><g xmlns='urn:g'><h>  x  y </h></g></r>";

xmlDocPtr parse() {
    return xmlReadMemory(kDoc, static_cast<int>(sizeof kDoc - 1), "xpath.xml", nullptr,
                         XML_PARSE_DTDATTR | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

// The string form of a result, or nothing when there is none.
bool cast(xmlXPathObjectPtr r, std::string *out) {
    if (r == nullptr) return false;
    xmlChar *s = nullptr;
    if (r->type == XPATH_NODESET) {
        // A node-set is written as its size, a colon and the string of its first node in document
        // order: id('b a')/@id gives "2:a", not "2:b".
        std::string all = std::to_string(xmlXPathNodeSetGetLength(r->nodesetval)) + ":";
        s = xmlXPathCastToString(r);
        if (s != nullptr) all += reinterpret_cast<const char *>(s);
        xmlFree(s);
        xmlXPathFreeObject(r);
        *out = all;
        return s != nullptr;
    }
    s = xmlXPathCastToString(r);
    // r is used up here as in the branch above, so a caller must not touch it after the call,
    // whatever the outcome.
    xmlXPathFreeObject(r);
    if (s == nullptr) return false;
    *out = reinterpret_cast<const char *>(s);
    xmlFree(s);
    return true;
}

struct Query {
    const char *expr;
    const char *want;
};

// Needs the prefixes p and q and the variables v and s on the context. Of the 14 namespace nodes,
// r, both e's and p:f have two each (xml and p), and g and h have three. The last query is 3.5 * 2
// + 2 = 9.
const Query kQueries[] = {
    {"count(//e[@n > 1] | //p:f)", "2"},
    {"//e[last()]/preceding::node()", "2:one"},
    {"string(//namespace::p[1])", "urn:p"},
    {"count(//namespace::*)", "14"},
    {"id('b a')/@id", "2:a"},
    {"concat(normalize-space(//q:h), '|', translate('abc', 'b', 'B'), '|', substring('12345', 2, "
     "3))",
     "x y|aBc|234"},
    {"sum(//@n) div 3", "1"},
    {"string(1 div 3)", "0.3333333333333333"},
    {"//e[lang('en')][. = 'two']/comment()", "1:c"},
    {"name(//*[local-name() = 'f'])", "p:f"},
    {"$v * 2 + count($s)", "9"},
};

// Every result that comes back must be right; the run succeeds when all do.
bool runQueries(xmlXPathContextPtr ctxt) {
    bool all = true;
    for (const Query &q : kQueries) {
        std::string got;
        if (!cast(xmlXPathEval(X(q.expr), ctxt), &got)) {
            all = false;
            // The remaining queries still run, so the context is also tried out after a failure
            // inside it.
            continue;
        }
        EXPECT_EQ(got, q.want) << q.expr;
    }
    return all;
}

// Silences structured errors for as long as it lives; the destructor puts the default back even
// when the test body is left early.
struct Quiet {
    Quiet() {
        xmlSetStructuredErrorFunc(nullptr, [](void *, xmlErrorPtr) {});
    }
    ~Quiet() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

const tessel::test::FaultCase kXPathCases[] = {
    {"evaluation of every kind of expression",
     [] {
         xmlDocPtr doc = parse();
         if (doc == nullptr) return false;
         xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
         // A null value would remove the variable: each value is checked
         // first, and the context takes it (or frees it) at once.
         xmlXPathObjectPtr set = ctxt != nullptr ? xmlXPathEval(X("//e"), ctxt) : nullptr;
         // q stands for urn:g, which the document declares without a prefix: in XPath 1.0 a plain
         // h matches only elements in no namespace, so //q:h needs the binding.
         bool ok = set != nullptr && xmlXPathRegisterVariable(ctxt, X("s"), set) == 0 &&
                   xmlXPathRegisterNs(ctxt, X("p"), X("urn:p")) == 0 &&
                   xmlXPathRegisterNs(ctxt, X("q"), X("urn:g")) == 0;
         xmlXPathObjectPtr number = ok ? xmlXPathNewFloat(3.5) : nullptr;
         ok = number != nullptr && xmlXPathRegisterVariable(ctxt, X("v"), number) == 0;
         if (ok) ok = runQueries(ctxt);
         xmlXPathFreeContext(ctxt);
         xmlFreeDoc(doc);
         return ok;
     }},
    {"compiled expression evaluated from several nodes",
     [] {
         xmlDocPtr doc = parse();
         if (doc == nullptr) return false;
         xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
         xmlXPathCompExprPtr comp =
             xmlXPathCompile(X("count(ancestor-or-self::node()/namespace::*)"));
         bool ok = ctxt != nullptr && comp != nullptr;
         xmlXPathObjectPtr nodes = ok ? xmlXPathEval(X("//*"), ctxt) : nullptr;
         ok = ok && nodes != nullptr;
         double total = 0;
         for (int i = 0; ok && i < nodes->nodesetval->nodeNr; i++) {
             // The compiled expression starts from the context node, so moving that node is what
             // makes each evaluation differ.
             ctxt->node = nodes->nodesetval->nodeTab[i];
             xmlXPathObjectPtr r = xmlXPathCompiledEval(comp, ctxt);
             if (r == nullptr) {
                 ok = false;
                 break;
             }
             // count() yields a number, so the result is in floatval.
             total += r->floatval;
             xmlXPathFreeObject(r);
         }
         if (ok) {
             // Each element counts its own namespace nodes and its ancestors': r 2, both e's and
             // p:f 2 + 2 = 4 each, g 2 + 3 = 5, h 2 + 3 + 3 = 8, so 2 + 12 + 5 + 8 = 27. A partial
             // total from a run cut short is not compared.
             EXPECT_EQ(total, 27);
         }
         xmlXPathFreeObject(nodes);
         xmlXPathFreeCompExpr(comp);
         xmlXPathFreeContext(ctxt);
         xmlFreeDoc(doc);
         return ok;
     }},
    {"copies and casts of node-sets with namespace nodes",
     [] {
         xmlDocPtr doc = parse();
         if (doc == nullptr) return false;
         xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
         xmlXPathObjectPtr r =
             ctxt != nullptr ? xmlXPathEval(X("//e/namespace::*"), ctxt) : nullptr;
         xmlXPathObjectPtr copy = xmlXPathObjectCopy(r);
         // Two e elements with the namespace nodes xml and p each make 4.
         bool ok = copy != nullptr && xmlXPathNodeSetGetLength(copy->nodesetval) == 4;
         xmlChar *s = ok ? xmlXPathCastToString(copy) : nullptr;
         ok = ok && s != nullptr;
         if (ok) {
             EXPECT_STREQ(reinterpret_cast<char *>(s), "urn:p");
         }
         xmlFree(s);
         xmlXPathFreeObject(copy);
         xmlXPathFreeObject(r);
         xmlXPathFreeContext(ctxt);
         xmlFreeDoc(doc);
         return ok;
     }},
    {"pointers of every scheme",
     [] {
         xmlDocPtr doc = parse();
         if (doc == nullptr) return false;
         xmlXPathContextPtr ctxt = xmlXPtrNewContext(doc, nullptr, nullptr);
         // Each one picks a single node: "b" is a bare ID, /1/2 is the second child element of the
         // root element, z is bound for the part that follows it, and the unknown scheme is passed
         // over in favour of the xpointer part after it.
         const char *pointers[] = {"b", "element(/1/2)", "xmlns(z=urn:p)xpointer(//z:f)",
                                   "nope(1)xpointer(id('a'))"};
         bool ok = ctxt != nullptr;
         for (const char *p : pointers) {
             if (!ok) break;
             xmlXPathObjectPtr r = xmlXPtrEval(X(p), ctxt);
             if (r == nullptr) {
                 ok = false;
                 break;
             }
             EXPECT_EQ(xmlXPathNodeSetGetLength(r->nodesetval), 1) << p;
             xmlXPathFreeObject(r);
         }
         xmlXPathFreeContext(ctxt);
         xmlFreeDoc(doc);
         return ok;
     }},
    {"canonical XML of a node-set",
     [] {
         xmlDocPtr doc = parse();
         if (doc == nullptr) return false;
         xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
         xmlXPathObjectPtr r =
             ctxt != nullptr
                 ? xmlXPathEval(X("(//. | //@* | //namespace::*)[ancestor-or-self::e]"), ctxt)
                 : nullptr;
         xmlChar *out = nullptr;
         int n = r != nullptr
                     ? xmlC14NDocDumpMemory(doc, r->nodesetval, XML_C14N_1_0, nullptr, 0, &out)
                     : -1;
         bool ok = n > 0;
         if (ok) {
             // r is outside the node-set, so each e has to declare p itself and take over xml:lang
             // from r, as Canonical XML 1.0 lays down. The comment after "two" is gone because
             // comments were not asked for.
             EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<std::size_t>(n)),
                       "<e xmlns:p=\"urn:p\" id=\"a\" n=\"1\" xml:lang=\"en\">one</e>"
                       "<e xmlns:p=\"urn:p\" id=\"b\" n=\"2\" xml:lang=\"en\">two</e>");
         }
         xmlFree(out);
         // The node-set belongs to r, so r has to outlive the canonicalisation above.
         xmlXPathFreeObject(r);
         xmlXPathFreeContext(ctxt);
         xmlFreeDoc(doc);
         return ok;
     }},
};

class XPathFaults : public ::testing::TestWithParam<tessel::test::FaultCase> {};

TEST_P(XPathFaults, FailCleanlyAtEveryAllocation) {
    // Stays in force for the whole sweep, so the errors raised by refused allocations are not
    // printed.
    Quiet quiet;
    tessel::test::sweepAllocationFaults(GetParam());
}

INSTANTIATE_TEST_SUITE_P(XPath, XPathFaults, ::testing::ValuesIn(kXPathCases),
                         tessel::test::NameOfCase{});

}  // namespace
