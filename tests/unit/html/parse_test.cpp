// The HTML parser's trees for inputs that exercise references, encodings,
// namespaces and the document type, and its entry points' arguments.
#include <gtest/gtest.h>
#include <tessel/HTMLparser.h>
#include <tessel/xmlmemory.h>

#include <string>
#include <vector>

#include "html_helpers.h"

namespace {

struct BodyCase {
    const char *name;
    // A std::string because the UTF-16 row holds zero bytes, at which a C string would end.
    std::string input;
    const char *encoding;  // forced, or null
    std::string body;      // outline of body's children
};

// The reference rows follow the HTML rules. "&notin;" takes the longest name, while "&noti;"
// matches only the old name "not" and leaves "i;" as text. In an attribute "&copy" followed by "="
// stays as written, but "&amp" before the quote is decoded. "&#x80;" maps through windows-1252 to
// the euro sign, and zero or a value above 0x10FFFF becomes U+FFFD.
const std::vector<BodyCase> bodyCases = {
    {"named_reference", "&amp;&notin;&noti;x", nullptr, "\"&\xE2\x88\x89\xC2\xACi;x\"\n"},
    {"legacy_reference_in_attribute", "<a href='?a=1&copy=2&amp'>", nullptr,
     "<a>\n  href=\"?a=1&copy=2&\"\n"},
    {"numeric_references", "&#x80;&#0;&#x110000;&#65", nullptr,
     "\"\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD"
     "A\"\n"},
    {"windows_1252_default", "\x93q\x94", nullptr, "\"\xE2\x80\x9Cq\xE2\x80\x9D\"\n"},
    {"utf8_detected", "caf\xC3\xA9", nullptr, "\"caf\xC3\xA9\"\n"},
    {"meta_charset", "<meta charset=koi8-r><p>\xC1", nullptr, "<p>\n  \"\xD0\xB0\"\n"},
    {"forced_encoding", "\xE9", "ISO-8859-1", "\"\xC3\xA9\"\n"},
    {"utf16_bom", std::string("\xFF\xFE<\0p\0>\0x\0", 10), nullptr, "<p>\n  \"x\"\n"},
    {"crlf_normalised", "a\r\nb\rc", nullptr, "\"a\nb\nc\"\n"},
    {"foreign_namespaces",
     "<svg viewbox='0 0 1 1'><foreignobject><p>x</p></foreignobject></svg><math><mi>y", nullptr,
     "<svg svg>\n  viewBox=\"0 0 1 1\"\n  <svg foreignObject>\n    <p>\n      \"x\"\n<math math>\n"
     "  <math mi>\n    \"y\"\n"},
    {"template_contents", "<template><tr><td>c</template>", nullptr, ""},
    {"foster_parenting", "<table>a<tr><td>b</table>", nullptr,
     "\"a\"\n<table>\n  <tbody>\n    <tr>\n      <td>\n        \"b\"\n"},
    {"adoption_agency", "<b>1<p>2</b>3", nullptr, "<b>\n  \"1\"\n<p>\n  <b>\n    \"2\"\n  \"3\"\n"},
};

class BodyTree : public testing::TestWithParam<BodyCase> {};

TEST_P(BodyTree, Outline) {
    const BodyCase &c = GetParam();
    // A null encoding leaves the choice to the parser: 0x93 with no declaration is read as
    // windows-1252, whereas C3 A9 is recognised as UTF-8. A name given here settles it, so 0xE9
    // alone becomes U+00E9.
    xmlDocPtr doc = htmltest::parse(c.input, HTML_PARSE_NOERROR | HTML_PARSE_NODEFDTD, c.encoding);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->type, XML_HTML_DOCUMENT_NODE);
    EXPECT_EQ(htmltest::bodyOutline(doc), c.body);
    xmlFreeDoc(doc);
}

