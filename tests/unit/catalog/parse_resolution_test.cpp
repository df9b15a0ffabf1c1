// Entity loading through the default catalog: a DTD known only to a
// catalog is found, loaded and validated against, without the network.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/relaxng.h>
#include <tessel/tree.h>
#include <tessel/valid.h>
#include <tessel/xmlschemas.h>

#include <cstdlib>
#include <string>

#include "catalog_test_util.h"
#include "fixtures.h"

namespace {

using cattest::xc;

// One row of the parse test. The catalogBody goes inside the catalog element, while doctype and
// body together make the document, so a row can vary what is mapped and what is asked for
// independently.
struct ParseCase {
    const char *name;
    const char *catalogBody;
    const char *doctype;
    const char *body;
    bool loaded;  // the external subset was read
    // Expected result of xmlValidateDocument, 1 for valid and 0 for invalid. It is compared only
    // when loaded is true, so the 0 in the unmapped row is never checked.
    int valid;
};

// A doc that is empty or holds only item elements is valid, and one holding other is not. The
// default for kind appears in no test document, so seeing it in the tree proves this text was
// read.
const char *const kDtd =
    "<!ELEMENT doc (item*)>\n<!ELEMENT item (#PCDATA)>\n"
    "<!ATTLIST item kind CDATA 'plain'>\n";

// Each relative uri is resolved against catalog.xml at the top of the scratch directory, so
// dtd/test.dtd reaches the DTD the test writes. In the rewrite row, dropping the start string from
// the system identifier leaves test.dtd, and rewritePrefix puts dtd/ in front of it.
const ParseCase kCases[] = {
    {"public identifier mapped", "<public publicId='-//Tessel//DTD Test//EN' uri='dtd/test.dtd'/>",
     "<!DOCTYPE doc PUBLIC '-//Tessel//DTD Test//EN' 'http://example.invalid/test.dtd'>",
     "<doc><item>x</item></doc>", true, 1},
    {"system identifier mapped",
     "<system systemId='http://example.invalid/t.dtd' uri='dtd/test.dtd'/>",
     "<!DOCTYPE doc SYSTEM 'http://example.invalid/t.dtd'>", "<doc><item/></doc>", true, 1},
    {"rewritten system identifier",
     "<rewriteSystem systemIdStartString='http://example.invalid/dtds/' rewritePrefix='dtd/'/>",
     "<!DOCTYPE doc SYSTEM 'http://example.invalid/dtds/test.dtd'>", "<doc/>", true, 1},
    {"invalid document against the mapped DTD",
     "<public publicId='-//Tessel//DTD Test//EN' uri='dtd/test.dtd'/>",
     "<!DOCTYPE doc PUBLIC '-//Tessel//DTD Test//EN' 'http://example.invalid/test.dtd'>",
     "<doc><other/></doc>", true, 0},
    {"unmapped http DTD is not fetched",
     "<system systemId='http://elsewhere/' uri='dtd/test.dtd'/>",
     "<!DOCTYPE doc SYSTEM 'http://example.invalid/t.dtd'>", "<doc/>", false, 0},
};

class ParseThroughCatalog : public ::testing::TestWithParam<ParseCase> {
  protected:
    // Runs even after a failed ASSERT has left the test body early. Both steps are needed: the
    // variable would steer the next initialisation to this row's catalog, and the default catalog
    // already loaded would otherwise outlive the test.
    void TearDown() override {
        unsetenv("XML_CATALOG_FILES");
        xmlCatalogCleanup();
    }
};

// Has the variadic shape shared by the generic, validity and schema error hooks, so one function
// can silence them all in rows that are meant to fail.
void quiet(void *, const char *, ...) {}

TEST_P(ParseThroughCatalog, LoadsTheMappedDtd) {
    const ParseCase &c = GetParam();
    cattest::ScratchDir dir;
    dir.write("dtd/test.dtd", kDtd);
    std::string cat = dir.write(
        "catalog.xml", std::string(cattest::kCatalogHead) + ">" + c.catalogBody + "</catalog>");
    // The document lives in sub/, away from the catalog. A uri resolved against the document
    // instead would point at sub/dtd/test.dtd, which is not written, so the test tells the two
    // bases apart.
    std::string doc = dir.write(
        "sub/doc.xml", std::string("<?xml version='1.0'?>\n") + c.doctype + "\n" + c.body + "\n");
    // Order matters here: the variable is set first, cleanup then drops any default catalog left
    // from before, and only after that does initialisation pick up the new file.
    setenv("XML_CATALOG_FILES", cat.c_str(), 1);
    xmlCatalogCleanup();
    xmlInitializeCatalog();
    xmlSetGenericErrorFunc(nullptr, quiet);
    // DTDLOAD asks for the external subset and DTDATTR puts its attribute defaults into the tree.
    // NONET rules out fetching an http address, so a subset that does load came through the
    // catalog.
    xmlDocPtr d = xmlReadFile(doc.c_str(), nullptr,
                              XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_NONET |
                                  XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(d, nullptr);
    // The parse yields a document whether or not the DTD was found, so the subset itself has to be
    // checked. One without any declarations counts as not loaded.
    EXPECT_EQ(d->extSubset != nullptr && d->extSubset->children != nullptr, c.loaded);
    if (c.loaded) {
        xmlValidCtxtPtr v = xmlNewValidCtxt();
        ASSERT_NE(v, nullptr);
        v->error = quiet;
        v->warning = quiet;
        EXPECT_EQ(xmlValidateDocument(v, d), c.valid);
        xmlFreeValidCtxt(v);
        // The attribute default comes from the DTD the catalog named.
        xmlNodePtr item = xmlDocGetRootElement(d)->children;
        // The guard leaves out the empty doc of the rewrite row, where children is null, and the
        // invalid row, whose child is other and has no declared kind.
        if (item != nullptr && c.valid == 1 && item->type == XML_ELEMENT_NODE) {
            auto kind = cattest::take(xmlGetProp(item, xc("kind")));
            EXPECT_EQ(kind.value_or(""), "plain");
        }
    }
    xmlFreeDoc(d);
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Catalog, ParseThroughCatalog, ::testing::ValuesIn(kCases));

TEST(ParseThroughCatalogSwitch, CanBeTurnedOff) {
    cattest::ScratchDir dir;
    dir.write("dtd/test.dtd", kDtd);
    std::string cat = dir.write(
        "catalog.xml", std::string(cattest::kCatalogHead) +
                           "><system systemId='http://example.invalid/t.dtd' uri='dtd/test.dtd'/>"
                           "</catalog>");
    std::string doc =
        dir.write("doc.xml", "<!DOCTYPE doc SYSTEM 'http://example.invalid/t.dtd'><doc/>");
    setenv("XML_CATALOG_FILES", cat.c_str(), 1);
    xmlCatalogCleanup();
    xmlInitializeCatalog();
    xmlSetGenericErrorFunc(nullptr, quiet);
    // The call returns the previous setting, so this also checks that resolution was on until now.
    // The catalog does map the system identifier, which leaves the switch as the reason for the
    // missing subset below.
    EXPECT_EQ(idmapperSetParseResolution(0), 1);
    xmlDocPtr d = xmlReadFile(doc.c_str(), nullptr,
                              XML_PARSE_DTDLOAD | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->extSubset == nullptr || d->extSubset->children == nullptr);
    xmlFreeDoc(d);
    // The setting is not tied to one document or catalog, so it is turned on again for the tests
    // that follow. The 0 confirms that the first call took effect.
    EXPECT_EQ(idmapperSetParseResolution(1), 0);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    unsetenv("XML_CATALOG_FILES");
    xmlCatalogCleanup();
}

// Schema languages read the documents their include and import elements name
// as documents of their own; a catalog maps those network addresses too.
struct SchemaCase {
    const char *name;
    bool relaxng;
    const char *mapped;  // the address the catalog maps to the local part
    const char *main;
    const char *part;
    bool compiles;
};

// Each main schema refers to something only its part declares, the pattern a or the attribute p:x,
// so it cannot compile unless the part was loaded. The last row repeats the import row with
// another mapped address: the import stays unanswered, p:x stays undeclared and compilation fails.
const SchemaCase kSchemaCases[] = {
    {"RELAX NG include", true, "http://example.invalid/part.rng",
     "<grammar xmlns='http://relaxng.org/ns/structure/1.0'>"
     "<include href='http://example.invalid/part.rng'/><start><ref name='a'/></start></grammar>",
     "<grammar xmlns='http://relaxng.org/ns/structure/1.0'>"
     "<define name='a'><element name='a'><empty/></element></define></grammar>",
     true},
    {"XML Schema import", false, "http://example.invalid/part.xsd",
     "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:p='urn:part'>"
     "<xs:import namespace='urn:part' schemaLocation='http://example.invalid/part.xsd'/>"
     "<xs:element name='a'><xs:complexType><xs:attribute ref='p:x'/></xs:complexType>"
     "</xs:element></xs:schema>",
     "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:part'>"
     "<xs:attribute name='x' type='xs:int'/></xs:schema>",
     true},
    {"unmapped address is not fetched", false, "http://elsewhere.invalid/part.xsd",
     "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:p='urn:part'>"
     "<xs:import namespace='urn:part' schemaLocation='http://example.invalid/part.xsd'/>"
     "<xs:element name='a'><xs:complexType><xs:attribute ref='p:x'/></xs:complexType>"
     "</xs:element></xs:schema>",
     "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:part'>"
     "<xs:attribute name='x' type='xs:int'/></xs:schema>",
     false},
};

class SchemaThroughCatalog : public ::testing::TestWithParam<SchemaCase> {
  protected:
    void TearDown() override {
        unsetenv("XML_CATALOG_FILES");
        xmlCatalogCleanup();
        xmlSetGenericErrorFunc(nullptr, nullptr);
    }
};

TEST_P(SchemaThroughCatalog, LoadsTheMappedPart) {
    const SchemaCase &c = GetParam();
    cattest::ScratchDir dir;
    dir.write("local/part", c.part);
    // A uri entry is used rather than a system entry, because include and import addresses are
    // looked up as URIs and not as external identifiers.
    std::string cat = dir.write("catalog.xml", std::string(cattest::kCatalogHead) +
                                                   "><uri name='" + c.mapped +
                                                   "' uri='local/part'/></catalog>");
    std::string main = dir.write("main", c.main);
    setenv("XML_CATALOG_FILES", cat.c_str(), 1);
    xmlCatalogCleanup();
    xmlInitializeCatalog();
    xmlSetGenericErrorFunc(nullptr, quiet);
    bool compiled = false;
    if (c.relaxng) {
        xmlRelaxNGParserCtxtPtr pc = xmlRelaxNGNewParserCtxt(main.c_str());
        ASSERT_NE(pc, nullptr);
        xmlRelaxNGSetParserErrors(pc, quiet, quiet, nullptr);
        xmlRelaxNGPtr s = xmlRelaxNGParse(pc);
        // Only success is kept, since the schema is freed before the comparison. In the failing
        // row the free call receives null.
        compiled = s != nullptr;
        xmlRelaxNGFree(s);
        xmlRelaxNGFreeParserCtxt(pc);
    } else {
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(main.c_str());
        ASSERT_NE(pc, nullptr);
        xmlSchemaSetParserErrors(pc, quiet, quiet, nullptr);
        xmlSchemaPtr s = xmlSchemaParse(pc);
        compiled = s != nullptr;
        xmlSchemaFree(s);
        xmlSchemaFreeParserCtxt(pc);
    }
    EXPECT_EQ(compiled, c.compiles);
}

INSTANTIATE_TEST_SUITE_P(Catalog, SchemaThroughCatalog, ::testing::ValuesIn(kSchemaCases),
                         [](const auto &info) { return tessel::test::testName(info.param.name); });

// The document a caller names by a local path is read from that path even
// when a catalog maps the same string elsewhere.
TEST(ParseThroughCatalogTopLevel, LocalNameIsReadAsGiven) {
    cattest::ScratchDir dir;
    std::string doc = dir.write("doc.xml", "<here/>");
    dir.write("other.xml", "<there/>");
    // Maps the document's own path to other.xml, so a lookup on the top-level name would yield the
    // root element there instead of here.
    std::string cat = dir.write("catalog.xml", std::string(cattest::kCatalogHead) +
                                                   "><system systemId='" + doc +
                                                   "' uri='other.xml'/></catalog>");
    setenv("XML_CATALOG_FILES", cat.c_str(), 1);
    xmlCatalogCleanup();
    xmlInitializeCatalog();
    xmlDocPtr d = xmlReadFile(doc.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(xmlDocGetRootElement(d)->name), "here");
    xmlFreeDoc(d);
    unsetenv("XML_CATALOG_FILES");
    xmlCatalogCleanup();
}

}  // namespace
