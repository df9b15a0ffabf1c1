// The per-test leak check sees library memory: a document left allocated
// counts against the test until it is freed.
#include <gtest/gtest.h>
#include <tessel/tree.h>

#include "leak_check.h"

TEST(LeakCheck, CountsADocumentUntilItIsFreed) {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    ASSERT_NE(doc, nullptr);
    xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar *>("root"), nullptr));
    EXPECT_GT(tessel::test::blocksSinceTestStart(), 0) << "the counting allocator is not installed";
    xmlFreeDoc(doc);
    EXPECT_EQ(tessel::test::blocksSinceTestStart(), 0);
}
