// Plain start tags built on the builder's short path, and freeing trees whose names and text vary.
#include <gtest/gtest.h>

#include <string>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "fault.h"

namespace {

const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

xmlDocPtr parse(const std::string &xml, int options = 0) {
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "plain.xml", nullptr, options);
}

// The hooks in EveryNodeRegisteredOnce are lambdas without captures, since they must convert to
// plain function pointers, so the count has to live outside the test.
int live = 0;

struct CountCase {
    const char *name;
    const char *xml;
    int options;
    int nodes;  // the document, elements, attributes, their text, other nodes
};

// Worked count for the first row: the document, a, x and its text, b, y and its text, and the text
// t make 8. An empty value still has a text node, so x='' gives 4, and a value around a character
// reference is one joined text, which also gives 4.
const CountCase kCountCases[] = {
    {"plain tags", "<a x='1'><b y='2'/>t</a>", 0, 8},
    {"empty value", "<a x=''/>", 0, 4},
    {"value with a character reference", "<a x='1&#38;2'/>", 0, 4},
    {"blank text", "<a>\n  <b/>\n  <c/>\n</a>", 0, 7},
    {"sax1 events", "<a x='1'><b y='2'/>t</a>", XML_PARSE_SAX1, 8},
};

// Each node the builder makes is announced once and withdrawn once.
TEST(TreePlain, EveryNodeRegisteredOnce) {
    xmlRegisterNodeFunc oldReg = xmlRegisterNodeDefault([](xmlNodePtr) { ++live; });
    xmlDeregisterNodeFunc oldDereg = xmlDeregisterNodeDefault([](xmlNodePtr) { --live; });
    for (const CountCase &c : kCountCases) {
        // Starting each case from zero keeps a miscount in one case out of the next.
        live = 0;
        xmlDocPtr doc = parse(c.xml, c.options);
        ASSERT_NE(doc, nullptr) << c.name;
        EXPECT_EQ(live, c.nodes) << c.name;
        xmlFreeDoc(doc);
        EXPECT_EQ(live, 0) << c.name;
    }
    xmlRegisterNodeDefault(oldReg);
    xmlDeregisterNodeDefault(oldDereg);
}

// Many distinct names and blank strings, some replaced by strings of their
// own after the parse: freeing tells interned strings from owned ones.
std::string manyNames(int n) {
    std::string xml = "<r>\n";
    for (int i = 0; i < n; i++) {
        std::string name = "e" + std::to_string(i);
        // Elements are separated by a line break and 0 to 8 spaces, so the same few blank strings
        // recur among names that are all different.
        xml += std::string(static_cast<size_t>(i % 9), ' ') + "<" + name + " a" +
               std::to_string(i) + "='" + std::to_string(i) + "'>t" + std::to_string(i) + "</" +
               name + ">\n";
    }
    return xml + "</r>";
}

// In the output of manyNames, text sits at even positions and elements at odd ones. Each text is
// therefore edited, replaced at 0, 4, 8 and extended at 2, 6, 10, while every third element,
// starting with e1 at position 3, gains an attribute. The result is false only when the parse or
// an xmlSetProp call fails.
bool editAndFree(int n) {
    xmlDocPtr doc = parse(manyNames(n));
    if (doc == nullptr) return false;
    bool ok = true;
    int i = 0;
    for (xmlNodePtr c = xmlDocGetRootElement(doc)->children; c != nullptr; c = c->next, i++) {
        if (c->type == XML_TEXT_NODE && i % 4 == 0)
            xmlNodeSetContent(c, X("\n"));
        else if (c->type == XML_TEXT_NODE && i % 4 == 2)
            xmlNodeAddContent(c, X("grown"));
        else if (c->type == XML_ELEMENT_NODE && i % 3 == 0)
            ok = xmlSetProp(c, X("added"), X("v")) != nullptr && ok;
    }
    xmlFreeDoc(doc);
    return ok;
}

TEST(TreePlain, FreeingEditedTreesOfManyNames) {
    tessel::test::ScopedDebugAllocator alloc;
    // Read after alloc is constructed, so that both block counts are taken under the same
    // allocator.
    int blocks = xmlMemBlocks();
    EXPECT_TRUE(editAndFree(300));
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

const tessel::test::FaultCase kFaultCases[] = {
    {"plain tags",
     [] {
         xmlDocPtr doc = parse("<a x='1' y=''>\n  <b z='a long value of more than sixteen'/>t</a>");
         if (doc == nullptr) return false;
         xmlFreeDoc(doc);
         return true;
     }},
    {"edited tree of many names", [] { return editAndFree(12); }},
};

TEST(TreePlain, RefusedAllocationsLeaveNoLeak) {
    for (const tessel::test::FaultCase &c : kFaultCases) tessel::test::sweepAllocationFaults(c);
}

}  // namespace
