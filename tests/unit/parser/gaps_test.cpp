// Inputs a differential run against other parsers showed handled wrongly,
// each standing for its class: NUL bytes in declaration values, names of
// the DTD that are not QNames, byte order marks and wide encodings that
// contradict the declaration (or stand without one), and undeclared
// parameter entities, which XML makes a validity matter only.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/tree.h>

#include <string>

namespace {

using namespace std::string_literals;

struct GapCase {
    const char *name;
    std::string bytes;
    bool wellFormed;
    int code;  // the first error's code (level error or fatal), 0 for none
};

std::string utf16be(const std::string &ascii, bool bom) {
    std::string out = bom ? "\xFE\xFF"s : ""s;
    for (char c : ascii) out += '\0', out += c;
    return out;
}

std::string ucs4be(const std::string &ascii) {
    std::string out;
    for (char c : ascii) out += "\0\0\0"s, out += c;
    return out;
}

const GapCase kCases[] = {
    {"NUL in the version", "<?xml version=\"1.0\0x\"?><a/>"s, false, XML_ERR_INVALID_CHAR},
    {"NUL in the encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\0x\"?><a/>"s, false,
     XML_ERR_INVALID_CHAR},
    {"NUL in standalone", "<?xml version=\"1.0\" standalone=\"yes\0x\"?><a/>"s, false,
     XML_ERR_INVALID_CHAR},
    {"control character in the version", "<?xml version=\"1.0\x01\"?><a/>"s, false,
     XML_ERR_INVALID_CHAR},
    {"NUL in a system literal", "<!DOCTYPE a SYSTEM \"x\0y\"><a/>"s, false, XML_ERR_INVALID_CHAR},
    {"document type name not a QName", "<!DOCTYPE :a><a/>"s, true, XML_NS_ERR_QNAME},
    {"element declaration name not a QName", "<!DOCTYPE a [<!ELEMENT a:b: EMPTY>]><a/>"s, true,
     XML_NS_ERR_QNAME},
    {"attribute list names not QNames", "<!DOCTYPE a [<!ATTLIST a :c CDATA #IMPLIED>]><a/>"s, true,
     XML_NS_ERR_QNAME},
    {"content model name not a QName", "<!DOCTYPE a [<!ELEMENT a (b:)>]><a/>"s, true,
     XML_NS_ERR_QNAME},
    {"QNames in declarations pass", "<!DOCTYPE p:a [<!ELEMENT p:a (p:b)*>]><p:a xmlns:p='u'/>"s,
     true, 0},
    {"UTF-16BE mark with UTF-16LE declared",
     utf16be("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>", true), false,
     XML_ERR_INVALID_ENCODING},
    {"UTF-16BE mark with UCS-4 declared",
     utf16be("<?xml version=\"1.0\" encoding=\"UCS-4\"?><a/>", true), false,
     XML_ERR_INVALID_ENCODING},
    {"UTF-16BE mark with UTF-16 declared",
     utf16be("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", true), true, 0},
    {"UTF-16 with a mark and no declaration", utf16be("<a/>", true), true, 0},
    {"UTF-16BE mark with a name that only begins like UTF-16",
     utf16be("<?xml version=\"1.0\" encoding=\"UTF-16TF\"?><a/>", true), false,
     XML_ERR_INVALID_ENCODING},
    {"UTF-16BE mark with UTF-16BE and more",
     utf16be("<?xml version=\"1.0\" encoding=\"UTF-16BEX\"?><a/>", true), false,
     XML_ERR_INVALID_ENCODING},
    {"UTF-16BE mark with UCS-2 declared",
     utf16be("<?xml version=\"1.0\" encoding=\"UCS-2\"?><a/>", true), true, 0},
    {"UCS-4 with neither mark nor declaration", ucs4be("<a/>"), false, XML_ERR_INVALID_ENCODING},
    {"undeclared parameter entity in a subset with references", "<!DOCTYPE r [ %u; ]><r/>"s, true,
     0},
};

struct Seen {
    int code = 0;
};

void firstError(void *data, xmlErrorPtr err) {
    auto *s = static_cast<Seen *>(data);
    if (s->code == 0 && err->level >= XML_ERR_ERROR) s->code = err->code;
}

class Gap : public ::testing::TestWithParam<GapCase> {};

TEST_P(Gap, ReportedAsXmlSays) {
    const GapCase &c = GetParam();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    Seen seen;
    xmlSetStructuredErrorFunc(&seen, firstError);
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                      "gap.xml", nullptr, XML_PARSE_NOWARNING);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    EXPECT_EQ(ctxt->wellFormed != 0, c.wellFormed) << c.name;
    EXPECT_EQ(seen.code, c.code) << c.name;
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
}

INSTANTIATE_TEST_SUITE_P(Differential, Gap, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GapCase> &i) {
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A recovering parse resumes where a broken XML declaration went wrong,
// also when the declared encoding makes the input decode into a new buffer
// (the place to resume from used to point into the old one, so where the
// parse went on depended on where the allocator put the two buffers).
TEST(GapRecovery, ResumesAtTheBrokenDeclaration) {
    for (const char *enc : {"ASCII", "ISO-8859-1", "UTF-8"}) {
        const std::string text =
            std::string("<?xml version='1.0' encoding='") + enc + "' standalone='yes' >\n<doc/>";
        struct Where {
            int code = 0, line = 0, col = 0;
        } where;
        xmlSetStructuredErrorFunc(&where, [](void *data, xmlErrorPtr err) {
            auto *w = static_cast<Where *>(data);
            if (err->code == XML_ERR_DOCUMENT_START && w->code == 0)
                *w = {err->code, err->line, err->int2};
        });
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                      XML_PARSE_RECOVER);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        const int fault = static_cast<int>(text.find(" >")) + 1;  // the column of the blank
        EXPECT_EQ(where.code, XML_ERR_DOCUMENT_START) << enc;
        EXPECT_EQ(where.line, 1) << enc;
        EXPECT_GE(where.col, fault) << enc;
        ASSERT_NE(doc, nullptr) << enc;
        EXPECT_STREQ(reinterpret_cast<const char *>(xmlDocGetRootElement(doc)->name), "doc");
        xmlFreeDoc(doc);
    }
}

}  // namespace
