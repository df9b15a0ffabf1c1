// The HTML serialiser: escaping, void and raw text elements, template
// contents, foreign attributes, the charset meta, encodings and indentation.
#include <gtest/gtest.h>
#include <tessel/HTMLparser.h>
#include <tessel/HTMLtree.h>
#include <tessel/xmlmemory.h>

#include <string>
#include <vector>

#include "html_helpers.h"

namespace {

// Passing the document itself as the node makes the dump cover its top-level children, so a
// doctype or comment before the root is included. The text is copied by explicit length before the
// buffer is freed, so the returned string owns its bytes.
std::string nodeDump(xmlDocPtr doc) {
    xmlBufPtr buf = xmlBufCreate();
    htmlNodeDump(buf, doc, reinterpret_cast<xmlNodePtr>(doc));
    std::string out(reinterpret_cast<const char *>(xmlBufContent(buf)), xmlBufUse(buf));
    xmlBufFree(buf);
    return out;
}

struct SerializeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    std::string input;
    std::string output;  // htmlNodeDump of the parsed document (no default doctype)
};

// The inputs leave out html, head and body, so each expected output also shows the elements the
// parser supplied. In leading_newline_kept the parser drops the first newline after the pre tag,
// leaving "\nx" in the tree. The serialiser has to write one newline more than the tree holds, or
// a second parse would lose another.
const std::vector<SerializeCase> cases = {
    {"text_escapes", "<p>a&amp;b&lt;c&gt;d\xC2\xA0\"'",
     "<html><head></head><body><p>a&amp;b&lt;c&gt;d&nbsp;\"'</p></body></html>"},
    {"attribute_escapes", "<p title='a&amp;\"<>\xC2\xA0'>",
     "<html><head></head><body><p title=\"a&amp;&quot;&lt;&gt;&nbsp;\"></p></body></html>"},
    {"void_elements", "<br><img src=x><input><hr><wbr>",
     "<html><head></head><body><br><img src=\"x\"><input><hr><wbr></body></html>"},
    {"raw_text", "<script>a<b&amp;</script><style>p>q</style>",
     "<html><head><script>a<b&amp;</script><style>p>q</style></head><body></body></html>"},
    {"escapable_raw_text", "<textarea>a<b&amp;</textarea><title>x&lt;</title>",
     "<html><head></head><body><textarea>a&lt;b&amp;</textarea><title>x&lt;</title></body></html>"},
    {"leading_newline_kept", "<pre>\n\nx</pre>",
     "<html><head></head><body><pre>\n\nx</pre></body></html>"},
    {"template_contents", "<template><td>c</td></template>",
     "<html><head><template><td>c</td></template></head><body></body></html>"},
    {"foreign_attributes", "<svg xlink:href=u xml:lang=en viewbox=0><path/></svg>",
     "<html><head></head><body><svg xlink:href=\"u\" xml:lang=\"en\" viewBox=\"0\">"
     "<path></path></svg></body></html>"},
    {"comments_and_doctype", "<!DOCTYPE html><!--a--><p>",
     "<!DOCTYPE html>\n<!--a--><html><head></head><body><p></p></body></html>"},
};

class Serialize : public testing::TestWithParam<SerializeCase> {};

TEST_P(Serialize, NodeDump) {
    const SerializeCase &c = GetParam();
    xmlDocPtr doc = htmltest::parse(c.input);
    ASSERT_NE(doc, nullptr);
    std::string got = nodeDump(doc);
    // A mismatch here does not end the test, so the reparse below still runs and both documents
    // are freed.
    EXPECT_EQ(got, c.output);
    // Parsing the output again gives the same tree.
    xmlDocPtr again = htmltest::parse(got);
    EXPECT_EQ(htmltest::outline(again), htmltest::outline(doc));
    xmlFreeDoc(again);
    xmlFreeDoc(doc);
}

INSTANTIATE_TEST_SUITE_P(Html, Serialize, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The charset meta in the input is replaced by the http-equiv form, not joined by a second one.
// The dump also ends in a newline, which the htmlNodeDump results above do not have.
TEST(HtmlSerialize, DocumentDumpDeclaresItsEncoding) {
    xmlDocPtr doc =
        htmltest::parse("<meta charset=utf-8><title>t</title><p>caf\xC3\xA9 \xE2\x82\xAC");
    xmlChar *mem = nullptr;
    int size = 0;
    htmlDocDumpMemory(doc, &mem, &size);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(mem), static_cast<size_t>(size)),
              "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
              "<title>t</title></head><body><p>caf\xC3\xA9 \xE2\x82\xAC</p></body></html>\n");
    // The dump's memory belongs to the caller and is released separately from the document.
    xmlFree(mem);
    xmlFreeDoc(doc);
}

// The two characters part ways in ISO-8859-1: U+00E9 fits and is written as the single byte E9,
// while U+20AC does not and becomes its decimal reference, 0x20AC = 8364.
TEST(HtmlSerialize, UnencodableCharactersBecomeReferences) {
    xmlDocPtr doc = htmltest::parse("<title>t</title><p>caf\xC3\xA9 \xE2\x82\xAC");
    std::string path = testing::TempDir() + "latin1.html";
    ASSERT_GT(htmlSaveFileFormat(path.c_str(), doc, "ISO-8859-1", 0), 0);
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[512];
    // The byte count from the read bounds the comparison below, because the buffer is not
    // null-terminated.
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(std::string(buf, n),
              "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
              "charset=ISO-8859-1\"><title>t</title></head><body><p>caf\xE9 &#8364;</p></body>"
              "</html>\n");
    xmlFreeDoc(doc);
}

// Line breaks go only where they cannot alter the text: the paragraph with its inline b stays on
// one line, and pre keeps its two leading spaces without gaining any.
TEST(HtmlSerialize, FormatIndentsBlocksOnly) {
    xmlDocPtr doc = htmltest::parse("<div><p>a <b>b</b></p><ul><li>x</ul></div><pre>  y</pre>");
    xmlChar *mem = nullptr;
    int size = 0;
    htmlDocDumpMemoryFormat(doc, &mem, &size, 1);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(mem), static_cast<size_t>(size)),
              "<html>\n"
              "  <head>\n"
              "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
              "  </head>\n"
              "  <body>\n"
              "    <div>\n"
              "      <p>a <b>b</b></p>\n"
              "      <ul>\n"
              "        <li>x</li>\n"
              "      </ul>\n"
              "    </div>\n"
              "    <pre>  y</pre>\n"
              "  </body>\n"
              "</html>\n");
    xmlFree(mem);
    xmlFreeDoc(doc);
}

TEST(HtmlSerialize, BadArguments) {
    EXPECT_EQ(htmlDocDump(nullptr, nullptr), -1);
    EXPECT_EQ(htmlSaveFile(nullptr, nullptr), -1);
    EXPECT_EQ(htmlNodeDump(nullptr, nullptr, nullptr), -1);
    // Starts from a non-null pointer and a non-zero size, so the checks pass only if the failing
    // call resets both.
    xmlChar *mem = reinterpret_cast<xmlChar *>(1);
    int size = 5;
    htmlDocDumpMemory(nullptr, &mem, &size);
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(size, 0);
}

}  // namespace
