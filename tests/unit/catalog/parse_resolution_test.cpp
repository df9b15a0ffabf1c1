// Entity loading through the default catalog: a DTD known only to a
// catalog is found, loaded and validated against, without the network.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/valid.h>

#include <cstdlib>
#include <string>

#include "catalog_test_util.h"

namespace {

using cattest::xc;

struct ParseCase {
    const char *name;
    const char *catalogBody;
    const char *doctype;
    const char *body;
    bool loaded;  // the external subset was read
    int valid;
};

const char *const kDtd =
    "<!ELEMENT doc (item*)>\n<!ELEMENT item (#PCDATA)>\n"
    "<!ATTLIST item kind CDATA 'plain'>\n";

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
    void TearDown() override {
        unsetenv("XML_CATALOG_FILES");
        xmlCatalogCleanup();
    }
};

void quiet(void *, const char *, ...) {}

TEST_P(ParseThroughCatalog, LoadsTheMappedDtd) {
    const ParseCase &c = GetParam();
    cattest::ScratchDir dir;
    dir.write("dtd/test.dtd", kDtd);
    std::string cat = dir.write(
        "catalog.xml", std::string(cattest::kCatalogHead) + ">" + c.catalogBody + "</catalog>");
    std::string doc = dir.write(
        "sub/doc.xml", std::string("<?xml version='1.0'?>\n") + c.doctype + "\n" + c.body + "\n");
    setenv("XML_CATALOG_FILES", cat.c_str(), 1);
    xmlCatalogCleanup();
    xmlInitializeCatalog();
    xmlSetGenericErrorFunc(nullptr, quiet);
    xmlDocPtr d = xmlReadFile(doc.c_str(), nullptr,
                              XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_NONET |
                                  XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(d, nullptr);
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
    EXPECT_EQ(idmapperSetParseResolution(0), 1);
    xmlDocPtr d = xmlReadFile(doc.c_str(), nullptr,
                              XML_PARSE_DTDLOAD | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->extSubset == nullptr || d->extSubset->children == nullptr);
    xmlFreeDoc(d);
    EXPECT_EQ(idmapperSetParseResolution(1), 0);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    unsetenv("XML_CATALOG_FILES");
    xmlCatalogCleanup();
}

}  // namespace
