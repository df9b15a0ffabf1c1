// Serialiser output for trees built through the tree interface: escaping,
// declaration, namespaces, formatting and the internal subset.
#include <gtest/gtest.h>
#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/globals.h>
#include <tessel/save.h>
#include <tessel/tree.h>

#include <functional>
#include <string>

#include "save_helpers.h"

using tessel::test::DocPtr;
using tessel::test::saveDoc;
using tessel::test::X;

namespace {

// Returns a document the caller owns and hands out its root through *root, so that a case can add
// nodes to it before saving.
xmlDocPtr docWithRoot(const char *name, xmlNodePtr *root) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    *root = xmlNewDocNode(doc, nullptr, X(name), nullptr);
    xmlDocSetRootElement(doc, *root);
    return doc;
}

// The string goes in as raw characters, not as markup: textDoc("]]>") holds just those three, and
// the escaping in the expected output is the serialiser's work.
xmlDocPtr textDoc(const char *text) {
    xmlNodePtr root;
    xmlDocPtr doc = docWithRoot("a", &root);
    xmlAddChild(root, xmlNewDocText(doc, X(text)));
    return doc;
}

xmlDocPtr attrDoc(const char *value) {
    xmlNodePtr root;
    xmlDocPtr doc = docWithRoot("a", &root);
    xmlNewProp(root, X("v"), X(value));
    return doc;
}

// <r><s><t/></s><u>x</u></r>
xmlDocPtr nestedDoc() {
    xmlNodePtr root;
    xmlDocPtr doc = docWithRoot("r", &root);
    xmlNodePtr s = xmlNewChild(root, nullptr, X("s"), nullptr);
    xmlNewChild(s, nullptr, X("t"), nullptr);
    xmlNewChild(root, nullptr, X("u"), X("x"));
    return doc;
}

struct SaveCase {
    const char *name;
    // A builder rather than a ready tree: the table is set up before the tests run, and the test
    // takes ownership of a fresh document.
    std::function<xmlDocPtr()> build;
    int options;
    std::string expected;
};

const char *kDecl = "<?xml version=\"1.0\"?>\n";

// For cases with the default declaration; those that change the encoding, standalone or the
// declaration itself spell out their output.
std::string decl(const std::string &body) {
    return kDecl + body + "\n";
}

