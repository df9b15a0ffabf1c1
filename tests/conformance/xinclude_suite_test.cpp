// The W3C XInclude test suite: success cases compared with their expected
// results as canonical forms, error cases required to fail; the outcome is
// compared with a committed result list.
#include <gtest/gtest.h>

#include <tessel/c14n.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xinclude.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "suite_xml.h"
#include "xmlts.h"
#include "xmlts_results.h"

namespace {

using suite::attr;
using suite::named;

// Runs the W3C XInclude cases listed in testdescr.xml and records whether each behaves as its type
// demands. loadCases flattens the index into SuiteCase records, and the test parses and processes
// each input. Error cases must fail, while the others must match the expected file once canonical
// has turned both trees into text. DocHandle frees the documents at the end of each scope,
// whichever branch was taken.
struct DocHandle {
    xmlDocPtr doc = nullptr;
    ~DocHandle() { xmlFreeDoc(doc); }
};

struct SuiteCase {
    std::string id, creator, type, features;
    // output stays empty when the case lists no output element.
    std::filesystem::path file, output;
};

// Content negotiation against a live server: cannot run offline.
const std::set<std::string> kNetworkCases = {"harold-87", "harold-88", "harold-89", "harold-90"};

std::vector<SuiteCase> loadCases(const std::filesystem::path &root) {
    std::vector<SuiteCase> out;
    DocHandle index;
    index.doc = xmlReadFile((root / "testdescr.xml").string().c_str(), nullptr,
                            XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // An unreadable index gives an empty list, which the count check in the test turns into a
    // failure.
    if (index.doc == nullptr) return out;
    for (xmlNodePtr group = xmlDocGetRootElement(index.doc)->children; group != nullptr;
         group = group->next) {
        if (!named(group, "testcases")) continue;
        // Both href and output paths are relative to the group's basedir, itself relative to the
        // suite root.
        std::filesystem::path base = root / attr(group, "basedir");
        for (xmlNodePtr t = group->children; t != nullptr; t = t->next) {
            if (!named(t, "testcase")) continue;
            SuiteCase c{attr(t, "id"), attr(group, "creator"), attr(t, "type"),
                        attr(t, "features"), base / attr(t, "href"), {}};
            for (xmlNodePtr o = t->children; o != nullptr; o = o->next) {
                if (!named(o, "output")) continue;
                xmlChar *text = xmlNodeGetContent(o);
                // If there are several output elements, the last one wins.
                c.output = base / reinterpret_cast<const char *>(text);
                xmlFree(text);
            }
            out.push_back(c);
        }
    }
    return out;
}

// Only the document element counts: the hand-written results vary in what
// surrounds it.
int elementOnly(void *, xmlNodePtr node, xmlNodePtr parent) {
    // Called for each node by the canonicaliser, where 0 leaves the node out. Only direct children
    // of the document are filtered, so comments and processing instructions inside the root
    // element still count.
    if (parent != nullptr && parent->type == XML_DOCUMENT_NODE && node->type != XML_ELEMENT_NODE)
        return 0;
    return 1;
}

bool canonical(xmlDocPtr doc, std::string *out) {
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    if (buf == nullptr) return false;
    // The 1 before buf keeps comments, so a difference in a comment within the root element fails
    // the case.
    int n = xmlC14NExecute(doc, elementOnly, nullptr, XML_C14N_1_0, nullptr, 1, buf);
    // The content has to be copied before the close below, which frees the buffer.
    if (n >= 0)
        out->assign(reinterpret_cast<const char *>(xmlOutputBufferGetContent(buf)),
                    xmlOutputBufferGetSize(buf));
    xmlOutputBufferClose(buf);
    return n >= 0;
}

// The DTD read, so that IDs and defaulted attributes are known to the
// pointers; entity references stay (two cases test what xpointer() does
// with them), and the canonical forms expand them alike on both sides.
constexpr int kOptions = XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                         XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

TEST(XIncludeConformance, W3CSuiteMatchesExpectedResults) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::filesystem::path root = tessel::test::conformancePath("xinclude/XIncl20060927");
    std::vector<SuiteCase> cases = loadCases(root);
    // A fixed count catches an index that was read only in part, which would otherwise pass with
    // fewer cases.
    ASSERT_EQ(cases.size(), 163u) << "cases in testdescr.xml";
    std::vector<xmlts::Outcome> outcomes;
    int excluded = 0;
    for (const SuiteCase &c : cases) {
        if (kNetworkCases.count(c.id) != 0) {
            ++excluded;
            continue;
        }
        xmlts::Outcome o{c.id, c.type, c.creator, false, ""};
        DocHandle d;
        // Starts as a failure, so an input that does not even parse satisfies an error case and
        // fails a success case.
        int result = -1;
        {
            // The collector works only while it exists, so this block limits the silence to
            // parsing and processing.
            xmlts::DiagnosticCollector quiet;
            d.doc = xmlReadFile(c.file.string().c_str(), nullptr, kOptions);
            if (d.doc != nullptr) result = xmlXIncludeProcessFlags(d.doc, kOptions);
        }
        if (c.type == "error") {
            // A result of 0 or more is the number of inclusions made, so a document without any
            // still counts as processed.
            o.pass = result < 0;
            if (!o.pass) o.why = "processing succeeded";
        } else if (result < 0) {
            o.why = "processing failed";
        } else {
            DocHandle want;
            {
                xmlts::DiagnosticCollector quiet;
                want.doc = xmlReadFile(c.output.string().c_str(), nullptr, kOptions);
            }
            std::string got, expected;
            // The expected side is checked first, so an unusable result file is not blamed on the
            // processor.
            if (want.doc == nullptr || !canonical(want.doc, &expected)) {
                o.why = "expected result unreadable";
            } else if (!canonical(d.doc, &got)) {
                o.why = "result cannot be canonicalised";
            } else {
                // Canonical forms settle attribute order and quoting, so comparing the bytes is
                // enough.
                o.pass = got == expected;
                if (!o.pass) o.why = "got " + got + "\nwanted " + expected;
            }
        }
        outcomes.push_back(o);
    }
    // With 163 cases and 4 left out, 159 outcomes go to the report.
    EXPECT_EQ(excluded, 4) << "network cases left out";
    xmlts::reportOutcomes(outcomes, "xinclude.txt", "XInclude 1.0 (XIncl20060927)");
    if (std::getenv("TESSEL_XINCLUDE_VERBOSE") != nullptr)
        for (const xmlts::Outcome &o : outcomes)
            if (!o.pass) std::printf("FAIL %s: %s\n", o.id.c_str(), o.why.c_str());
}

}  // namespace
