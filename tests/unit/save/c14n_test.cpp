// Canonical XML: the W3C and interop whole-document vectors, and hand-built
// trees for namespace handling, exclusive mode, subsets and failures.
#include <gtest/gtest.h>
#include <tessel/c14n.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "save_helpers.h"

using tessel::test::DocPtr;
using tessel::test::X;

// A weak reference: the vectors need the parser, which this binary may be
// built without; they skip until it is linked in.
extern "C" xmlDocPtr xmlReadFile(const char *URL, const char *encoding, int options)
    __attribute__((weak));

namespace {

// Canonical form of doc, or "<error>".
std::string canon(xmlDocPtr doc, int mode, int comments, std::vector<std::string> prefixes = {},
                  xmlNodeSetPtr nodes = nullptr) {
    std::vector<xmlChar *> list;
    for (auto &p : prefixes) list.push_back(reinterpret_cast<xmlChar *>(p.data()));
    list.push_back(nullptr);
    xmlChar *out = nullptr;
    int n = xmlC14NDocDumpMemory(doc, nodes, mode, prefixes.empty() ? nullptr : list.data(),
                                 comments, &out);
    if (n < 0) {
        EXPECT_EQ(out, nullptr);
        return "<error>";
    }
    std::string s(reinterpret_cast<const char *>(out), static_cast<std::size_t>(n));
    xmlFree(out);
    return s;
}

struct Manifest {
    std::string id, method, input, expected, prefixes, xpath;
};

std::vector<Manifest> readManifest() {
    std::vector<Manifest> rows;
    auto text = tessel::test::readFile(tessel::test::conformancePath("c14n/manifest.tsv"));
    if (!text) return rows;
    std::istringstream in(*text);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            f.push_back(
                line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (f.size() < 6) continue;
        rows.push_back(Manifest{f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    return rows;
}

TEST(C14NConformance, WholeDocumentVectorsAreByteExact) {
    TESSEL_REQUIRE_CONFORMANCE();
    if (&xmlReadFile == nullptr) GTEST_SKIP() << "the parser is not linked in";
    auto rows = readManifest();
    ASSERT_FALSE(rows.empty());
    int run = 0, skipped = 0;
    for (const Manifest &m : rows) {
        // Subsets need an XPath node-set; their runner lives with the XPath module.
        if (m.xpath != "-") {
            ++skipped;
            continue;
        }
        SCOPED_TRACE(m.id);
        int mode = XML_C14N_1_0;
        if (m.method.rfind("c14n11", 0) == 0) mode = XML_C14N_1_1;
        if (m.method.rfind("exc", 0) == 0) mode = XML_C14N_EXCLUSIVE_1_0;
        int comments = m.method.find("comments") != std::string::npos ? 1 : 0;
        std::string path = tessel::test::conformancePath("c14n/" + m.input).string();
        DocPtr doc(xmlReadFile(path.c_str(), nullptr,
                               XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR));
        ASSERT_NE(doc, nullptr) << "cannot parse " << path;
        std::vector<std::string> prefixes;
        if (m.prefixes != "-") {
            std::istringstream ps(m.prefixes);
            std::string p;
            while (ps >> p) prefixes.push_back(p);
        }
        std::string got = canon(doc.get(), mode, comments, prefixes);
        if (m.expected == "ERROR") {
            EXPECT_EQ(got, "<error>");
        } else {
            auto want = tessel::test::readFile(tessel::test::conformancePath("c14n/" + m.expected));
            ASSERT_TRUE(want.has_value());
            EXPECT_EQ(got, *want);
        }
        ++run;
    }
    EXPECT_EQ(run, 36);
    RecordProperty("subset_cases_skipped", skipped);
}

xmlDocPtr nsDoc() {
    // <a xmlns="urn:d" xmlns:b="urn:b" b:x="1" y="2"><c xmlns="urn:d" xmlns:b="urn:b"
    //   xmlns:z="urn:z"><e xmlns=""/></c><!--k--></a>
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, a);
    xmlNsPtr d = xmlNewNs(a, X("urn:d"), nullptr);
    xmlNsPtr b = xmlNewNs(a, X("urn:b"), X("b"));
    xmlSetNs(a, d);
    xmlNewNsProp(a, b, X("x"), X("1"));
    xmlNewProp(a, X("y"), X("2"));
    xmlNodePtr c = xmlNewChild(a, nullptr, X("c"), nullptr);
    xmlSetNs(c, xmlNewNs(c, X("urn:d"), nullptr));
    xmlNewNs(c, X("urn:b"), X("b"));
    xmlNewNs(c, X("urn:z"), X("z"));
    xmlNodePtr e = xmlNewChild(c, nullptr, X("e"), nullptr);
    xmlNewNs(e, X(""), nullptr);
    xmlSetNs(e, nullptr);  // xmlns="" puts e in no namespace
    xmlAddChild(a, xmlNewDocComment(doc, X("k")));
    xmlAddPrevSibling(a, xmlNewDocPI(doc, X("p"), X("q")));
    xmlAddNextSibling(a, xmlNewDocComment(doc, X("after")));
    return doc;
}

struct TreeCase {
    const char *name;
    int mode;
    int comments;
    std::vector<std::string> prefixes;
    std::string expected;
};

const TreeCase kTreeCases[] = {
    {"Inclusive",
     XML_C14N_1_0,
     0,
     {},
     "<?p q?>\n<a xmlns=\"urn:d\" xmlns:b=\"urn:b\" y=\"2\" b:x=\"1\"><c xmlns:z=\"urn:z\">"
     "<e xmlns=\"\"></e></c></a>"},
    {"InclusiveWithComments",
     XML_C14N_1_0,
     1,
     {},
     "<?p q?>\n<a xmlns=\"urn:d\" xmlns:b=\"urn:b\" y=\"2\" b:x=\"1\"><c xmlns:z=\"urn:z\">"
     "<e xmlns=\"\"></e></c><!--k--></a>\n<!--after-->"},
    {"Inclusive11",
     XML_C14N_1_1,
     0,
     {},
     "<?p q?>\n<a xmlns=\"urn:d\" xmlns:b=\"urn:b\" y=\"2\" b:x=\"1\"><c xmlns:z=\"urn:z\">"
     "<e xmlns=\"\"></e></c></a>"},
    {"Exclusive",
     XML_C14N_EXCLUSIVE_1_0,
     0,
     {},
     "<?p q?>\n<a xmlns=\"urn:d\" xmlns:b=\"urn:b\" y=\"2\" b:x=\"1\"><c><e "
     "xmlns=\"\"></e></c></a>"},
    {"ExclusiveWithPrefixList",
     XML_C14N_EXCLUSIVE_1_0,
     0,
     {"z", "#default"},
     "<?p q?>\n<a xmlns=\"urn:d\" xmlns:b=\"urn:b\" y=\"2\" b:x=\"1\"><c xmlns:z=\"urn:z\">"
     "<e xmlns=\"\"></e></c></a>"},
};

class TreeCases : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeCases, CanonicalFormIsExact) {
    const TreeCase &c = GetParam();
    DocPtr doc(nsDoc());
    EXPECT_EQ(canon(doc.get(), c.mode, c.comments, c.prefixes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(C14N, TreeCases, ::testing::ValuesIn(kTreeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(C14N, EscapesTextAndAttributes) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    DocPtr hold(doc);
    xmlNodePtr a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, a);
    xmlNewProp(a, X("v"), X("<&>\"\t\n\r'"));
    xmlAddChild(a, xmlNewDocText(doc, X("<&>\"\r'")));
    xmlAddChild(a, xmlNewCDataBlock(doc, X("]]>&"), 4));
    EXPECT_EQ(canon(doc, XML_C14N_1_0, 0),
              "<a v=\"&lt;&amp;>&quot;&#x9;&#xA;&#xD;'\">&lt;&amp;&gt;\"&#xD;']]&gt;&amp;</a>");
}

TEST(C14N, RelativeNamespaceNameFails) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    DocPtr hold(doc);
    xmlNodePtr a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, a);
    xmlSetNs(a, xmlNewNs(a, X("relative/uri"), X("r")));
    EXPECT_EQ(canon(doc, XML_C14N_1_0, 0), "<error>");
}

// Everything but the root element: its children stand alone and carry the
// namespaces and xml: attributes they would inherit.
int allButRoot(void *data, xmlNodePtr node, xmlNodePtr parent) {
    return node != static_cast<xmlNodePtr>(data) ? 1 : 0;
}

TEST(C14N, SubsetByCallbackKeepsInheritedContext) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    DocPtr hold(doc);
    xmlNodePtr a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, a);
    xmlNsPtr p = xmlNewNs(a, X("urn:p"), X("p"));
    xmlNsPtr xmlns = xmlSearchNs(doc, a, X("xml"));
    xmlSetNsProp(a, xmlns, X("lang"), X("en"));
    xmlNodePtr b = xmlNewChild(a, p, X("b"), nullptr);
    xmlAddChild(b, xmlNewDocText(doc, X("t")));
    xmlBufPtr buf = xmlBufCreate();
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buf, nullptr);
    int n = xmlC14NExecute(doc, allButRoot, a, XML_C14N_1_0, nullptr, 0, out);
    xmlOutputBufferClose(out);
    std::string got(reinterpret_cast<const char *>(xmlBufContent(buf)), xmlBufUse(buf));
    xmlBufFree(buf);
    EXPECT_EQ(got, "<p:b xmlns:p=\"urn:p\" xml:lang=\"en\">t</p:b>");
    EXPECT_EQ(n, static_cast<int>(got.size()));