// Text and attribute values escape differently. In text, tab, line feed and quotes stay as they
// are but CR becomes &#13;, since a parser would turn a bare CR into a line feed. In an attribute,
// tab and line feed become &#9; and &#10; as well, since a parser would normalise them to spaces.
const SaveCase kCases[] = {
    {"TextEscapes", [] { return textDoc("a<b>&c\r\"'\t\n"); }, 0,
     decl("<a>a&lt;b&gt;&amp;c&#13;\"'\t\n</a>")},
    {"CdataEndInText", [] { return textDoc("]]>"); }, 0, decl("<a>]]&gt;</a>")},
    {"AttributeEscapes", [] { return attrDoc("<&>\"'\t\n\r"); }, 0,
     decl("<a v=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13;\"/>")},
    {"NonAsciiWithoutEncodingIsReferenced",
     [] { return textDoc("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"); }, 0,
     decl("<a>&#xE9;&#x20AC;&#x1F600;</a>")},
    {"NonAsciiInAttributeWithoutEncoding", [] { return attrDoc("\xC3\xA9"); }, 0,
     decl("<a v=\"&#xE9;\"/>")},
    {"DocumentEncodingKeepsUtf8",
     [] {
         xmlDocPtr d = textDoc("\xC3\xA9");
         // Allocated with xmlStrdup because the document frees this string. Once it is set, the
         // character is written as its two bytes instead of &#xE9;.
         d->encoding = xmlStrdup(X("UTF-8"));
         return d;
     },
     0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\xC3\xA9</a>\n"},
    {"StandaloneYes",
     [] {
         xmlDocPtr d = textDoc("x");
         d->standalone = 1;
         return d;
     },
     0, "<?xml version=\"1.0\" standalone=\"yes\"?>\n<a>x</a>\n"},
    {"StandaloneNo",
     [] {
         xmlDocPtr d = textDoc("x");
         // 0 is a value of its own: cases that leave the field alone get no standalone attribute.
         d->standalone = 0;
         return d;
     },
     0, "<?xml version=\"1.0\" standalone=\"no\"?>\n<a>x</a>\n"},
    {"NoDeclaration", [] { return textDoc("x"); }, XML_SAVE_NO_DECL, "<a>x</a>\n"},
    {"NoEmptyTags", [] { return attrDoc("1"); }, XML_SAVE_NO_EMPTY, decl("<a v=\"1\"></a>")},
    {"CdataSplitsEndMarker",
     [] {
         xmlNodePtr root;
         xmlDocPtr doc = docWithRoot("a", &root);
         // The length 5 covers x]]>y. A section cannot contain its own end marker, so the writer
         // closes after "]]" and opens another section for ">y"; joined, the two read back as the
         // same text.
         xmlAddChild(root, xmlNewCDataBlock(doc, X("x]]>y"), 5));
         return doc;
     },
     0, decl("<a><![CDATA[x]]]]><![CDATA[>y]]></a>")},
    {"CommentPiAndReference",
     [] {
         xmlNodePtr root;
         xmlDocPtr doc = docWithRoot("a", &root);
         xmlAddPrevSibling(root, xmlNewDocComment(doc, X(" c ")));
         xmlAddChild(root, xmlNewDocPI(doc, X("pi"), X("data")));
         xmlAddChild(root, xmlNewDocPI(doc, X("empty"), nullptr));
         xmlAddChild(root, xmlNewReference(doc, X("ent")));
         return doc;
     },
     0, kDecl + std::string("<!-- c -->\n<a><?pi data?><?empty?>&ent;</a>\n")},
    {"Namespaces",
     [] {
         xmlNodePtr root;
         xmlDocPtr doc = docWithRoot("a", &root);
         xmlNsPtr def = xmlNewNs(root, X("urn:d"), nullptr);
         xmlNsPtr p = xmlNewNs(root, X("urn:p?a=\"1\""), X("p"));
         xmlSetNs(root, def);
         xmlNodePtr c = xmlNewChild(root, p, X("c"), nullptr);
         xmlNewNsProp(c, p, X("at"), X("v"));
         return doc;
     },
     0, decl("<a xmlns=\"urn:d\" xmlns:p=\"urn:p?a=&quot;1&quot;\"><p:c p:at=\"v\"/></a>")},
    {"FormatIndentsElementContent", nestedDoc, XML_SAVE_FORMAT,
     decl("<r>\n  <s>\n    <t/>\n  </s>\n  <u>x</u>\n</r>")},
    {"FormatLeavesMixedContent",
     [] {
         xmlNodePtr root;
         xmlDocPtr doc = docWithRoot("p", &root);
         xmlAddChild(root, xmlNewDocText(doc, X("a ")));
         xmlNodePtr b = xmlNewChild(root, nullptr, X("b"), nullptr);
         // b has only an element child, but stays unindented because the text around it makes its
         // parent mixed, and the whole subtree follows suit.
         xmlNewChild(b, nullptr, X("i"), X("x"));
         xmlAddChild(root, xmlNewDocText(doc, X(" c")));
         return doc;
     },
     XML_SAVE_FORMAT, decl("<p>a <b><i>x</i></b> c</p>")},
    {"FormatLeavesPreservedSpace",
     [] {
         xmlNodePtr root;
         xmlDocPtr doc = docWithRoot("r", &root);
         xmlNodePtr pre = xmlNewChild(root, nullptr, X("pre"), nullptr);
         xmlNsPtr xmlns = xmlSearchNs(doc, pre, X("xml"));
         xmlSetNsProp(pre, xmlns, X("space"), X("preserve"));
         // s and t would be indented elsewhere; under xml:space="preserve" added white space would
         // count as content.
         xmlNodePtr s = xmlNewChild(pre, nullptr, X("s"), nullptr);
         xmlNewChild(s, nullptr, X("t"), nullptr);
         return doc;
     },
     XML_SAVE_FORMAT, decl("<r>\n  <pre xml:space=\"preserve\"><s><t/></s></pre>\n</r>")},
    {"WhiteSpaceInsideTagsOnly",
     [] {
         xmlNodePtr root;
         xmlDocPtr doc = docWithRoot("r", &root);
         xmlNewProp(root, X("a"), X("1"));
         xmlNewChild(root, nullptr, X("s"), X("x"));
         return doc;
     },
     XML_SAVE_WSNONSIG, decl("<r\n  a=\"1\"\n><s\n  >x</s\n  ></r\n>")},
};

class SaveCases : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveCases, WritesExpectedBytes) {
    const SaveCase &c = GetParam();
    DocPtr doc(c.build());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(saveDoc(doc.get(), c.options), c.expected);
}

// The case names are used unchanged as test names, so a new one must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Serializer, SaveCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Serializer, FormatUsesTheTreeIndentString) {
    DocPtr doc(nestedDoc());
    // A shared setting, reached by address. It is put back as soon as the output is in a string,
    // since the other formatting tests expect two spaces.
    const char **indent = __xmlTreeIndentString();
    const char *saved = *indent;
    *indent = "\t";
    std::string out = saveDoc(doc.get(), XML_SAVE_FORMAT);
    *indent = saved;
    EXPECT_EQ(out, decl("<r>\n\t<s>\n\t\t<t/>\n\t</s>\n\t<u>x</u>\n</r>"));
}

