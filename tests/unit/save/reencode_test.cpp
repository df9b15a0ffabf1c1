// Documents written in another encoding and parsed back: the same characters, the right
// declaration.
#include <gtest/gtest.h>
#include <tessel/encoding.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>

#include <string>

#include "save_helpers.h"

using tessel::test::DocPtr;
using tessel::test::X;

namespace {

// Latin, the euro sign, Japanese, a character outside the BMP and the markup
// characters, in text and in an attribute value. No declaration: the tree
// has no encoding of its own.
const char kSource[] =
    "<r a=\"\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5 &lt;&amp;&quot;\">"
    "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 &lt;&amp;&gt;"
    "<s>\xC3\xBF\xC3\x80</s></r>\n";

struct Target {
    const char *encoding;
    // Bytes that must appear in the output: how an unencodable character is
    // written, or an encodable one written as itself ("" when not checked).
    const char *mustContain;
};

const Target kTargets[] = {
    {"ISO-8859-1", "caf\xE9 &#8364; &#26085;&#26412; &#128512;"},
    {"US-ASCII", "caf&#233; &#8364; &#26085;&#26412; &#128512;"},
    {"UTF-16", ""},
    {"UTF-16LE", ""},
    {"UTF-16BE", ""},
    {"Shift_JIS", "caf&#233; &#8364; \x93\xFA\x96\x7B &#128512;"},
    {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC"},
};

std::string text(xmlNodePtr node) {
    xmlChar *s = xmlNodeGetContent(node);
    std::string out = s != nullptr ? reinterpret_cast<const char *>(s) : "<null>";
    xmlFree(s);
    return out;
}

std::string attr(xmlNodePtr node, const char *name) {
    xmlChar *s = xmlGetProp(node, X(name));
    std::string out = s != nullptr ? reinterpret_cast<const char *>(s) : "<null>";
    xmlFree(s);
    return out;
}

class ReEncode : public ::testing::TestWithParam<Target> {};

TEST_P(ReEncode, ParsesBackToTheSameCharacters) {
    const Target &t = GetParam();
    xmlCharEncodingHandlerPtr probe = xmlFindCharEncodingHandler(t.encoding);
    if (probe == nullptr) GTEST_SKIP() << t.encoding << " is not available here";
    xmlCharEncCloseFunc(probe);

    DocPtr original(xmlReadMemory(kSource, sizeof(kSource) - 1, "source.xml", nullptr, 0));
    ASSERT_NE(original, nullptr);
    // Through a save context and through the one-call dump: the same bytes.
    std::string bytes = tessel::test::saveDoc(original.get(), 0, t.encoding);
    ASSERT_EQ(bytes.rfind("<failed>", 0), std::string::npos) << bytes;
    EXPECT_EQ(bytes, tessel::test::dumpDoc(original.get(), t.encoding));
    if (*t.mustContain != 0) {
        EXPECT_NE(bytes.find(t.mustContain), std::string::npos) << bytes;
    }

    DocPtr again(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "again.xml", nullptr, 0));
    ASSERT_NE(again, nullptr) << "output does not parse";
    ASSERT_NE(again->encoding, nullptr);
    // The declaration names the encoding the bytes are in.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(again->encoding)), t.encoding);
    xmlNodePtr r0 = xmlDocGetRootElement(original.get());
    xmlNodePtr r1 = xmlDocGetRootElement(again.get());
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(text(r1), text(r0));
    EXPECT_EQ(attr(r1, "a"), attr(r0, "a"));

    // Saved again without naming an encoding, the document keeps its own.
    std::string twice = tessel::test::saveDoc(again.get(), 0, nullptr);
    EXPECT_EQ(twice, bytes);
}

INSTANTIATE_TEST_SUITE_P(Save, ReEncode, ::testing::ValuesIn(kTargets), [](const auto &info) {
    std::string n = info.param.encoding;
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(ReEncode, NoEncodingWritesAsciiWithReferences) {
    DocPtr original(xmlReadMemory(kSource, sizeof(kSource) - 1, "source.xml", nullptr, 0));
    ASSERT_NE(original, nullptr);
    // A tree without an encoding of its own is written as ASCII, which every
    // reader takes for UTF-8 without a declaration.
    ASSERT_EQ(original->encoding, nullptr);
    std::string bytes = tessel::test::saveDoc(original.get(), 0, nullptr);
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\"?>\n", 0), 0u) << bytes;
    for (unsigned char c : bytes) EXPECT_LT(c, 0x80) << "non-ASCII byte in " << bytes;
    EXPECT_NE(bytes.find("caf&#xE9; &#x20AC; &#x65E5;&#x672C; &#x1F600;"), std::string::npos);
    DocPtr again(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "again.xml", nullptr, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(text(xmlDocGetRootElement(again.get())), text(xmlDocGetRootElement(original.get())));
}

}  // namespace
