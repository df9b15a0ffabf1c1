// XPath 1.0 against the jaxen test documents: node counts, string values and refused expressions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>

#include "fixtures.h"
#include "suite_xml.h"
#include "xmlts.h"
#include "xmlts_results.h"

namespace {

using suite::attr;
using suite::named;

// Walks the jaxen index and evaluates its expressions against the documents it names, recording
// one Outcome per check. For each document element the Runner parses the target, evaluates every
// context expression from the document node, then runs the tests and valueOf checks once per
// selected node. A single XPath context serves a whole document, so bind must reset its namespaces
// and variables before each evaluation. Documents opened from inside an expression are parked in a
// shared Loaded object, which has to be in place before the run starts.
const char *const kVarNs = "https://github.com/jaxen-xpath/jaxen/test-harness/var";

bool hasAttr(xmlNodePtr n, const char *name) {
    return xmlHasProp(n, BAD_CAST name) != nullptr;
}

// Null content becomes an empty string, so callers can compare the result directly.
std::string text(xmlNodePtr n) {
    xmlChar *v = xmlNodeGetContent(n);
    std::string s = v != nullptr ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return s;
}

// The suite also calls jaxen's extension functions; the runner registers
// them through the public interface, as any application would.

// jaxen's evaluate() extension: the string argument evaluated as an
// expression from the context node.
xmlXPathObjectPtr evaluateFunction(xmlXPathContextPtr ctxt, int nargs, xmlXPathObjectPtr *args,
                                   void *) {
    if (nargs != 1) return nullptr;
    xmlChar *expr = xmlXPathCastToString(args[0]);
    if (expr == nullptr) return nullptr;
    xmlXPathObjectPtr r = xmlXPathEval(expr, ctxt);
    xmlFree(expr);
    // This function yields node sets only: a number, string or boolean result is dropped and
    // replaced by an empty set. An expression that fails to evaluate is still passed on as null.
    if (r != nullptr && r->type != XPATH_NODESET) {
        xmlXPathFreeObject(r);
        return xmlXPathNewNodeSet(nullptr);
    }
    return r;
}

// jaxen's string extensions (the optional locale argument changes nothing
// for these documents).
xmlXPathObjectPtr caseFunction(xmlXPathContextPtr, int nargs, xmlXPathObjectPtr *args, void *data) {
    if (nargs < 1 || nargs > 2) return nullptr;
    xmlChar *s = xmlXPathCastToString(args[0]);
    if (s == nullptr) return nullptr;
    // One function serves both upper-case and lower-case. The registered data pointer picks the
    // direction: non-null means upper, null means lower.
    bool upper = data != nullptr;
    // Only ASCII letters change. Bytes of multi-byte UTF-8 characters lie outside both ranges and
    // stay as they are, so the string keeps its length and can be edited in place.
    for (xmlChar *p = s; *p != 0; p++) {
        if (upper && *p >= 'a' && *p <= 'z') *p = static_cast<xmlChar>(*p - 'a' + 'A');
        if (!upper && *p >= 'A' && *p <= 'Z') *p = static_cast<xmlChar>(*p - 'A' + 'a');
    }
    xmlXPathObjectPtr r = xmlXPathNewString(s);
    xmlFree(s);
    return r;
}

xmlXPathObjectPtr endsWithFunction(xmlXPathContextPtr, int nargs, xmlXPathObjectPtr *args, void *) {
    if (nargs != 2) return nullptr;
    xmlChar *a = xmlXPathCastToString(args[0]);
    xmlChar *b = xmlXPathCastToString(args[1]);
    std::string sa = a != nullptr ? reinterpret_cast<const char *>(a) : "";
    std::string sb = b != nullptr ? reinterpret_cast<const char *>(b) : "";
    xmlFree(a);
    xmlFree(b);
    // The size test must come first, because the unsigned subtraction would wrap for a longer
    // suffix. For "abc" and "bc" the comparison starts at 3 - 2 = 1 and covers 2 characters; an
    // empty suffix always matches.
    bool ends = sa.size() >= sb.size() && sa.compare(sa.size() - sb.size(), sb.size(), sb) == 0;
    return xmlXPathNewBoolean(ends);
}

// jaxen's document(): another test document, kept until the run ends.
struct Loaded {
    // Owns the documents. They cannot be freed inside documentFunction, because the node set it
    // returns points into them.
    std::vector<xmlDocPtr> docs;
    ~Loaded() {
        for (xmlDocPtr d : docs) xmlFreeDoc(d);
    }
};
// documentFunction is registered without user data and finds the list through this pointer. It is
// null outside the test's run, and the function then returns null.
Loaded *loaded = nullptr;

xmlXPathObjectPtr documentFunction(xmlXPathContextPtr, int nargs, xmlXPathObjectPtr *args, void *) {
    if (nargs != 1 || loaded == nullptr) return nullptr;
    xmlChar *url = xmlXPathCastToString(args[0]);
    std::string u = url != nullptr ? reinterpret_cast<const char *>(url) : "";
    xmlFree(url);
    // Everything up to the first slash is dropped, so "a/b/c.xml" becomes "b/c.xml" under
    // xpath-jaxen. Without a slash, find gives npos, npos + 1 wraps to 0 and the whole string is
    // used.
    std::string path =
        tessel::test::conformancePath("xpath-jaxen/" + u.substr(u.find('/') + 1)).string();
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
    // A document that cannot be parsed counts as an empty node set, not as a failed evaluation.
    if (doc == nullptr) return xmlXPathNewNodeSet(nullptr);
    // Each call parses and stores a new document, even for a name seen before, so nodes from two
    // calls are never the same node.
    loaded->docs.push_back(doc);
    return xmlXPathNewNodeSet(reinterpret_cast<xmlNodePtr>(doc));
}

// The context's bindings: the in-scope namespaces of the test element and
// the var: attributes of its context element.
void bind(xmlXPathContextPtr ctxt, xmlDocPtr tests, xmlNodePtr context, xmlNodePtr test) {
    // The context is reused from one check to the next. Without this reset, a prefix or variable
    // of an earlier test would stay visible and could make a faulty expression succeed.
    xmlXPathRegisteredNsCleanup(ctxt);
    xmlXPathRegisteredVariablesCleanup(ctxt);
    if (xmlNsPtr *list = xmlGetNsList(tests, test)) {
        // The list ends with a null entry. Default namespaces are skipped since XPath 1.0 does not
        // apply them to unprefixed names.
        for (xmlNsPtr *p = list; *p != nullptr; p++)
            if ((*p)->prefix != nullptr) xmlXPathRegisterNs(ctxt, (*p)->prefix, (*p)->href);
        xmlFree(list);
    }
    for (xmlAttrPtr a = context->properties; a != nullptr; a = a->next) {
        // Other attributes of the context element, such as select, are not variables. The variable
        // is registered under the attribute's local name without a namespace.
        if (a->ns == nullptr || !xmlStrEqual(a->ns->href, BAD_CAST kVarNs)) continue;
        xmlChar *v = xmlNodeListGetString(tests, a->children, 1);
        xmlXPathRegisterVariable(ctxt, a->name, xmlXPathNewString(v));
        xmlFree(v);
    }
    xmlXPathRegisterFuncNS(ctxt, BAD_CAST "evaluate", nullptr, evaluateFunction, nullptr);
    // Only the address matters, as a non-null flag for caseFunction; the value is never read. It
    // is static because the registration outlives this call.
    static int upper = 1;
    xmlXPathRegisterFuncNS(ctxt, BAD_CAST "upper-case", nullptr, caseFunction, &upper);
    xmlXPathRegisterFuncNS(ctxt, BAD_CAST "lower-case", nullptr, caseFunction, nullptr);
    xmlXPathRegisterFuncNS(ctxt, BAD_CAST "ends-with", nullptr, endsWithFunction, nullptr);
    xmlXPathRegisterFuncNS(ctxt, BAD_CAST "document", nullptr, documentFunction, nullptr);
}

struct Runner {
    std::vector<xmlts::Outcome> outcomes;
    // Numbers every outcome across all documents. The same expression can run for several nodes,
    // and the number keeps those ids apart. It also means that an added or removed check shifts
    // the ids of all later ones.
    int serial = 0;

