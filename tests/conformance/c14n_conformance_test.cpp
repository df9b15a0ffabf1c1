// Canonical XML against the published vectors, and the stability of the canonical form of every
// W3C suite document.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <tessel/c14n.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>

#include "fixtures.h"
#include "xmlts.h"
#include "xmlts_results.h"

namespace {

// Runs the canonicaliser over two sets of documents. The vectors of a manifest are compared with
// stored canonical files, and the valid W3C suite documents are canonicalised, parsed again and
// canonicalised once more to see whether the bytes change. Both go through canonical(), which
// wraps the library call and its memory handling, and both collect Outcome records. DocHandle
// frees its document at the end of each loop pass, so anything pointing into the tree has to be
// released before that.
struct DocHandle {
    xmlDocPtr doc = nullptr;
    ~DocHandle() { xmlFreeDoc(doc); }
};

// A "-" in prefixes, xpath or namespaces means there is none, and "ERROR" in expected means that
// canonicalisation has to fail.
struct Row {
    std::string id, method, input, expected, prefixes, xpath, namespaces;
};

// A missing manifest gives no rows rather than an error; the row counts checked by the tests turn
// that into a failure.
std::vector<Row> readManifest() {
    std::vector<Row> rows;
    auto text = tessel::test::readFile(tessel::test::conformancePath("c14n/manifest.tsv"));
    if (!text) return rows;
    std::istringstream in(*text);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        // Splits at every tab and keeps empty fields, so "a\t\tb" gives three and the later
        // columns stay in place.
        for (std::size_t start = 0;;) {
            std::size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // Rows with fewer than six fields are dropped. The seventh column is not read, and the
        // eighth holds the namespaces, so a shorter row gets "-" for them.
        if (f.size() >= 6)
            rows.push_back(Row{f[0], f[1], f[2], f[3], f[4], f[5], f.size() > 7 ? f[7] : "-"});
    }
    return rows;
}

// Only the start of the name counts, so suffixes such as the one asking for comments do not matter
// here. Every name without a known start is taken as Canonical XML 1.0.
int modeOf(const std::string &method) {
    if (method.rfind("c14n11", 0) == 0) return XML_C14N_1_1;
    if (method.rfind("exc", 0) == 0) return XML_C14N_EXCLUSIVE_1_0;
    return XML_C14N_1_0;
}

// The canonical form, or nothing when canonicalisation fails.
bool canonical(xmlDocPtr doc, int mode, const std::vector<std::string> &prefixes, int comments,
               std::string *out, xmlNodeSetPtr subset = nullptr) {
    // The library takes an array of non-const pointers ended by null. hold owns the copied text
    // that list points into, so it must not change until the call is done.
    std::vector<std::string> hold = prefixes;
    std::vector<xmlChar *> list;
    for (std::string &p : hold) list.push_back(reinterpret_cast<xmlChar *>(p.data()));
    list.push_back(nullptr);
    xmlChar *mem = nullptr;
    int n = xmlC14NDocDumpMemory(doc, subset, mode, hold.empty() ? nullptr : list.data(), comments,
                                 &mem);
    if (n < 0) {
        EXPECT_EQ(mem, nullptr) << "a failed canonicalisation must not hand out a buffer";
        return false;
    }
    // The length comes from the return value, so the copy does not rely on a terminator. The
    // buffer belongs to the caller and is freed right after.
    out->assign(reinterpret_cast<const char *>(mem), static_cast<std::size_t>(n));
    xmlFree(mem);
    return true;
}

// Every case of the manifest of one kind: the whole document, or the subset
// its XPath expression selects from the document node.
std::vector<xmlts::Outcome> runVectors(bool subsets) {
    std::vector<xmlts::Outcome> outcomes;
    for (const Row &r : readManifest()) {
        if ((r.xpath != "-") != subsets) continue;
        // The outcome starts as failed, so the error branches below only need to give a reason.
        xmlts::Outcome o{r.id, r.method, subsets ? "subset" : "whole", false, ""};
        std::string path = tessel::test::conformancePath("c14n/" + r.input).string();
        // Canonical XML is defined over the document with its DTD applied:
        // defaulted attributes, entity replacement, attribute types.
        DocHandle d;
        d.doc = xmlReadFile(path.c_str(), nullptr,
                            XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                                XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        std::vector<std::string> prefixes;
        if (r.prefixes != "-") {
            std::istringstream ps(r.prefixes);
            for (std::string p; ps >> p;) prefixes.push_back(p);
        }
        xmlXPathObjectPtr subset = nullptr;
        if (d.doc != nullptr && subsets) {
            xmlXPathContextPtr ctxt = xmlXPathNewContext(d.doc);
            if (ctxt != nullptr && r.namespaces != "-") {
                std::istringstream ns(r.namespaces);
                for (std::string b; ns >> b;) {
                    std::size_t eq = b.find('=');
                    xmlXPathRegisterNs(ctxt, BAD_CAST b.substr(0, eq).c_str(),
                                       BAD_CAST b.substr(eq + 1).c_str());
                }
            }
            // The result does not need the context after evaluation, so the context can be freed
            // at once.
            subset = ctxt != nullptr ? xmlXPathEval(BAD_CAST r.xpath.c_str(), ctxt) : nullptr;
            xmlXPathFreeContext(ctxt);
        }
        int comments = r.method.find("comments") != std::string::npos ? 1 : 0;
        std::string got;
        auto want = tessel::test::readFile(tessel::test::conformancePath("c14n/" + r.expected));
        if (d.doc == nullptr) {
            o.why = "cannot parse " + path;
        } else if (subsets && (subset == nullptr || subset->type != XPATH_NODESET)) {
            o.why = "the subset expression gives no node-set: " + r.xpath;
        } else {
            bool ok = canonical(d.doc, modeOf(r.method), prefixes, comments, &got,
                                subset != nullptr ? subset->nodesetval : nullptr);
            if (r.expected == "ERROR") {
                // The verdict is turned round for these rows: producing any output is the failure.
                // They are handled before the check for a missing expected file, since "ERROR"
                // names none.
                o.pass = !ok;
                o.why = "canonicalisation must fail";
            } else if (!want) {
                o.why = "missing " + r.expected;
            } else {
                o.pass = ok && got == *want;
                // The texts are filled in even for a pass but shown only for failures, and are cut
                // at 2000 characters to keep the log readable.
                o.why = "got [" + got.substr(0, 2000) + "] want [" + want->substr(0, 2000) + "]";
            }
        }
        // The node-set points into d.doc, so it has to go before d is destroyed at the end of this
        // pass.
        xmlXPathFreeObject(subset);
        outcomes.push_back(o);
    }
    return outcomes;
}

TEST(C14NConformance, WholeDocumentVectorsAreByteExact) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<xmlts::Outcome> outcomes = runVectors(false);
    // Without the count, an unreadable manifest or dropped rows would leave the loop below empty
    // and the test green.
    EXPECT_EQ(outcomes.size(), 36u) << "whole-document rows in the manifest";
    for (const xmlts::Outcome &o : outcomes) EXPECT_TRUE(o.pass) << o.id << ": " << o.why;
}

// The document subsets are node-sets from XPath expressions.
TEST(C14NConformance, SubsetVectors) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<xmlts::Outcome> outcomes = runVectors(true);
    EXPECT_EQ(outcomes.size(), 112u) << "document-subset rows in the manifest";
    // The variable must be set and not empty to list the failures. It affects only the printing;
    // the verdict is left to reportOutcomes.
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const xmlts::Outcome &o : outcomes)
            if (!o.pass) std::printf("FAIL %s %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "c14n_subsets.txt", "canonical XML of document subsets");
}

