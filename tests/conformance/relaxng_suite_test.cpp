// The RELAX NG test suite (../shared/conformance/relaxng/spectest.xml): every incorrect schema
// refused, every correct one compiled, and its instances valid or invalid as the case says,
// on the tree and through the streaming interface; compared with a committed result list.
#include <gtest/gtest.h>

#include <tessel/buf.h>
#include <tessel/parser.h>
#include <tessel/relaxng.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "suite_xml.h"
#include "xmlts_results.h"

namespace {

using suite::named;
using suite::attr;

namespace fs = std::filesystem;

// The children of a case element as text: markup serialised, text as is.
std::string inner(xmlDocPtr doc, xmlNodePtr n) {
    // Each child goes through a buffer of its own and the pieces are joined in document order; a
    // holder without children gives an empty string.
    std::string out;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
        xmlBufPtr buf = xmlBufCreate();
        // The last argument turns formatting off. Added indentation would become extra text in the
        // schemas and instances written from this string.
        xmlNodeDump(buf, doc, c, 0, 0);
        out.append(reinterpret_cast<const char *>(xmlBufContent(buf)), xmlBufUse(buf));
        xmlBufFree(buf);
    }
    return out;
}

// Parent directories are made first, so a name containing a subdirectory works. Binary mode keeps
// line ends as they are, and an existing file is replaced.
void writeFile(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Recreates the case's file layout: a resource becomes a file in dir, and a dir element becomes a
// subdirectory that is filled by recursion. The schema is later written to the same top directory,
// so its relative references find these files.
void writeResources(xmlDocPtr doc, xmlNodePtr holder, const fs::path &dir) {
    for (xmlNodePtr c = holder->children; c != nullptr; c = c->next) {
        if (named(c, "resource")) writeFile(dir / attr(c, "name"), inner(doc, c));
        if (named(c, "dir")) {
            fs::create_directories(dir / attr(c, "name"));
            writeResources(doc, c, dir / attr(c, "name"));
        }
    }
}

void quiet(void *, const char *, ...) {}

// Feeds a tree to the streaming interface, as the reader does.
int streamValidate(xmlRelaxNGPtr schema, xmlDocPtr doc) {
    xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
    xmlRelaxNGSetValidErrors(v, quiet, quiet, nullptr);
    // Walks without recursion, using the tree's own links. For a root a holding an empty b and
    // then the text t, the calls are push a, push b, pop b, push t, pop a.
    xmlNodePtr root = xmlDocGetRootElement(doc), n = root;
    while (n != nullptr) {
        if (n->type == XML_ELEMENT_NODE) {
            xmlRelaxNGValidatePushElement(v, doc, n);
            if (n->children != nullptr) {
                n = n->children;
                continue;
            }
        } else if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            // Text and CDATA sections are both plain character data to the schema. Comments and
            // processing instructions reach neither branch and are passed over.
            xmlRelaxNGValidatePushCData(v, n->content, xmlStrlen(n->content));
        }
        // A node gets here once its subtree is done, so each element is popped after its last
        // child and before its next sibling is pushed. A childless element is popped straight
        // after its push.
        while (n != nullptr) {
            if (n->type == XML_ELEMENT_NODE) xmlRelaxNGValidatePopElement(v, doc, n);
            // Tested before the sibling link, so that comments or instructions following the root
            // element are not walked.
            if (n == root) {
                n = nullptr;
            } else if (n->next != nullptr) {
                n = n->next;
                break;
            } else {
                n = n->parent;
            }
        }
    }
    // The verdict is taken only after the root has been popped, when no more input can arrive.
    int r = xmlRelaxNGValidateStreamEnd(v);
    xmlRelaxNGFreeValidCtxt(v);
    return r;
}

