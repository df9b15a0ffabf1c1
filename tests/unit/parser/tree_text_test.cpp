// Text and attribute values of parsed trees: pieces joined exactly, edits and frees of parsed text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "fault.h"

namespace {

std::string str(const xmlChar *s) {
    return s == nullptr ? "(null)" : reinterpret_cast<const char *>(s);
}

std::string take(xmlChar *s) {
    std::string r = str(s);
    xmlFree(s);
    return r;
}

xmlDocPtr parse(const std::string &xml, int options = 0) {
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "t.xml", nullptr, options);
}

struct TextCase {
    const char *name;
    const char *xml;
    const char *text;   // content of the root's first child
    const char *value;  // value of the root's attribute a, or null
};

const TextCase kTexts[] = {
    {"one piece", "<r a='v'>plain text</r>", "plain text", "v"},
    {"pieces around references", "<r a='x&amp;y'>a &amp; b &lt; c &#233;!</r>",
     "a & b < c \xC3\xA9!", "x&y"},
    {"blank text", "<r a=''>\n    <b/></r>", "\n    ", ""},
    {"short text", "<r a='1'>ab<b/></r>", "ab", "1"},
    {"CDATA", "<r><![CDATA[x<y]]></r>", "x<y", nullptr},
    {"text after a long run",
     "<r a='long value with spaces'>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa&amp;bbbb&amp;c</r>",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa&bbbb&c", "long value with spaces"},
};

// Every text node built by the parser can be read, replaced, extended and
// freed through the tree functions, whichever way its text is held.
TEST(TreeText, ParsedTextCanBeEditedAndFreed) {
    for (const TextCase &c : kTexts) {
        tessel::test::ScopedDebugAllocator counting;
        long before = xmlMemUsed();
        xmlDocPtr doc = parse(c.xml);
        ASSERT_NE(doc, nullptr) << c.name;
        xmlNodePtr root = xmlDocGetRootElement(doc);
        xmlNodePtr text = root->children;
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(str(text->content), c.text) << c.name;
        if (c.value != nullptr) {
            EXPECT_EQ(take(xmlGetProp(root, BAD_CAST "a")), c.value) << c.name;
        }
        // Extend, then replace, the parsed text in place.
        xmlNodeAddContent(text, BAD_CAST "+1");
        EXPECT_EQ(str(text->content), std::string(c.text) + "+1") << c.name;
        xmlNodeSetContent(text, BAD_CAST "new");
        EXPECT_EQ(str(text->content), "new") << c.name;
        // Replacing an attribute value frees the parsed value nodes.
        if (c.value != nullptr) {
            xmlSetProp(root, BAD_CAST "a", BAD_CAST "changed");
            EXPECT_EQ(take(xmlGetProp(root, BAD_CAST "a")), "changed") << c.name;
        }
        xmlUnlinkNode(text);
        xmlFreeNode(text);
        xmlFreeDoc(doc);
        EXPECT_EQ(xmlMemUsed(), before) << c.name << ": memory left behind";
    }
}

// Text that arrives in many pieces ends up exact and whole, however long.
TEST(TreeText, LongTextInPiecesIsExact) {
    const int sizes[] = {1, 7, 100, 5000, 70000};
    for (int n : sizes) {
        std::string body, expect;
        for (int i = 0; i < n; i++) {
            body += i % 3 == 0 ? "&amp;" : "z";
            expect += i % 3 == 0 ? "&" : "z";
        }
        xmlDocPtr doc = parse("<r>" + body + "<e/>tail</r>");
        ASSERT_NE(doc, nullptr) << n;
        xmlNodePtr root = xmlDocGetRootElement(doc);
        EXPECT_EQ(str(root->children->content), expect) << n;
        EXPECT_EQ(str(root->last->content), "tail") << n;
        xmlFreeDoc(doc);
    }
}

// Text arriving in pieces around references grows where its node's piece
// ends, so it costs no block of its own; past the size where a block of its
// own is cheaper, or when something was built after the node, it moves out.
TEST(TreeText, TextInPiecesStaysWithItsNode) {
    struct Case {
        const char *name;
        std::string xml;
        std::string text;  // the root's first child
        bool withNode;     // which keeps its text right behind it
    };
    const std::string big(70000, 'q');
    const Case cases[] = {
        {"references", "<r>a &amp; b &lt; c &#233; d<e/></r>", "a & b < c \xC3\xA9 d", true},
        {"many pieces", "<r>" + std::string(40, 'x') + "&amp;&amp;&#65;y&gt;<e/></r>",
         std::string(40, 'x') + "&&Ay>", true},
        {"beyond a chunk's share", "<r>" + big + "&amp;" + big + "<e/></r>", big + "&" + big,
         false},
        {"after an unexpanded reference", "<!DOCTYPE r [<!ENTITY e 'E'>]><r>&e;b&amp;c<e/></r>",
         "b&c", true},
    };
    for (const Case &c : cases) {
        xmlDocPtr doc = parse(c.xml);
        ASSERT_NE(doc, nullptr) << c.name;
        xmlNodePtr first = xmlDocGetRootElement(doc)->children;
        ASSERT_NE(first, nullptr) << c.name;
        if (first->type == XML_ENTITY_REF_NODE) first = first->next;  // a text node follows
        const auto *behind = reinterpret_cast<const xmlChar *>(first) + sizeof(xmlNode);
        EXPECT_EQ(str(first->content), c.text) << c.name;
        EXPECT_EQ(first->content == behind, c.withNode) << c.name;
        // The element built after the grown text is whole.
        xmlNodePtr last = xmlDocGetRootElement(doc)->last;
        EXPECT_EQ(str(last->name), "e") << c.name;
        EXPECT_EQ(last->properties, nullptr) << c.name;
        EXPECT_EQ(last->prev, first) << c.name;
        xmlFreeDoc(doc);
    }
    // Text grown in place, then edited: the following nodes keep theirs.
    xmlDocPtr doc = parse("<r>a &amp; b<e x='vvvv'/>c &amp; d</r>");
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlNodeAddContent(root->children, BAD_CAST " and more text");
    EXPECT_EQ(str(root->children->content), "a & b and more text");
    EXPECT_EQ(take(xmlGetProp(root->children->next, BAD_CAST "x")), "vvvv");
    EXPECT_EQ(str(root->last->content), "c & d");
    xmlFreeDoc(doc);
}

// A tree of tens of megabytes spans many large chunks, whose pages are
// supplied a slice at a time; text growing in pieces meets those edges.
TEST(TreeText, LargeTreeAcrossChunksIsExact) {
    constexpr int kItems = 60000;
    std::string xml = "<r>";
    for (int i = 0; i < kItems; i++) {
        std::string n = std::to_string(i);
        xml += "<p a='v" + n + "'>text " + n + " &amp; more " + std::string(i % 50, 'm') + "</p>";
    }
    xml += "</r>";
    xmlDocPtr doc = parse(xml);
    ASSERT_NE(doc, nullptr);
    int i = 0;
    for (xmlNodePtr p = xmlDocGetRootElement(doc)->children; p != nullptr; p = p->next, i++) {
        std::string n = std::to_string(i);
        ASSERT_EQ(str(p->children->content), "text " + n + " & more " + std::string(i % 50, 'm'))
            << i;
        ASSERT_EQ(str(p->properties->children->content), "v" + n) << i;
    }
    EXPECT_EQ(i, kItems);
    xmlFreeDoc(doc);
}

// Parsed text moved into another document stays valid after its first one is freed.
TEST(TreeText, ParsedNodesMoveBetweenDocuments) {
    tessel::test::ScopedDebugAllocator counting;
    long before = xmlMemUsed();
    xmlDocPtr a = parse("<r><i n='1'>one &amp; more</i><i n='2'>two</i>\n</r>");
    xmlDocPtr b = parse("<s/>");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    xmlNodePtr item = xmlDocGetRootElement(a)->children;
    xmlUnlinkNode(item);
    xmlAddChild(xmlDocGetRootElement(b), item);
    xmlFreeDoc(a);
    EXPECT_EQ(take(xmlNodeGetContent(item)), "one & more");
    EXPECT_EQ(take(xmlGetProp(item, BAD_CAST "n")), "1");
    xmlNodeAddContent(item->children, BAD_CAST "!");
    EXPECT_EQ(take(xmlNodeGetContent(item)), "one & more!");
    xmlFreeDoc(b);
    EXPECT_EQ(xmlMemUsed(), before);
}

void quiet(void *, const char *, ...) {}

// A refused allocation anywhere in building such a tree fails cleanly.
TEST(TreeText, AllocationFaultsFailCleanly) {
    xmlSetGenericErrorFunc(nullptr, quiet);
    const std::string xml =
        "<r a='x&amp;y' b='1'>\n  <t>a &amp; b &#233; c</t>\n  <t>plain</t><![CDATA[z]]></r>";
    tessel::test::sweepAllocationFaults("text in pieces", [&xml] {
        xmlDocPtr doc = parse(xml);
        if (doc == nullptr) return false;
        xmlNodePtr t = xmlDocGetRootElement(doc)->children->next;
        bool ok = t != nullptr && str(t->children->content) == "a & b \xC3\xA9 c";
        xmlFreeDoc(doc);
        return ok;
    });
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

}  // namespace
