// Text kept in a node's own memory: every way content is replaced, joined, moved and freed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "fault.h"
#include "tree_helpers.h"

namespace {

using tessel::test::HookCounter;
using tessel::test::S;
using tessel::test::take;
using tessel::test::X;

// A document <r>first<b/>second</r> whose text nodes hold their text with
// the node (built through the document's pools).
struct TwoTexts {
    // Plain pointers with no ownership: the test frees doc, and an edit may leave first or second
    // dangling.
    xmlDocPtr doc;
    xmlNodePtr root;
    xmlNodePtr first;
    xmlNodePtr second;
};

TwoTexts build() {
    TwoTexts t{};
    t.doc = xmlNewDoc(X("1.0"));
    t.root = xmlNewDocNode(t.doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(t.doc, t.root);
    // The length 10 covers exactly "first text". This node goes through the length-taking
    // constructor and second through the one that measures the string, so both are exercised.
    t.first = xmlAddChild(t.root, xmlNewDocTextLen(t.doc, X("first text"), 10));
    // The element keeps the two texts apart. Without it xmlAddChild would merge the second text
    // into the first and free the added node, leaving only one text node to edit.
    xmlAddChild(t.root, xmlNewDocNode(t.doc, nullptr, X("b"), nullptr));
    t.second = xmlAddChild(t.root, xmlNewDocText(t.doc, X("second")));
    return t;
}

// An edit may change or free the text nodes but must leave root and doc usable, because the test
// reads root and then frees doc.
struct EditCase {
    const char *name;
    std::function<void(TwoTexts &)> edit;
    // Null marks the repeated-append case, whose expected text the test builds itself.
    const char *expected;  // xmlNodeGetContent of the root afterwards
};

const EditCase kEdits[] = {
    {"set content", [](TwoTexts &t) { xmlNodeSetContent(t.first, X("replaced")); },
     "replacedsecond"},
    {"set content twice",
     [](TwoTexts &t) {
         xmlNodeSetContent(t.first, X("once"));
         // The second call replaces text that is no longer the node's original, so the storage
         // left by the first call has to be released correctly too.
         xmlNodeSetContent(t.first, X("twice"));
     },
     "twicesecond"},
    {"set content to null", [](TwoTexts &t) { xmlNodeSetContent(t.first, nullptr); }, "second"},
    {"set content with a length",
     [](TwoTexts &t) { xmlNodeSetContentLen(t.second, X("abcdef"), 3); }, "first textabc"},
    {"add content", [](TwoTexts &t) { xmlNodeAddContent(t.first, X(" and more")); },
     "first text and moresecond"},
    {"add content repeatedly",
     [](TwoTexts &t) {
         // Length 1 takes just the "x" of "xy", so a hundred rounds append a hundred x's and make
         // the text outgrow its first storage.
         for (int i = 0; i < 100; i++) xmlNodeAddContentLen(t.second, X("xy"), 1);
     },
     nullptr},
    {"concatenate", [](TwoTexts &t) { EXPECT_EQ(xmlTextConcat(t.second, X("!!"), 2), 0); },
     "first textsecond!!"},
    {"merge two text nodes",
     [](TwoTexts &t) {
         // The element between the texts must go first, since xmlTextMerge works on neighbours.
         // Afterwards t.second has been freed and must not be used.
         xmlNodePtr b = t.first->next;
         xmlUnlinkNode(b);
         xmlFreeNode(b);
         EXPECT_EQ(xmlTextMerge(t.first, t.second), t.first);
     },
     "first textsecond"},
    {"add a text sibling after",
     [](TwoTexts &t) { xmlAddNextSibling(t.second, xmlNewDocText(t.doc, X(" tail"))); },
     "first textsecond tail"},
    {"add a text sibling before",
     [](TwoTexts &t) { xmlAddPrevSibling(t.first, xmlNewDocText(t.doc, X("head "))); },
     "head first textsecond"},
    {"free a text node on its own",
     [](TwoTexts &t) {
         // Freeing does not unlink, so without this step root would keep a pointer to freed
         // memory.
         xmlUnlinkNode(t.first);
         xmlFreeNode(t.first);
     },
     "second"},
    {"replace a text node",
     [](TwoTexts &t) { xmlFreeNode(xmlReplaceNode(t.first, xmlNewDocText(t.doc, X("new")))); },
     "newsecond"},
};

TEST(TextMemory, EditsKeepTextAndMemoryRight) {
    for (const EditCase &c : kEdits) {
        // Installed before the first reading and before any node is made, so that every block of
        // this case is counted by the same allocator.
        tessel::test::ScopedDebugAllocator counting;
        long before = xmlMemUsed();
        {
            // The inner block ends the counter's life before memory is measured for the last time.
            HookCounter hooks;
            TwoTexts t = build();
            c.edit(t);
            std::string got = take(xmlNodeGetContent(t.root));
            if (c.expected != nullptr)
                EXPECT_EQ(got, c.expected) << c.name;
            else
                EXPECT_EQ(got, "first textsecond" + std::string(100, 'x')) << c.name;
            // The hook totals are read only after this, when every node still in the document has
            // been released as well.
            xmlFreeDoc(t.doc);
            EXPECT_EQ(HookCounter::count(), 0) << c.name;
            EXPECT_EQ(HookCounter::faults(), 0) << c.name;
        }
        EXPECT_EQ(xmlMemUsed(), before) << c.name << ": memory left behind";
    }
}

// Text nodes moved to another document keep their text after the first
// document is gone, and edits there free nothing they do not own.
TEST(TextMemory, MovedTextOutlivesItsDocument) {
    tessel::test::ScopedDebugAllocator counting;
    long before = xmlMemUsed();
    TwoTexts t = build();
    xmlDocPtr other = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewDocNode(other, nullptr, X("o"), nullptr);
    xmlDocSetRootElement(other, root);
    // Moving takes the node itself, while t.second stays behind and is only copied, so the test
    // covers both ways for text to reach another document.
    xmlUnlinkNode(t.first);
    xmlAddChild(root, t.first);
    xmlNodePtr copy = xmlDocCopyNode(t.second, other, 1);
    ASSERT_NE(copy, nullptr);
    // The separator stops copy from being merged into t.first, which would free copy before it is
    // edited below.
    xmlAddChild(root, xmlNewDocNode(other, nullptr, X("sep"), nullptr));
    xmlAddChild(root, copy);
    // From here t.root and t.second dangle; only t.first and copy may be used.
    xmlFreeDoc(t.doc);
    EXPECT_EQ(S(t.first->content), "first text");
    EXPECT_EQ(t.first->doc, other);
    xmlNodeAddContent(copy, X("+"));
    EXPECT_EQ(take(xmlNodeGetContent(root)), "first textsecond+");
    xmlNodeSetContent(t.first, X("changed"));
    EXPECT_EQ(take(xmlNodeGetContent(root)), "changedsecond+");
    xmlFreeDoc(other);
    EXPECT_EQ(xmlMemUsed(), before);
}

// Nodes without a document hold their text the same way, in a block of their own.
TEST(TextMemory, TextWithoutDocument) {
    tessel::test::ScopedDebugAllocator counting;
    long before = xmlMemUsed();
    struct Case {
        const char *name;
        std::function<xmlNodePtr()> make;
        const char *content;
    };
    // The length 5 cuts "loose text" to "loose", and the empty case checks that a node with no
    // characters still has readable content.
    const Case cases[] = {
        {"text", [] { return xmlNewText(X("loose")); }, "loose"},
        {"text with a length", [] { return xmlNewTextLen(X("loose text"), 5); }, "loose"},
        {"empty text", [] { return xmlNewTextLen(X(""), 0); }, ""},
        {"comment", [] { return xmlNewComment(X(" note ")); }, " note "},
        {"CDATA", [] { return xmlNewCDataBlock(nullptr, X("a<b"), 3); }, "a<b"},
    };
    for (const Case &c : cases) {
        xmlNodePtr n = c.make();
        ASSERT_NE(n, nullptr) << c.name;
        EXPECT_EQ(S(n->content), c.content) << c.name;
        // Appending has to work for comments and CDATA as well as text; the empty text becomes
        // "+".
        xmlNodeAddContent(n, X("+"));
        EXPECT_EQ(S(n->content), std::string(c.content) + "+") << c.name;
        // No document owns these nodes, so each one is freed by itself before the final reading.
        xmlFreeNode(n);
    }
    EXPECT_EQ(xmlMemUsed(), before);
}

}  // namespace
