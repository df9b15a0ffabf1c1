// Canonical XML over hand-built trees: namespace handling, exclusive mode, subsets and failures.
#include <gtest/gtest.h>
#include <tessel/c14n.h>
#include <tessel/tree.h>

#include <string>
#include <vector>

#include "save_helpers.h"

using tessel::test::DocPtr;
using tessel::test::X;

namespace {

// Canonical form of doc, or "<error>".
std::string canon(xmlDocPtr doc, int mode, int comments, std::vector<std::string> prefixes = {},
                  xmlNodeSetPtr nodes = nullptr) {
    // The pointers refer to the strings of `prefixes`, which was taken by value, so they are
    // writable and stay valid throughout the call.
    std::vector<xmlChar *> list;
    for (auto &p : prefixes) list.push_back(reinterpret_cast<xmlChar *>(p.data()));
    // The library gets no count, so the array needs a null at its end. Without prefixes a null
    // pointer is passed instead of an array holding just this terminator.
    list.push_back(nullptr);
    xmlChar *out = nullptr;
    int n = xmlC14NDocDumpMemory(doc, nodes, mode, prefixes.empty() ? nullptr : list.data(),
                                 comments, &out);
    // A failure must leave `out` null, so there is nothing to free on this path.
    if (n < 0) {
        EXPECT_EQ(out, nullptr);
        return "<error>";
    }
    // The length comes from the return value, so a count that disagrees with the text shows up in
    // the comparison.
    std::string s(reinterpret_cast<const char *>(out), static_cast<std::size_t>(n));
    xmlFree(out);
    return s;
}

// The tree carries declarations that canonical form treats differently: c repeats two from its
// parent and adds z, which no name uses. The caller owns the result.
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
    // These two are siblings of the root at document level. Canonical form sets them off with a
    // line break, after the node when it precedes the root and before it when it follows.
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

// In the inclusive rows c loses the declarations repeated from a but keeps z. The exclusive row
// drops z as well because nothing uses it, and naming z in the prefix list brings it back. b:x
// keeps xmlns:b on a in both forms. Attributes without a namespace come first, so y precedes b:x
// although it was added later.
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
    // `hold` frees the document when the test ends, while the raw pointer serves the building
    // calls.
    DocPtr hold(doc);
    xmlNodePtr a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, a);
    // In the attribute, tab, line feed, carriage return and the double quote are escaped, but > is
    // left alone. In the text below it is the reverse for > and the quote, and the carriage return
    // is escaped in both.
    xmlNewProp(a, X("v"), X("<&>\"\t\n\r'"));
    xmlAddChild(a, xmlNewDocText(doc, X("<&>\"\r'")));
    // The length 4 covers exactly `]]>&`. The section loses its CDATA markers and is written as
    // ordinary escaped text.
    xmlAddChild(a, xmlNewCDataBlock(doc, X("]]>&"), 4));
    EXPECT_EQ(canon(doc, XML_C14N_1_0, 0),
              "<a v=\"&lt;&amp;>&quot;&#x9;&#xA;&#xD;'\">&lt;&amp;&gt;\"&#xD;']]&gt;&amp;</a>");
}

TEST(C14N, RelativeNamespaceNameFails) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    DocPtr hold(doc);
    xmlNodePtr a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, a);
    // One relative name makes the whole document fail, and canon also checks that no partial
    // output is handed back.
    xmlSetNs(a, xmlNewNs(a, X("relative/uri"), X("r")));
    EXPECT_EQ(canon(doc, XML_C14N_1_0, 0), "<error>");
}

// Everything but the root element with its attribute and namespace nodes:
// its children stand alone and carry the namespaces and xml: attributes they
// would inherit.
int allButRoot(void *data, xmlNodePtr node, xmlNodePtr parent) {
    auto *root = static_cast<xmlNodePtr>(data);
    if (node == root) return 0;
    bool own = node->type == XML_ATTRIBUTE_NODE || node->type == XML_NAMESPACE_DECL;
    // Attribute and namespace nodes are judged by their parent. Those of a give 0, while b, its
    // text and a namespace node presented with b as parent give 1.
    return own && parent == root ? 0 : 1;
}

