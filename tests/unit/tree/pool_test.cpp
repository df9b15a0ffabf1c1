// Node memory shared per document: nodes that outlive their first document, freed one at a time.
#include <gtest/gtest.h>

#include <string>

#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

namespace {

// Builds <root><item n="i">text i</item>...</root> with count items.
xmlDocPtr buildDoc(int count) {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "root", nullptr);
    xmlDocSetRootElement(doc, root);
    for (int i = 0; i < count; i++) {
        std::string n = std::to_string(i);
        xmlNodePtr item = xmlNewDocNode(doc, nullptr, BAD_CAST "item", nullptr);
        xmlNewProp(item, BAD_CAST "n", BAD_CAST n.c_str());
        xmlAddChild(item, xmlNewDocText(doc, BAD_CAST("text " + n).c_str()));
        xmlAddChild(root, item);
    }
    return doc;
}

struct MoveCase {
    const char *name;
    int items;  // nodes built in the first document
    int moved;  // items moved (every step-th one) to the second document
    int step;
    bool freeFirstEarly;  // free the first document before using the moved nodes
};

const MoveCase kMoveCases[] = {
    {"one node from a small document", 3, 1, 3, true},
    {"many nodes across several chunks", 2000, 100, 20, true},
    {"moved nodes freed before their first document", 2000, 100, 20, false},
};

TEST(TreePool, NodesOutliveTheirFirstDocument) {
    for (const MoveCase &c : kMoveCases) {
        long before = xmlMemUsed();
        xmlDocPtr a = buildDoc(c.items);
        xmlDocPtr b = xmlNewDoc(BAD_CAST "1.0");
        xmlNodePtr broot = xmlNewDocNode(b, nullptr, BAD_CAST "moved", nullptr);
        xmlDocSetRootElement(b, broot);
        int i = 0, moved = 0;
        for (xmlNodePtr n = xmlDocGetRootElement(a)->children; n != nullptr;) {
            xmlNodePtr next = n->next;
            if (i++ % c.step == 0 && moved < c.moved) {
                xmlUnlinkNode(n);
                xmlAddChild(broot, n);
                moved++;
            }
            n = next;
        }
        ASSERT_EQ(moved, c.moved) << c.name;
        if (c.freeFirstEarly) xmlFreeDoc(a);
        // Everything moved is intact and readable.
        int seen = 0;
        for (xmlNodePtr n = broot->children; n != nullptr; n = n->next, seen++) {
            EXPECT_EQ(n->doc, b) << c.name;
            xmlChar *v = xmlGetProp(n, BAD_CAST "n");
            ASSERT_NE(v, nullptr) << c.name;
            xmlChar *t = xmlNodeGetContent(n);
            EXPECT_EQ(std::string("text ") + reinterpret_cast<char *>(v),
                      reinterpret_cast<char *>(t))
                << c.name;
            xmlFree(v);
            xmlFree(t);
        }
        EXPECT_EQ(seen, c.moved) << c.name;
        xmlFreeDoc(b);
        if (!c.freeFirstEarly) xmlFreeDoc(a);
        EXPECT_EQ(xmlMemUsed(), before) << c.name << ": memory left behind";
    }
}

TEST(TreePool, SingleNodesFreedInAnyOrder) {
    long before = xmlMemUsed();
    xmlDocPtr doc = buildDoc(1500);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // Free every other item, then a node with no document, then the rest.
    int i = 0;
    for (xmlNodePtr n = root->children; n != nullptr;) {
        xmlNodePtr next = n->next;
        if (i++ % 2 == 0) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        }
        n = next;
    }
    xmlNodePtr loose = xmlNewNode(nullptr, BAD_CAST "loose");
    ASSERT_NE(loose, nullptr);
    xmlAddChild(root, loose);  // takes the document on; its memory stays its own
    EXPECT_EQ(loose->doc, doc);
    xmlFreeDoc(doc);
    EXPECT_EQ(xmlMemUsed(), before);
}

}  // namespace