INSTANTIATE_TEST_SUITE_P(Html, BodyTree, testing::ValuesIn(bodyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HtmlParse, TemplateContentsAreItsChildren) {
    xmlDocPtr doc = htmltest::parse("<template><tr><td>c</template>");
    // The template start tag comes before any body content, so the element lands in head. That is
    // also why the template row of bodyCases expects an empty body.
    xmlNodePtr head = xmlDocGetRootElement(doc)->children;
    ASSERT_NE(head->children, nullptr);
    // The contents hang directly below the template element, not in a separate fragment, so a
    // plain walk over children reaches them. The body is created although the input never mentions
    // it.
    EXPECT_EQ(htmltest::outline(doc),
              "<html>\n  <head>\n    <template>\n      <tr>\n        <td>\n          \"c\"\n"
              "  <body>\n");
    xmlFreeDoc(doc);
}

TEST(HtmlParse, DefaultDocumentTypeUnlessAskedNot) {
    xmlDocPtr with = htmltest::parse("<p>x", HTML_PARSE_NOERROR);
    ASSERT_NE(with->intSubset, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(with->intSubset->ExternalID),
                 "-//W3C//DTD HTML 4.0 Transitional//EN");
    EXPECT_STREQ(reinterpret_cast<const char *>(with->intSubset->SystemID),
                 "http://www.w3.org/TR/REC-html40/loose.dtd");
    xmlFreeDoc(with);
    xmlDocPtr without = htmltest::parse("<p>x", HTML_PARSE_NOERROR | HTML_PARSE_NODEFDTD);
    EXPECT_EQ(without->intSubset, nullptr);
    xmlFreeDoc(without);
    // The input's own document type has no public identifier, so a null ExternalID shows that the
    // default did not replace it.
    xmlDocPtr own = htmltest::parse("<!DOCTYPE html><p>x", HTML_PARSE_NOERROR);
    EXPECT_EQ(own->intSubset->ExternalID, nullptr);
    xmlFreeDoc(own);
}

TEST(HtmlParse, LineNumbers) {
    xmlDocPtr doc = htmltest::parse("<!DOCTYPE html>\n<p>a\n\n<b>b</b>\n<!--c-->");
    // The input has no body end tag, so the trailing comment stays inside body and body remains
    // the last child of html.
    xmlNodePtr body = xmlDocGetRootElement(doc)->last;
    xmlNodePtr p = body->children;
    EXPECT_EQ(p->line, 2);
    xmlNodePtr b = p->children->next;
    EXPECT_EQ(b->line, 4);
    EXPECT_EQ(p->children->line, 2);
    xmlFreeDoc(doc);
}

TEST(HtmlParse, BadArgumentsGiveNull) {
    EXPECT_EQ(htmlReadMemory(nullptr, 3, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(htmlReadMemory("x", -1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(htmlReadDoc(nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(htmlReadFile(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(htmlReadFd(-1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(htmlCtxtReadMemory(nullptr, "x", 1, nullptr, nullptr, 0), nullptr);
    // Unlike the calls that return a document or a context, this one returns a status, with 0 for
    // success.
    EXPECT_EQ(htmlParseChunk(nullptr, "x", 1, 0), -1);
    EXPECT_EQ(
        htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 4, nullptr, XML_CHAR_ENCODING_NONE),
        nullptr);
    EXPECT_EQ(htmlParseFragmentDoc("x", 1, nullptr, nullptr, 0), nullptr);
    // Has no result to check; the call only has to return.
    htmlFreeParserCtxt(nullptr);
}

TEST(HtmlParse, EveryInputGivesATree) {
    for (const char *s : {"", "<", "</", "<!", "<!--", "<![CDATA[", "&#", "<svg><![CDATA[x",
                          "\0\0\0", "<table><select><template><math><mtext><table>"}) {
        xmlDocPtr doc = htmltest::parse(s);
        // HTML parsing has no fatal syntax errors: input that breaks off inside a tag, comment or
        // reference still yields a document, and even the empty string gets a root element.
        ASSERT_NE(doc, nullptr) << s;
        EXPECT_NE(xmlDocGetRootElement(doc), nullptr) << s;
        xmlFreeDoc(doc);
    }
}

// Errors arrive as records on the context's structured channel, with the
// line and column of the problem.
TEST(HtmlParse, ErrorsReachTheContext) {
    htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    std::vector<std::pair<int, int>> where;
    std::vector<std::string> messages;
    // The handler is a plain function pointer, so its lambda cannot capture. It reaches the two
    // vectors through this struct, which is handed over as userData and must outlive the parse.
    struct Sink {
        std::vector<std::pair<int, int>> *where;
        std::vector<std::string> *messages;
    } sink{&where, &messages};
    ctxt->sax->initialized = XML_SAX2_MAGIC;
    ctxt->sax->serror = [](void *data, xmlError *err) {
        auto *s = static_cast<Sink *>(data);
        s->where->emplace_back(err->line, err->int2);
        // The message is copied into a std::string, so the later checks do not depend on the error
        // record after the handler returns.
        s->messages->push_back(err->message);
    };
    ctxt->userData = &sink;
    const char doc[] = "<!DOCTYPE html>\n<p a=1 a=2>\n</x>";
    // The options are 0 because HTML_PARSE_NOERROR would suppress the reports under test. The
    // length leaves out the literal's closing zero byte.
    xmlDocPtr d = htmlCtxtReadMemory(ctxt, doc, sizeof doc - 1, "e.html", nullptr, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Duplicate attribute");
    // Columns count from 1: in "<p a=1 a=2>" the second "a" is column 8, and the duplicate is
    // reported just past the name, at 9.
    EXPECT_EQ(where[0], std::make_pair(2, 9));
    EXPECT_EQ(messages[1], "Unexpected end tag: x");
    EXPECT_EQ(where[1].first, 3);
    xmlFreeDoc(d);
    htmlFreeParserCtxt(ctxt);
}

// Any cutting of the input gives the tree of the whole.
TEST(HtmlParse, PushIsIndependentOfChunks) {
    const std::string input =
        "\xEF\xBB\xBF<!DOCTYPE html><title>t&amp;</title><p class=x>caf\xC3\xA9<svg><path/></svg>"
        "<table><tr><td>1<td>2</table><!-- c --><script>a<b</script>";
    xmlDocPtr whole = htmltest::parse(input, 0);
    std::string want = htmltest::outline(whole);
    xmlFreeDoc(whole);
    for (size_t chunk : {1, 2, 3, 5, 64}) {
        // Only the first byte of the byte order mark is given at creation, so the encoding cannot
        // be settled until later chunks arrive.
        htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, input.data(), 1,
                                                          "push.html", XML_CHAR_ENCODING_NONE);
        ASSERT_NE(ctxt, nullptr);
        htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR);
        // Starts at 1 because creation took the first byte. The last chunk is cut down to what
        // remains.
        for (size_t i = 1; i < input.size(); i += chunk)
            ASSERT_EQ(htmlParseChunk(ctxt, input.data() + i,
                                     static_cast<int>(std::min(chunk, input.size() - i)), 0),
                      0);
        // An empty call with the terminate flag ends the input; the tree is compared only after
        // this.
        ASSERT_EQ(htmlParseChunk(ctxt, nullptr, 0, 1), 0);
        EXPECT_EQ(htmltest::outline(ctxt->myDoc), want) << "chunk " << chunk;
        xmlFreeDoc(ctxt->myDoc);
        // The tree has just been freed, so the context must not keep a pointer to it when it is
        // freed in turn.
        ctxt->myDoc = nullptr;
        htmlFreeParserCtxt(ctxt);
    }
}

TEST(HtmlParse, FragmentInContext) {
    // In the context of a tr the td start tag is valid and opens a cell. The closing "<tr>" has no
    // open row to end in this fragment and is dropped, so only the cell is expected.
    xmlDocPtr doc =
        htmlParseFragmentDoc("<td>x</td><tr>", 14, BAD_CAST "tr", nullptr, HTML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    std::string out;
    htmltest::outlineNode(out, root->children, 0);
    EXPECT_EQ(out, "<td>\n  \"x\"\n");
    xmlFreeDoc(doc);
}

// Deep nesting and many attributes are handled without recursion and
// within the input's own size.
TEST(HtmlParse, LargeShapes) {
    std::string deep;
    // Makes 200,000 nested elements. No outline is taken of them, because outlineNode calls itself
    // once for each level.
    for (int i = 0; i < 100000; ++i) deep += "<div><b>";
    xmlDocPtr d1 = htmltest::parse(deep);
    ASSERT_NE(d1, nullptr);
    xmlFreeDoc(d1);
    std::string attrs = "<p";
    for (int i = 0; i < 50000; ++i) attrs += " a" + std::to_string(i) + "=v";
    // Repeats a name already present, so the element must end up with 50000 attributes and not
    // 50001.
    attrs += " a7=dup>";
    xmlDocPtr d2 = htmltest::parse(attrs);
    ASSERT_NE(d2, nullptr);
    int n = 0;
    xmlNodePtr p = xmlDocGetRootElement(d2)->last->children;
    for (xmlAttrPtr a = p->properties; a != nullptr; a = a->next) ++n;
    EXPECT_EQ(n, 50000);
    xmlFreeDoc(d2);
}

}  // namespace

namespace {

// A meta element past the prescan's first kilobyte corrects a guessed
// encoding: the input is read again in the one declared.
TEST(HtmlParse, LateMetaCharsetRereads) {
    // The doctype, head tag and comment put the meta element at byte 1128, beyond the first 1024.
    // The byte 0xC1 tells the encodings apart: it is U+0430 in KOI8-R and U+00C1 in windows-1252.
    std::string input = "<!DOCTYPE html><head><!--" + std::string(1100, 'x') +
                        "--><meta charset=koi8-r></head><p>\xC1";
    xmlDocPtr doc = htmltest::parse(input);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(doc->encoding), "KOI8-R");
    EXPECT_EQ(htmltest::bodyOutline(doc), "<p>\n  \"\xD0\xB0\"\n");
    xmlFreeDoc(doc);
    // A declared or forced encoding stays.
    xmlDocPtr forced = htmltest::parse(input, HTML_PARSE_NOERROR, "windows-1252");
    EXPECT_EQ(htmltest::bodyOutline(forced), "<p>\n  \"\xC3\x81\"\n");
    xmlFreeDoc(forced);
}

}  // namespace
