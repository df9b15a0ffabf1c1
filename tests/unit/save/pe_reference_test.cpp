// Parameter-entity references of the internal subset are written back in
// their place, so the document read again means what it meant: an empty or
// unread reference keeps an undeclared entity a warning, and what a
// reference declares is declared again by reading it, not twice.
#include <gtest/gtest.h>

#include <tessel/entities.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <cstring>
#include <string>

namespace {

struct PeCase {
    const char *name;
    const char *doc;
    const char *written;  // a part of the written subset
    const char *entity;   // a general entity the document declares, or null
};

const PeCase kCases[] = {
    {"empty text", "<!DOCTYPE a [<!ENTITY % p \"\">%p;]><a>&u;</a>", "%p;", nullptr},
    {"text that declares an entity",
     "<!DOCTYPE a [<!ENTITY % p \"<!ENTITY x 'y'>\">%p;]><a>&x;</a>", "\n%p;\n]>", "x"},
    {"text that declares an element and a comment",
     "<!DOCTYPE a [<!ENTITY % p \"<!ELEMENT a ANY><!-- c -->\">%p;<!ENTITY z 'w'>]><a>&z;</a>",
     "%p;\n<!ENTITY z \"w\">", "z"},
};

class PeReference : public ::testing::TestWithParam<PeCase> {};

TEST_P(PeReference, WrittenBackInPlace) {
    const PeCase &c = GetParam();
    const int options = XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc =
        xmlReadMemory(c.doc, static_cast<int>(strlen(c.doc)), "pe.xml", nullptr, options);
    ASSERT_NE(doc, nullptr) << c.name;
    xmlChar *out = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &out, &size);
    ASSERT_NE(out, nullptr);
    std::string text(reinterpret_cast<char *>(out), static_cast<size_t>(size));
    EXPECT_NE(text.find(c.written), std::string::npos) << c.name << ":\n" << text;
    if (c.entity) {
        EXPECT_NE(xmlGetDocEntity(doc, BAD_CAST c.entity), nullptr) << c.name;
    }

    // Read again: well formed, the same declarations, none of them twice.
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    xmlDocPtr again = xmlCtxtReadMemory(ctxt, text.data(), size, "again.xml", nullptr,
                                        options | XML_PARSE_DTDVALID);
    ASSERT_NE(again, nullptr) << c.name;
    EXPECT_EQ(ctxt->wellFormed, 1) << c.name << ":\n" << text;
    if (c.entity) {
        EXPECT_NE(xmlGetDocEntity(again, BAD_CAST c.entity), nullptr) << c.name;
    }
    EXPECT_EQ(std::string(text).find("<!ENTITY x"), text.rfind("<!ENTITY x")) << text;
    xmlFreeDoc(again);
    xmlFreeParserCtxt(ctxt);
    xmlFree(out);
    xmlFreeDoc(doc);
}

INSTANTIATE_TEST_SUITE_P(Subset, PeReference, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PeCase> &i) {
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