struct Method {
    const char *name;
    int mode;
};
// The names become part of the outcome ids, as in "id:exc", so each mode of a document is tracked
// by itself and renaming one changes the ids.
const Method kMethods[] = {
    {"c14n10", XML_C14N_1_0},
    {"c14n11", XML_C14N_1_1},
    {"exc", XML_C14N_EXCLUSIVE_1_0},
};

// Canonicalising the parsed canonical form gives the same bytes again.
TEST(C14NConformance, W3CSuiteCanonicalFormIsStable) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<xmlts::Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    std::vector<xmlts::Outcome> outcomes;
    for (const xmlts::Case &c : cases) {
        // Canonical XML is defined for XML 1.0 documents only.
        if (!xmlts::appliesToFifthEdition(c) || c.type != "valid" || c.version == "1.1") continue;
        DocHandle d;
        {
            // The collector lives only for this block, so it covers the parse and not the checks
            // that follow.
            xmlts::DiagnosticCollector quiet;
            d.doc = xmlReadFile(c.file.string().c_str(), nullptr,
                                xmlts::optionsFor(c) | XML_PARSE_NOENT | XML_PARSE_DTDATTR);
        }
        // The index may not state the version, so the document's own declaration is checked as
        // well once it has been parsed.
        bool xml11 = d.doc != nullptr && d.doc->version != nullptr &&
                     std::string(reinterpret_cast<const char *>(d.doc->version)) == "1.1";
        if (xml11) continue;
        for (const Method &m : kMethods) {
            xmlts::Outcome o{c.id + ":" + m.name, m.name, c.suite, false, ""};
            std::string first, second;
            if (d.doc == nullptr) {
                // A document that does not parse is not skipped; it counts as a failure for each
                // of the three modes.
                o.why = "the parser does not accept the document";
            } else if (!canonical(d.doc, m.mode, {}, 1, &first)) {
                o.why = "canonicalisation failed";
            } else {
                DocHandle again;
                {
                    xmlts::DiagnosticCollector quiet;
                    // No options are needed this time: canonical output has no DTD, its entities
                    // are already replaced and its defaulted attributes are written out.
                    again.doc = xmlReadMemory(first.data(), static_cast<int>(first.size()),
                                              c.file.string().c_str(), nullptr, 0);
                }
                if (again.doc == nullptr)
                    o.why = "the canonical form does not parse: " + first.substr(0, 200);
                else if (!canonical(again.doc, m.mode, {}, 1, &second))
                    o.why = "canonicalising the canonical form failed";
                else if (first != second)
                    o.why = "changed: [" + first.substr(0, 200) + "] became [" +
                            second.substr(0, 200) + "]";
                else
                    o.pass = true;
            }
            outcomes.push_back(o);
        }
    }
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const xmlts::Outcome &o : outcomes)
            if (!o.pass) std::printf("FAIL %s %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "c14n_stability.txt", "canonical form canonicalised again");
}

}  // namespace
