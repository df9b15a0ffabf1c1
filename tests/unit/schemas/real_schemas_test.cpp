// Schemas read from files: one composed with include (chameleon), import and redefine, and DocBook 5
// from Debian's docbook5-xml package (skipped when it is not installed), each with hand-edited
// invalid instances and the messages they must get.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string messages;

void collect(void *, const char *msg, ...) {
    char buf[8192];
    va_list ap;
    va_start(ap, msg);
    std::vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    messages += buf;
}

std::string dataPath(const char *name) {
    return (std::filesystem::path(__FILE__).parent_path() / "data" / name).string();
}

struct RealCase {
    const char *name;
    const char *schema;    // absolute path of the installed schema
    const char *instance;  // in data/
    int errors;
    std::vector<std::string> expected;  // messages that must appear
};

const char *const kDocbook = "/usr/share/xml/docbook/schema/xsd/5.0/docbook.xsd";
const char *const kDb = "{http://docbook.org/ns/docbook}";

const std::string kComposed = dataPath("chameleon_main.xsd");

const std::vector<RealCase> cases = {
    {"composed_valid", kComposed.c_str(), "composed.xml", 0, {}},
    {"composed_invalid", kComposed.c_str(), "composed_bad.xml", 3,
     {"Element '{urn:m}k': This element is not expected. Expected is ( k ).",
      "Element '{urn:o}stamp': 'yesterday' is not a valid value of the atomic type 'xs:dateTime'.",
      "Element '{urn:m}note', attribute 'lang': 'en!' is not a valid value of the atomic type 'xs:language'."}},
    {"docbook_valid", kDocbook, "docbook_article.xml", 0, {}},
    {"docbook_invalid", kDocbook, "docbook_article_bad.xml", 3,
     {std::string("Element '") + kDb + "bogus': This element is not expected. Expected is ( " + kDb + "title",
      std::string("Element '") + kDb + "itemizedlist': Missing child element(s). Expected is one of ( " + kDb +
          "title",
      "IDREF attribute or element value 'nowhere' references an unknown ID."}},
};

class RealSchema : public testing::TestWithParam<RealCase> {};

TEST_P(RealSchema, ValidatesAsPublished) {
    const RealCase &c = GetParam();
    if (!std::filesystem::exists(c.schema)) GTEST_SKIP() << c.schema << " is not installed";
    messages.clear();
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(c.schema);
    xmlSchemaSetParserErrors(pc, collect, collect, nullptr);
    xmlSchemaPtr s = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    ASSERT_NE(s, nullptr) << messages;
    std::string path = dataPath(c.instance);
    for (bool stream : {false, true}) {
        messages.clear();
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
        xmlSchemaSetValidErrors(v, collect, collect, nullptr);
        int r;
        if (stream) {
            r = xmlSchemaValidateStream(v, xmlParserInputBufferCreateFilename(path.c_str(), XML_CHAR_ENCODING_NONE),
                                        XML_CHAR_ENCODING_NONE, nullptr, nullptr);
        } else {
            xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
            ASSERT_NE(doc, nullptr);
            r = xmlSchemaValidateDoc(v, doc);
            xmlFreeDoc(doc);
        }
        xmlSchemaFreeValidCtxt(v);
        EXPECT_EQ(r, c.errors) << (stream ? "stream: " : "tree: ") << messages;
        for (const std::string &m : c.expected) EXPECT_NE(messages.find(m), std::string::npos) << m << "\n" << messages;
    }
    xmlSchemaFree(s);
}

INSTANTIATE_TEST_SUITE_P(Installed, RealSchema, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
