// The W3C XML Schema test suite (XML Schema 1.0 cases): schema validity and instance validity, with
// instances validated as trees and as SAX streams; disputed ("queried") cases are counted apart.
#include <gtest/gtest.h>

#include <tessel/catalog.h>
#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlschemas.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "xmlts_results.h"
#include "xsts_index.h"

namespace {

namespace fs = std::filesystem;

using xsts::Group;
using xsts::Instance;
using xsts::prop;
using xsts::readSuite;

// Compiles one schema per group, compares the result with the suite's expectation, then checks the
// group's instances against that schema as trees or as streams. runSuite drives it: readSuite
// supplies the groups, compile yields a schema or null, and the validators' return value is read
// as 0 for valid, positive for refused and negative for an internal error. The schema is shared by
// the group's instances and freed after the last. The error handler and the catalog are library
// settings, not arguments, so they are in place before the first compile and cleared after the
// last group.
void silent(void *, const char *, ...) {}

// One schema from the group's documents: the first alone, or a wrapper importing them all.
xmlSchemaPtr compile(const Group &g) {
    xmlSchemaParserCtxtPtr pc = nullptr;
    // Declared outside the branch so that the bytes given to xmlSchemaNewMemParserCtxt are still
    // alive when xmlSchemaParse runs.
    std::string wrapper;
    if (g.schemas.size() == 1) {
        pc = xmlSchemaNewParserCtxt(g.schemas[0].c_str());
    } else {
        wrapper = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";
        for (auto &s : g.schemas) {
            xmlDocPtr d = xmlReadFile(s.c_str(), nullptr, XML_PARSE_NONET);
            std::string tns = d != nullptr ? prop(xmlDocGetRootElement(d), "targetNamespace") : "";
            if (d != nullptr) xmlFreeDoc(d);
            // The wrapper has no target namespace, and an import without a namespace is not
            // allowed there, so such a document has to be included. A document that could not be
            // read also arrives here with an empty tns.
            if (tns.empty())
                wrapper += "<xs:include schemaLocation='file://" + s + "'/>";
            else
                wrapper += "<xs:import namespace='" + tns + "' schemaLocation='file://" + s + "'/>";
        }
        wrapper += "</xs:schema>";
        pc = xmlSchemaNewMemParserCtxt(wrapper.data(), static_cast<int>(wrapper.size()));
    }
    if (pc == nullptr) return nullptr;
    xmlSchemaSetParserErrors(pc, silent, silent, nullptr);
    xmlSchemaPtr s = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    return s;
}

int validateTree(xmlSchemaPtr s, const std::string &path) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOENT | XML_PARSE_NONET);
    // Counts as refused, so a malformed file meets an expectation of "invalid" and fails one of
    // "valid".
    if (doc == nullptr) return 1;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidErrors(v, silent, silent, nullptr);
    int r = xmlSchemaValidateDoc(v, doc);
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(doc);
    return r;
}

int validateStream(xmlSchemaPtr s, const std::string &path) {
    xmlParserInputBufferPtr in = xmlParserInputBufferCreateFilename(path.c_str(), XML_CHAR_ENCODING_NONE);
    // Same convention as validateTree: input that cannot be opened is a refusal, not an internal
    // error.
    if (in == nullptr) return 1;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidErrors(v, silent, silent, nullptr);
    int r = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, nullptr, nullptr);
    xmlSchemaFreeValidCtxt(v);
    return r;
}

void runSuite(bool stream, const char *listName, const char *title) {
    if (!tessel::test::conformanceAvailable()) GTEST_SKIP() << "conformance suites not present";
    fs::path root = tessel::test::conformancePath("xsdtests");
    if (!fs::exists(root / "suite.xml")) GTEST_SKIP() << "xsdtests not present";
    xmlSetGenericErrorFunc(nullptr, silent);
    // The suite's own schema (the introspection cases) imports XLink by its
    // network address; a catalog maps it to a local copy, as a user would.
    xmlCatalogCleanup();
    ASSERT_EQ(xmlLoadCatalog(tessel::test::fixturePath("xsd-suite/catalog.xml").c_str()), 0);
    std::vector<Group> groups = readSuite(root);
    std::vector<xmlts::Outcome> outcomes;
    for (const Group &g : groups) {
        xmlSchemaPtr s = compile(g);
        // Schema verdicts are recorded in the tree run alone; the stream run compiles the same
        // schemas and would only count them twice.
        if (!stream) {
            bool pass = (s != nullptr) == g.schemaValid;
            outcomes.push_back({g.id + "/" + g.schemaName, g.schemaQueried ? "queried" : "schema", g.suite,
                                pass, std::string(s != nullptr ? "schema accepted: " : "schema refused: ") + g.schemas[0]});
        }
        for (const Instance &in : g.instances) {
            if (s == nullptr) {
                // When the schema should have compiled, its instances all fail with it. When
                // refusal was expected they have nothing to be checked against and leave no
                // outcome.
                if (g.schemaValid)
                    outcomes.push_back({g.id + "/" + in.name, in.queried ? "queried" : "instance", g.suite,
                                        false, "schema refused"});
                continue;
            }
            int r = stream ? validateStream(s, in.path) : validateTree(s, in.path);
            // A negative r passes neither way: with r = -1 a valid instance fails r == 0 and an
            // invalid one fails r > 0.
            bool pass = in.valid ? r == 0 : r > 0;
            outcomes.push_back({g.id + "/" + in.name, in.queried ? "queried" : "instance", g.suite, pass,
                                std::string(r == 0 ? "instance accepted: " : (r > 0 ? "instance refused: " : "internal error: ")) +
                                    in.path + " with " + g.schemas[0]});
        }
        xmlSchemaFree(s);
    }
    // Drops the mapping so that it does not reach tests run later in this process.
    xmlCatalogCleanup();
    xmlSetGenericErrorFunc(nullptr, nullptr);
    // TESSEL_XSD_FAILURES names a file that receives every failing case and why.
    if (const char *report = std::getenv("TESSEL_XSD_FAILURES")) {
        // Mode "w" starts the file afresh on each runSuite call, so it holds the failures of the
        // latest run only. A path that cannot be opened is passed over and the results are still
        // reported below.
        if (FILE *f = std::fopen(report, "w")) {
            for (auto &o : outcomes)
                if (!o.pass) std::fprintf(f, "%s\t%s\t%s\n", o.category.c_str(), o.id.c_str(), o.why.c_str());
            std::fclose(f);
        }
    }
    xmlts::reportOutcomes(outcomes, listName, title);
}

TEST(XsdConformance, SchemasAndTreeInstances) {
    runSuite(false, "xsd_tree.txt", "XML Schema 1.0 test suite: schemas and instances as trees");
}

TEST(XsdConformance, StreamInstances) {
    runSuite(true, "xsd_stream.txt", "XML Schema 1.0 test suite: instances as SAX streams");
}

}  // namespace