    // The same subset given as a node-set (namespace nodes carry their element in next).
    std::vector<xmlNodePtr> tab = {b, b->children};
    xmlNs nsNode = *p;
    nsNode.next = reinterpret_cast<xmlNsPtr>(b);
    tab.push_back(reinterpret_cast<xmlNodePtr>(&nsNode));
    xmlNodeSet set{static_cast<int>(tab.size()), static_cast<int>(tab.size()), tab.data()};
    EXPECT_EQ(canon(doc, XML_C14N_1_0, 0, {}, &set),
              "<p:b xmlns:p=\"urn:p\" xml:lang=\"en\">t</p:b>");
    EXPECT_EQ(canon(doc, XML_C14N_EXCLUSIVE_1_0, 0, {}, &set), "<p:b xmlns:p=\"urn:p\">t</p:b>");
}

TEST(C14N, RejectsBadArguments) {
    xmlChar *out = reinterpret_cast<xmlChar *>(1);
    EXPECT_LT(xmlC14NDocDumpMemory(nullptr, nullptr, 0, nullptr, 0, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_LT(xmlC14NDocDumpMemory(nullptr, nullptr, 0, nullptr, 0, nullptr), 0);
    DocPtr doc(nsDoc());
    EXPECT_EQ(canon(doc.get(), 7, 0), "<error>");
    EXPECT_LT(xmlC14NExecute(doc.get(), nullptr, nullptr, 0, nullptr, 0, nullptr), 0);
}

}  // namespace
