// The Schematron suite of ../shared/conformance/schematron: each correct
// schema compiles and each incorrect one is refused; each valid instance
// passes and each invalid one fails its schema. Compared with a committed
// result list.
#include <gtest/gtest.h>

#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/schematron.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "suite_xml.h"
#include "xmlts_results.h"

namespace {

using suite::named;

// Runs each testCase of the suite document through the Schematron compiler and validator and
// records an outcome per schema and per instance. Schemas, resources and instances are embedded in
// the suite document, so standalone first copies each into a document of its own. compileCase
// turns the schema element into a compiled schema, or null when it is refused, and the test then
// validates the instances that follow it. The outcomes go to reportOutcomes at the end, after the
// suite document and scratch directory are gone.
xmlNodePtr firstElement(xmlNodePtr n) {
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// A document of its own holding a copy of the element.
xmlDocPtr standalone(xmlNodePtr element) {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    // The 1 asks for a deep copy. The new document owns the copy, so the caller frees it without
    // touching the suite's tree.
    xmlDocSetRootElement(doc, xmlDocCopyNode(element, doc, 1));
    return doc;
}

// Many cases are meant to fail, and their diagnostics would flood the test output.
void quiet(void *, xmlErrorPtr) {}

// Cases that read other documents give them as resources; they are written
// beside the schema, which is then read from a file so that they resolve.
xmlSchematronPtr compileCase(xmlNodePtr testCase, xmlNodePtr schemaElement,
                             const std::filesystem::path &dir) {
    bool resources = false;
    for (xmlNodePtr r = testCase->children; r != nullptr; r = r->next) {
        if (!named(r, "resource")) continue;
        resources = true;
        xmlChar *name = xmlGetProp(r, reinterpret_cast<const xmlChar *>("name"));
        xmlDocPtr rdoc = standalone(firstElement(r));
        // The name is taken relative to dir, the same directory that schema.sch goes to below.
        xmlSaveFile((dir / reinterpret_cast<const char *>(name)).c_str(), rdoc);
        xmlFreeDoc(rdoc);
        xmlFree(name);
    }
    xmlDocPtr sdoc = standalone(schemaElement);
    xmlSchematronParserCtxtPtr pc = nullptr;
    xmlChar *text = nullptr;
    if (resources) {
        std::string file = (dir / "schema.sch").string();
        xmlSaveFile(file.c_str(), sdoc);
        pc = xmlSchematronNewParserCtxt(file.c_str());
    } else {
        int size = 0;
        xmlDocDumpMemory(sdoc, &text, &size);
        pc = xmlSchematronNewMemParserCtxt(reinterpret_cast<const char *>(text), size);
    }
    // The tree is no longer needed, as the parser context works from the file or from the
    // serialized text.
    xmlFreeDoc(sdoc);
    xmlSchematronPtr schema = xmlSchematronParse(pc);
    xmlSchematronFreeParserCtxt(pc);
    // Released only after the parse, because the parser context was created over this memory.
    xmlFree(text);
    return schema;
}

TEST(SchematronConformance, SuiteMatchesExpectedResults) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::string path = tessel::test::conformancePath("schematron/schematrontest.xml").string();
    xmlDocPtr suite = xmlReadFile(path.c_str(), nullptr, 0);
    ASSERT_NE(suite, nullptr) << path;
    xmlSetStructuredErrorFunc(nullptr, quiet);
    char scratchName[] = "/tmp/tessel-schematron-XXXXXX";
    ASSERT_NE(mkdtemp(scratchName), nullptr);
    std::filesystem::path scratch = scratchName;
    std::vector<xmlts::Outcome> outcomes;
    int caseNo = 0;
    for (xmlNodePtr tc = xmlDocGetRootElement(suite)->children; tc != nullptr; tc = tc->next) {
        if (!named(tc, "testCase")) continue;
        // Ids come from the position among the testCase elements, starting at case-1, so inserting
        // a case shifts the ids of all later ones.
        std::string id = "case-" + std::to_string(++caseNo);
        xmlSchematronPtr schema = nullptr;
        int instance = 0;
        for (xmlNodePtr c = tc->children; c != nullptr; c = c->next) {
            if (named(c, "correct") || named(c, "incorrect")) {
                bool want = named(c, "correct");
                schema = compileCase(tc, firstElement(c), scratch);
                // A null schema means refused, so an incorrect schema passes exactly when nothing
                // was compiled.
                bool pass = (schema != nullptr) == want;
                outcomes.push_back({id + "/schema", want ? "correct" : "incorrect", "schematron",
                                    pass, schema != nullptr ? "compiled" : "refused"});
            } else if ((named(c, "valid") || named(c, "invalid")) && schema != nullptr) {
                // Reached only with a compiled schema, so a schema has to come before its
                // instances, and a refused one leaves them without outcomes.
                bool want = named(c, "valid");
                xmlDocPtr doc = standalone(firstElement(c));
                xmlSchematronValidCtxtPtr vc =
                    xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_QUIET);
                int ret = xmlSchematronValidateDoc(vc, doc);
                xmlSchematronFreeValidCtxt(vc);
                xmlFreeDoc(doc);
                // Zero means valid and a positive result means failed assertions. A result of 2
                // passes an invalid instance, while -1 passes neither kind, since the validator
                // itself failed.
                bool pass = ret >= 0 && (ret == 0) == want;
                outcomes.push_back({id + "/instance-" + std::to_string(++instance),
                                    want ? "valid" : "invalid", "schematron", pass,
                                    "result " + std::to_string(ret)});
            }
        }
        xmlSchematronFree(schema);
    }
    // The handler outlives this test unless it is reset, and would silence later tests in the same
    // process.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlFreeDoc(suite);
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    for (const auto &o : outcomes)
        if (!o.pass) std::printf("FAIL %s: %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "schematron.txt", "Schematron suite");
}

}  // namespace