    void add(const std::string &doc, const std::string &what, bool pass, std::string why) {
        char num[16];
        std::snprintf(num, sizeof num, "%04d", ++serial);
        // The expected list separates id and result by a blank.
        std::string id = std::string(num) + ":" + doc + ":" + what;
        // Expressions may contain blanks and line breaks, so each whitespace character becomes an
        // underscore: "test a or b" turns into "test_a_or_b".
        for (char &c : id)
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = '_';
        // The category comes from the start of what. Parse and context failures do not begin with
        // valueOf and are therefore filed under test.
        outcomes.push_back(xmlts::Outcome{id,
                                          what.rfind("valueOf", 0) == 0 ? "valueOf" : "test", doc,
                                          pass, why});
    }

    void valueOf(xmlXPathContextPtr ctxt, xmlDocPtr tests, xmlNodePtr ctxEl, xmlNodePtr v,
                 xmlNodePtr node, const std::string &doc) {
        std::string select = attr(v, "select");
        std::string want = text(v);
        // The namespaces come from the valueOf element itself, but the variables still come from
        // the enclosing context element.
        bind(ctxt, tests, ctxEl, v);
        ctxt->node = node;
        xmlXPathObjectPtr r = xmlXPathEval(BAD_CAST select.c_str(), ctxt);
        if (r == nullptr) {
            add(doc, "valueOf " + select, false, "evaluation failed");
            return;
        }
        xmlChar *s = xmlXPathCastToString(r);
        std::string got = s != nullptr ? reinterpret_cast<const char *>(s) : "";
        xmlFree(s);
        xmlXPathFreeObject(r);
        // The comparison is exact, so whitespace in the expected text counts.
        add(doc, "valueOf " + select, got == want, "got [" + got + "] want [" + want + "]");
    }