TEST(RelaxNGConformance, SuiteMatchesExpectedResults) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::string path = tessel::test::conformancePath("relaxng/spectest.xml").string();
    xmlDocPtr suite = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOENT);
    ASSERT_NE(suite, nullptr) << path;
    // The process id keeps test processes running at the same time out of each other's files.
    fs::path work = fs::temp_directory_path() / ("tessel-rng-suite-" + std::to_string(getpid()));
    std::vector<xmlts::Outcome> outcomes;
    std::vector<xmlNodePtr> stack{xmlDocGetRootElement(suite)};
    std::vector<xmlNodePtr> cases;
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        // A case is collected whole and not searched further; its children are handled in the
        // second loop.
        if (named(n, "testCase")) {
            cases.push_back(n);
            continue;
        }
        std::vector<xmlNodePtr> kids;
        for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
            if (c->type == XML_ELEMENT_NODE) kids.push_back(c);
        // Pushed in reverse so that the first child is popped first. Cases are then numbered in
        // document order, and those numbers form the ids looked up in the committed list.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    int caseNo = 0;
    for (xmlNodePtr tc : cases) {
        ++caseNo;
        std::string section;
        for (xmlNodePtr c = tc->children; c != nullptr; c = c->next)
            if (named(c, "section") && section.empty()) {
                xmlChar *s = xmlNodeGetContent(c);
                section = reinterpret_cast<const char *>(s);
                xmlFree(s);
            }
        std::string id = "case " + std::to_string(caseNo);
        std::string suiteName = "section " + section;
        fs::path dir = work / std::to_string(caseNo);
        fs::create_directories(dir);
        writeResources(suite, tc, dir);
        // Stays null until a schema compiles, and instances are run only when it is set. The
        // schema element therefore has to come before its instances in the case.
        xmlRelaxNGPtr schema = nullptr;
        bool correct = false;
        int instance = 0;
        for (xmlNodePtr c = tc->children; c != nullptr; c = c->next) {
            if (named(c, "correct") || named(c, "incorrect")) {
                correct = named(c, "correct");
                fs::path file = dir / "schema.rng";
                writeFile(file, inner(suite, c));
                xmlRelaxNGParserCtxtPtr pc = xmlRelaxNGNewParserCtxt(file.string().c_str());
                xmlRelaxNGSetParserErrors(pc, quiet, quiet, nullptr);
                schema = xmlRelaxNGParse(pc);
                xmlRelaxNGFreeParserCtxt(pc);
                // A refusal is the passing result for an incorrect schema: the pointer is null, so
                // the left side is false and equals correct, which is false too.
                outcomes.push_back({id + " schema", correct ? "correct" : "incorrect", suiteName,
                                    (schema != nullptr) == correct,
                                    schema != nullptr ? "compiled" : "refused"});
            } else if ((named(c, "valid") || named(c, "invalid")) && schema != nullptr) {
                bool want = named(c, "valid");
                fs::path file = dir / ("instance" + std::to_string(++instance) + ".xml");
                writeFile(file, inner(suite, c));
                xmlDocPtr doc = xmlReadFile(file.string().c_str(), nullptr, XML_PARSE_NOENT);
                std::string iid = id + " instance " + std::to_string(instance);
                if (doc == nullptr) {
                    // The instance counts as failed even when it was meant to be invalid, because
                    // the schema never judged it. No stream outcome is recorded for it.
                    outcomes.push_back({iid + " tree", want ? "valid" : "invalid", suiteName, false,
                                        "instance not well formed"});
                    continue;
                }
                xmlRelaxNGValidCtxtPtr v = xmlRelaxNGNewValidCtxt(schema);
                xmlRelaxNGSetValidErrors(v, quiet, quiet, nullptr);
                int r = xmlRelaxNGValidateDoc(v, doc);
                xmlRelaxNGFreeValidCtxt(v);
                // Zero means valid, a positive result invalid and a negative one an internal
                // error. A result of -1 therefore fails whichever verdict was wanted.
                outcomes.push_back({iid + " tree", want ? "valid" : "invalid", suiteName,
                                    want ? r == 0 : r > 0, "result " + std::to_string(r)});
                // The same tree goes through the streaming calls with a validation context of its
                // own, so nothing carries over from the tree run.
                int s = streamValidate(schema, doc);
                outcomes.push_back({iid + " stream", want ? "valid" : "invalid", suiteName,
                                    want ? s == 0 : s > 0, "result " + std::to_string(s)});
                xmlFreeDoc(doc);
            }
        }
        xmlRelaxNGFree(schema);
    }
    xmlFreeDoc(suite);
    fs::remove_all(work);
    // Prints each failing outcome with its reason, whether or not the committed list expects it to
    // fail.
    for (const auto &o : outcomes)
        if (!o.pass)
            std::printf("FAIL %s (%s): %s\n", o.id.c_str(), o.category.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "relaxng_suite.txt", "RELAX NG test suite");
}

}  // namespace
