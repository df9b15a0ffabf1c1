// Characters an encoding lacks, in every kind of node: a reference where one
// means the same character, a failed save (with a message naming the place)
// where it would mean something else. Never output that reads back as
// another tree.
#include <gtest/gtest.h>
#include <tessel/c14n.h>
#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>

#include <cstring>
#include <string>

#include "save_helpers.h"

using tessel::test::DocPtr;
using tessel::test::X;

namespace {

struct MarkupCase {
    const char *name;
    const char *doc;          // holds U+20AC, which none of the encodings below has
    const char *failsIn;      // null: the save must succeed; else the message names this
};

const MarkupCase kCases[] = {
    {"text", "<p>\xE2\x82\xAC</p>", nullptr},
    {"attribute_value", "<p a=\"\xE2\x82\xAC\"/>", nullptr},
    {"cdata", "<p><![CDATA[a\xE2\x82\xAC]]b]]></p>", nullptr},
    {"cdata_only_the_character", "<p><![CDATA[\xE2\x82\xAC]]></p>", nullptr},
    {"comment", "<p><!-- \xE2\x82\xAC --></p>", "comment in p"},
    {"pi_data", "<p><?pi \xE2\x82\xAC?></p>", "processing instruction pi"},
    {"pi_target", "<p><?pi\xE2\x82\xAC x?></p>", "processing instruction pi"},
    {"element_name", "<p\xE2\x82\xAC/>", "element name p"},
    {"attribute_name", "<p a\xE2\x82\xAC=\"1\"/>", "attribute name a"},
    {"namespace_prefix", "<p\xE2\x82\xAC:p xmlns:p\xE2\x82\xAC=\"urn:x\"/>", "element name p"},
};

const char *const kEncodings[] = {"ISO-8859-1", "US-ASCII", "Shift_JIS"};

std::string canonical(xmlDocPtr doc) {
    xmlChar *out = nullptr;
    int n = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 1, &out);
    if (n < 0) return "<c14n failed>";
    std::string s(reinterpret_cast<const char *>(out), static_cast<std::size_t>(n));
    xmlFree(out);
    return s;
}

std::string lastMessage;
void keepMessage(void *, xmlErrorPtr err) {
    if (err != nullptr && err->message != nullptr) lastMessage = err->message;
}

TEST(UnencodableMarkup, ReferenceOnlyWhereItMeansTheCharacter) {
    for (const MarkupCase &c : kCases) {
        for (const char *enc : kEncodings) {
            SCOPED_TRACE(std::string(c.name) + " in " + enc);
            DocPtr doc(xmlReadMemory(c.doc, static_cast<int>(std::strlen(c.doc)), "case.xml",
                                     nullptr, 0));
            ASSERT_NE(doc, nullptr);
            lastMessage.clear();
            xmlSetStructuredErrorFunc(nullptr, keepMessage);
            std::string out = tessel::test::saveDoc(doc.get(), 0, enc);
            xmlSetStructuredErrorFunc(nullptr, nullptr);
            if (c.failsIn != nullptr) {
                EXPECT_EQ(out.rfind("<failed>", 0), 0u) << out;
                EXPECT_NE(lastMessage.find(c.failsIn), std::string::npos) << lastMessage;
                EXPECT_NE(lastMessage.find("U+20AC"), std::string::npos) << lastMessage;
                EXPECT_NE(lastMessage.find(enc), std::string::npos) << lastMessage;
                continue;
            }
            ASSERT_EQ(out.rfind("<failed>", 0), std::string::npos) << out;
            DocPtr back(xmlReadMemory(out.data(), static_cast<int>(out.size()), "back.xml",
                                      nullptr, 0));
            ASSERT_NE(back, nullptr) << out;
            EXPECT_EQ(canonical(back.get()), canonical(doc.get())) << out;
        }
    }
}

}  // namespace