TEST(C14N, SubsetByCallbackKeepsInheritedContext) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    DocPtr hold(doc);
    xmlNodePtr a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, a);
    xmlNsPtr p = xmlNewNs(a, X("urn:p"), X("p"));
    // Looks up the namespace bound to the xml prefix, which the tree does not declare itself, so
    // that lang becomes xml:lang and can be inherited.
    xmlNsPtr xmlns = xmlSearchNs(doc, a, X("xml"));
    xmlSetNsProp(a, xmlns, X("lang"), X("en"));
    xmlNodePtr b = xmlNewChild(a, p, X("b"), nullptr);
    xmlAddChild(b, xmlNewDocText(doc, X("t")));
    xmlBufPtr buf = xmlBufCreate();
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buf, nullptr);
    int n = xmlC14NExecute(doc, allButRoot, a, XML_C14N_1_0, nullptr, 0, out);
    // Closed before the buffer is read, so that pending output has arrived. The buffer survives
    // this and is freed separately.
    xmlOutputBufferClose(out);
    std::string got(reinterpret_cast<const char *>(xmlBufContent(buf)), xmlBufUse(buf));
    xmlBufFree(buf);
    EXPECT_EQ(got, "<p:b xmlns:p=\"urn:p\" xml:lang=\"en\">t</p:b>");
    EXPECT_EQ(n, static_cast<int>(got.size()));

    // The same subset given as a node-set (namespace nodes carry their element in next).
    std::vector<xmlNodePtr> tab = {b, b->children};
    // A copy, because `next` is about to be overwritten and the original still belongs to the
    // declarations of a.
    xmlNs nsNode = *p;
    nsNode.next = reinterpret_cast<xmlNsPtr>(b);
    tab.push_back(reinterpret_cast<xmlNodePtr>(&nsNode));
    // The set borrows the storage of `tab`, which must not grow from here on.
    xmlNodeSet set{static_cast<int>(tab.size()), static_cast<int>(tab.size()), tab.data()};
    // xml:lang is not in the set, yet it appears: the inclusive form takes it from the omitted
    // parent. The exclusive form below does not, but keeps p because the name of b uses it.
    EXPECT_EQ(canon(doc, XML_C14N_1_0, 0, {}, &set),
              "<p:b xmlns:p=\"urn:p\" xml:lang=\"en\">t</p:b>");
    EXPECT_EQ(canon(doc, XML_C14N_EXCLUSIVE_1_0, 0, {}, &set), "<p:b xmlns:p=\"urn:p\">t</p:b>");
}

TEST(C14N, RejectsBadArguments) {
    // Starts as a non-null value so that the check two lines down proves the failing call reset
    // it.
    xmlChar *out = reinterpret_cast<xmlChar *>(1);
    EXPECT_LT(xmlC14NDocDumpMemory(nullptr, nullptr, 0, nullptr, 0, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_LT(xmlC14NDocDumpMemory(nullptr, nullptr, 0, nullptr, 0, nullptr), 0);
    DocPtr doc(nsDoc());
    EXPECT_EQ(canon(doc.get(), 7, 0), "<error>");
    EXPECT_LT(xmlC14NExecute(doc.get(), nullptr, nullptr, 0, nullptr, 0, nullptr), 0);
}

// A subset may hold an element's namespace and attribute nodes without the
// element: they are written where the element would stand.
TEST(C14N, NodesOfAnOmittedElementAreWrittenInPlace) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    DocPtr hold(doc);
    xmlNodePtr a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, a);
    xmlNsPtr p = xmlNewNs(a, X("urn:p"), X("p"));
    xmlAttrPtr x = xmlSetProp(a, X("x"), X("1"));
    xmlNodePtr b = xmlNewChild(a, nullptr, X("b"), nullptr);
    xmlNs nsNode = *p;
    // Names a as the owner, unlike the earlier subset, where b was. b therefore has no namespace
    // node in this set and is written as a bare `<b></b>`.
    nsNode.next = reinterpret_cast<xmlNsPtr>(a);
    std::vector<xmlNodePtr> tab = {reinterpret_cast<xmlNodePtr>(&nsNode),
                                   reinterpret_cast<xmlNodePtr>(x), b};
    xmlNodeSet set{static_cast<int>(tab.size()), static_cast<int>(tab.size()), tab.data()};
    // The output begins with a space because the nodes are written just as they would be inside a
    // start tag, only without the tag.
    EXPECT_EQ(canon(doc, XML_C14N_1_0, 0, {}, &set), " xmlns:p=\"urn:p\" x=\"1\"<b></b>");
    // The exclusive form writes only the attribute: the namespace is not used.
    EXPECT_EQ(canon(doc, XML_C14N_EXCLUSIVE_1_0, 0, {}, &set), " x=\"1\"<b></b>");
    // Listed prefixes follow the inclusive rules.
    EXPECT_EQ(canon(doc, XML_C14N_EXCLUSIVE_1_0, 0, {"p"}, &set),
              " xmlns:p=\"urn:p\" x=\"1\"<b></b>");
}

}  // namespace