TEST(Serializer, DumpMemoryMatchesSaveContext) {
    DocPtr doc(nestedDoc());
    EXPECT_EQ(tessel::test::dumpDoc(doc.get()), saveDoc(doc.get(), 0));
    EXPECT_EQ(tessel::test::dumpDoc(doc.get(), nullptr, 1), saveDoc(doc.get(), XML_SAVE_FORMAT));
}

TEST(Serializer, DeepTreeIsWrittenWithoutRecursion) {
    xmlNodePtr root;
    DocPtr doc(docWithRoot("d", &root));
    xmlNodePtr cur = root;
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) cur = xmlNewChild(cur, nullptr, X("d"), nullptr);
    std::string out = tessel::test::dumpDoc(doc.get(), nullptr, 1);
    ASSERT_NE(out, "<null>");
    std::size_t closes = 0;
    for (std::size_t p = out.find("</d>"); p != std::string::npos; p = out.find("</d>", p + 4))
        ++closes;
    // The loop adds 200000 elements below the root. The innermost is empty and written as <d/>, so
    // of 200001 elements 200000 have an end tag.
    EXPECT_EQ(closes, static_cast<std::size_t>(depth));
    // Indentation stops growing at 60 bytes, so the output stays linear in size.
    EXPECT_NE(out.find("\n" + std::string(60, ' ') + "<d/>"), std::string::npos);
    // At two spaces a level the limit is reached at level 30. Without it the start tags alone
    // would take about 200000 * 200000 bytes, 40 GB, of indentation.
    EXPECT_EQ(out.find(std::string(61, ' ')), std::string::npos);
}

TEST(Serializer, SaveTreeWritesAttributeAndNamespaceNodes) {
    xmlNodePtr root;
    DocPtr doc(docWithRoot("a", &root));
    xmlNsPtr ns = xmlNewNs(root, X("urn:x"), X("x"));
    xmlAttrPtr attr = xmlNewProp(root, X("k"), X("v<"));
    xmlBufPtr buf = xmlBufCreate();
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buf, nullptr, 0);
    ASSERT_NE(ctxt, nullptr);
    // Each call appends to the same buffer with nothing in between. An attribute or namespace
    // saved on its own is written as in a start tag, leading space included.
    EXPECT_EQ(xmlSaveTree(ctxt, reinterpret_cast<xmlNodePtr>(attr)), 0);
    EXPECT_EQ(xmlSaveTree(ctxt, reinterpret_cast<xmlNodePtr>(ns)), 0);
    EXPECT_EQ(xmlSaveTree(ctxt, root), 0);
    // Closing comes before the buffer is read, because output may still be held in the context
    // until then.
    EXPECT_GE(xmlSaveClose(ctxt), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(xmlBufContent(buf)), xmlBufUse(buf)),
              " k=\"v&lt;\" xmlns:x=\"urn:x\"<a xmlns:x=\"urn:x\" k=\"v&lt;\"/>");
    xmlBufFree(buf);
}

TEST(Serializer, NodeDumpIndentsFromTheGivenLevel) {
    DocPtr doc(nestedDoc());
    xmlNodePtr s = xmlDocGetRootElement(doc.get())->children;
    xmlBufPtr buf = xmlBufCreate();
    // Level 1 with formatting on. The start tag gets no indentation, t at level 2 gets four spaces
    // and the end tag gets two. n counts the bytes written, 19 here.
    int n = xmlNodeDump(buf, doc.get(), s, 1, 1);
    std::string out(reinterpret_cast<const char *>(xmlBufContent(buf)), xmlBufUse(buf));
    xmlBufFree(buf);
    EXPECT_EQ(out, "<s>\n    <t/>\n  </s>");
    EXPECT_EQ(n, static_cast<int>(out.size()));
}

TEST(Serializer, PublicFunctionsRejectBadArguments) {
    // Deliberately not null and not 0, to prove that a failed dump resets both outputs.
    xmlChar *mem = reinterpret_cast<xmlChar *>(1);
    int size = 7;
    xmlDocDumpMemory(nullptr, &mem, &size);
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(size, 0);
    xmlDocDumpMemory(nullptr, nullptr, nullptr);
    EXPECT_EQ(xmlSaveToFd(-1, nullptr, 0), nullptr);
    EXPECT_EQ(xmlSaveToFilename(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlSaveToBuffer(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlSaveDoc(nullptr, nullptr), -1);
    EXPECT_EQ(xmlSaveTree(nullptr, nullptr), -1);
    EXPECT_EQ(xmlSaveClose(nullptr), -1);
    EXPECT_EQ(xmlSaveFile(nullptr, nullptr), -1);
    EXPECT_EQ(xmlNodeDump(nullptr, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(xmlDocDump(nullptr, nullptr), -1);
    xmlBufPtr buf = xmlBufCreate();
    // Without a context the buffer still belongs to the caller, who frees it.
    EXPECT_EQ(xmlSaveToBuffer(buf, "no-such-encoding-xyz", 0), nullptr);
    xmlBufFree(buf);
}

}  // namespace
