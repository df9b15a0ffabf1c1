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

namespace {

namespace fs = std::filesystem;

const char *const kTsNs = "http://www.w3.org/XML/2004/xml-schema-test-suite/";
const char *const kXlinkNs = "http://www.w3.org/1999/xlink";

struct Instance {
    std::string name, path;
    bool valid = false;
    bool queried = false;
};

struct Group {
    std::string id;  // set/group
    std::string suite;
    std::vector<std::string> schemas;
    bool hasSchemaTest = false;
    bool schemaValid = false;
    bool schemaQueried = false;
    std::string schemaName;
    std::vector<Instance> instances;
};

void silent(void *, const char *, ...) {}

std::string prop(xmlNodePtr n, const char *name, const char *ns = nullptr) {
    xmlChar *v = ns != nullptr ? xmlGetNsProp(n, reinterpret_cast<const xmlChar *>(name),
                                              reinterpret_cast<const xmlChar *>(ns))
                               : xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
    std::string s = v != nullptr ? reinterpret_cast<char *>(v) : "";
    if (v != nullptr) xmlFree(v);
    return s;
}

bool isTs(xmlNodePtr n, const char *local) {
    return n->type == XML_ELEMENT_NODE && n->ns != nullptr &&
           std::strcmp(reinterpret_cast<const char *>(n->ns->href), kTsNs) == 0 &&
           std::strcmp(reinterpret_cast<const char *>(n->name), local) == 0;
}

// Whether a version list admits XML Schema 1.0 (an absent list does).
bool admits10(const std::string &versions) {
    if (versions.empty()) return true;
    std::istringstream in(versions);
    std::string tok;
    bool has10 = false, only11 = false;
    while (in >> tok) {
        if (tok == "1.0") has10 = true;
        if (tok == "1.1" || tok.find("CTA") != std::string::npos || tok == "Unicode_6.0.0" ||
            tok == "XML_1.1")
            only11 = true;
    }
    return has10 || !only11;
}

// The 1.0 expectation of a test: "valid", "invalid", or "" when none applies.
std::string expected10(xmlNodePtr test, bool &queried) {
    std::string generic, specific;
    queried = false;
    for (xmlNodePtr c = test->children; c != nullptr; c = c->next) {
        if (isTs(c, "expected")) {
            std::string v = prop(c, "version");
            std::string validity = prop(c, "validity");
            if (v.empty())
                generic = validity;
            else if (admits10(v) && v.find("1.0") != std::string::npos)
                specific = validity;
            else if (admits10(v) && specific.empty() && generic.empty())
                generic = validity;
        } else if (isTs(c, "current")) {
            queried = prop(c, "status") == "queried";
        }
    }
    std::string r = !specific.empty() ? specific : generic;
    return r == "valid" || r == "invalid" ? r : "";
}

std::vector<Group> readSuite(const fs::path &root) {
    std::vector<Group> groups;
    xmlDocPtr suite = xmlReadFile((root / "suite.xml").string().c_str(), nullptr, XML_PARSE_NONET);
    if (suite == nullptr) return groups;
    for (xmlNodePtr ref = xmlDocGetRootElement(suite)->children; ref != nullptr; ref = ref->next) {
        if (!isTs(ref, "testSetRef")) continue;
        fs::path setPath = root / prop(ref, "href", kXlinkNs);
        xmlDocPtr set = xmlReadFile(setPath.string().c_str(), nullptr, XML_PARSE_NONET);
        if (set == nullptr) continue;  // the NIST datatype set is not in the copy
        xmlNodePtr top = xmlDocGetRootElement(set);
        std::string setName = prop(top, "name");
        // The suite's notes call the IBM, Saxonica and Oracle contributions
        // XSD 1.1 tests: without a version of their own they are 1.1 only.
        std::string contributor = setPath.parent_path().filename().string();
        bool default11 = contributor == "ibmMeta" || contributor == "saxonMeta" || contributor == "oracleMeta";
        auto admits = [&](const std::string &v) { return v.empty() ? !default11 : admits10(v); };
        std::string setVersion = prop(top, "version");
        if (admits(setVersion)) {
            for (xmlNodePtr g = top->children; g != nullptr; g = g->next) {
                if (!isTs(g, "testGroup")) continue;
                std::string gv = prop(g, "version");
                if (gv.empty()) gv = setVersion;
                if (!admits(gv)) continue;
                Group grp;
                grp.id = setName + "/" + prop(g, "name");
                grp.suite = setPath.parent_path().filename().string();
                for (xmlNodePtr t = g->children; t != nullptr; t = t->next) {
                    if (!(isTs(t, "schemaTest") || isTs(t, "instanceTest"))) continue;
                    std::string tv = prop(t, "version");
                    if (!admits(tv.empty() ? gv : tv)) continue;
                    bool queried = false;
                    std::string exp = expected10(t, queried);
                    if (isTs(t, "schemaTest")) {
                        for (xmlNodePtr d = t->children; d != nullptr; d = d->next)
                            if (isTs(d, "schemaDocument"))
                                grp.schemas.push_back(
                                    fs::weakly_canonical(setPath.parent_path() / prop(d, "href", kXlinkNs)).string());
                        if (exp.empty()) {
                            grp.schemas.clear();
                            break;
                        }
                        grp.hasSchemaTest = true;
                        grp.schemaValid = exp == "valid";
                        grp.schemaQueried = queried;
                        grp.schemaName = prop(t, "name");
                    } else {
                        if (exp.empty()) continue;
                        for (xmlNodePtr d = t->children; d != nullptr; d = d->next)
                            if (isTs(d, "instanceDocument")) {
                                Instance in;
                                in.name = prop(t, "name");
                                in.path = fs::weakly_canonical(setPath.parent_path() / prop(d, "href", kXlinkNs)).string();
                                in.valid = exp == "valid";
                                in.queried = queried;
                                grp.instances.push_back(in);
                            }
                    }
                }
                if (grp.hasSchemaTest) groups.push_back(std::move(grp));
            }
        }
        xmlFreeDoc(set);
    }
    xmlFreeDoc(suite);
    return groups;
}

// One schema from the group's documents: the first alone, or a wrapper importing them all.
xmlSchemaPtr compile(const Group &g) {
    xmlSchemaParserCtxtPtr pc = nullptr;
    std::string wrapper;
    if (g.schemas.size() == 1) {
        pc = xmlSchemaNewParserCtxt(g.schemas[0].c_str());
    } else {
        wrapper = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";
        for (auto &s : g.schemas) {
            xmlDocPtr d = xmlReadFile(s.c_str(), nullptr, XML_PARSE_NONET);
            std::string tns = d != nullptr ? prop(xmlDocGetRootElement(d), "targetNamespace") : "";
            if (d != nullptr) xmlFreeDoc(d);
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
        if (!stream) {
            bool pass = (s != nullptr) == g.schemaValid;
            outcomes.push_back({g.id + "/" + g.schemaName, g.schemaQueried ? "queried" : "schema", g.suite,
                                pass, std::string(s != nullptr ? "schema accepted: " : "schema refused: ") + g.schemas[0]});
        }
        for (const Instance &in : g.instances) {
            if (s == nullptr) {
                if (g.schemaValid)
                    outcomes.push_back({g.id + "/" + in.name, in.queried ? "queried" : "instance", g.suite,
                                        false, "schema refused"});
                continue;
            }
            int r = stream ? validateStream(s, in.path) : validateTree(s, in.path);
            bool pass = in.valid ? r == 0 : r > 0;
            outcomes.push_back({g.id + "/" + in.name, in.queried ? "queried" : "instance", g.suite, pass,
                                std::string(r == 0 ? "instance accepted: " : (r > 0 ? "instance refused: " : "internal error: ")) +
                                    in.path + " with " + g.schemas[0]});
        }
        xmlSchemaFree(s);
    }
    xmlCatalogCleanup();
    xmlSetGenericErrorFunc(nullptr, nullptr);
    // TESSEL_XSD_FAILURES names a file that receives every failing case and why.
    if (const char *report = std::getenv("TESSEL_XSD_FAILURES")) {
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