    void test(xmlXPathContextPtr ctxt, xmlDocPtr tests, xmlNodePtr ctxEl, xmlNodePtr t,
              xmlNodePtr node, const std::string &doc) {
        std::string select = attr(t, "select");
        bool exception = attr(t, "exception") == "true";
        bind(ctxt, tests, ctxEl, t);
        ctxt->node = node;
        xmlXPathObjectPtr r = xmlXPathEval(BAD_CAST select.c_str(), ctxt);
        // For a refusal case a null result is the pass, and count or nested valueOf elements are
        // not looked at.
        if (exception) {
            add(doc, "test " + select, r == nullptr, "accepted an expression to refuse");
            xmlXPathFreeObject(r);
            return;
        }
        if (r == nullptr) {
            add(doc, "test " + select, false, "evaluation failed");
            return;
        }
        // A string, number or boolean counts as one result, so a count of 1 fits it. Without a
        // count attribute no count outcome is recorded, though nested checks still run.
        int count = r->type == XPATH_NODESET ? xmlXPathNodeSetGetLength(r->nodesetval) : 1;
        if (hasAttr(t, "count")) {
            int want = std::atoi(attr(t, "count").c_str());
            add(doc, "test " + select, count == want,
                "count " + std::to_string(count) + " want " + std::to_string(want));
        }
        // Nested valueOf elements start from the first node of the result. For an empty set or a
        // non-node result there is none, and each nested check is recorded as a failure.
        xmlNodePtr first =
            r->type == XPATH_NODESET && count > 0 ? r->nodesetval->nodeTab[0] : nullptr;
        for (xmlNodePtr v = t->children; v != nullptr; v = v->next) {
            if (!named(v, "valueOf")) continue;
            if (first == nullptr) {
                add(doc, "valueOf " + attr(v, "select"), false, "no node to evaluate from");
                continue;
            }
            valueOf(ctxt, tests, ctxEl, v, first, doc);
        }
        // The result must live until here, because first points into its node set while the nested
        // checks run.
        xmlXPathFreeObject(r);
    }

    void document(xmlDocPtr tests, xmlNodePtr d) {
        std::string url = attr(d, "url");
        std::string rel = "xpath-jaxen/" + url.substr(url.find('/') + 1);
        std::string path = tessel::test::conformancePath(rel).string();
        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_DTDATTR);
        if (doc == nullptr) {
            add(url, "parse", false, "cannot parse " + path);
            return;
        }
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        for (xmlNodePtr c = d->children; c != nullptr; c = c->next) {
            if (!named(c, "context")) continue;
            std::string select = attr(c, "select");
            // The context element takes both roles here, supplying its own namespaces and
            // variables for its select expression.
            bind(ctxt, tests, c, c);
            // Earlier checks left ctxt->node on some inner node, so it is set back to the document
            // before the next context is selected.
            ctxt->node = reinterpret_cast<xmlNodePtr>(doc);
            xmlXPathObjectPtr nodes = xmlXPathEval(BAD_CAST select.c_str(), ctxt);
            if (nodes == nullptr || nodes->type != XPATH_NODESET ||
                xmlXPathNodeSetGetLength(nodes->nodesetval) == 0) {
                add(url, "context " + select, false, "the context selects nothing");
                xmlXPathFreeObject(nodes);
                continue;
            }
            // Every child check is repeated for each selected node: 3 nodes and 2 checks give 6
            // runs. bind and ctxt->node are set anew inside each of them, while nodes stays alive
            // for the whole loop.
            for (int i = 0; i < nodes->nodesetval->nodeNr; i++) {
                xmlNodePtr node = nodes->nodesetval->nodeTab[i];
                for (xmlNodePtr t = c->children; t != nullptr; t = t->next) {
                    if (named(t, "test")) test(ctxt, tests, c, t, node, url);
                    if (named(t, "valueOf")) valueOf(ctxt, tests, c, t, node, url);
                }
            }
            xmlXPathFreeObject(nodes);
        }
        xmlXPathFreeContext(ctxt);
        xmlFreeDoc(doc);
    }
};

TEST(XPathJaxen, CountsValuesAndRefusals) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::string index = tessel::test::conformancePath("xpath-jaxen/test/tests.xml").string();
    xmlDocPtr tests = xmlReadFile(index.c_str(), nullptr, 0);
    ASSERT_NE(tests, nullptr) << "cannot read " << index;
    Runner run;
    Loaded extra;
    loaded = &extra;
    {
        xmlts::DiagnosticCollector quiet;
        for (xmlNodePtr d = xmlDocGetRootElement(tests)->children; d != nullptr; d = d->next)
            if (named(d, "document")) run.document(tests, d);
    }
    xmlFreeDoc(tests);
    // Cleared before extra goes out of scope and frees its documents, so the global never points
    // to a dead object.
    loaded = nullptr;
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const xmlts::Outcome &o : run.outcomes)
            if (!o.pass) std::printf("FAIL %s: %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(run.outcomes, "xpath_jaxen.txt", "XPath 1.0 (jaxen documents)");
}

}  // namespace
