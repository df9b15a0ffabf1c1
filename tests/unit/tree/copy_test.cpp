// Tests of document, DTD, node and attribute copies.
#include <gtest/gtest.h>

#include <tessel/dict.h>

#include "tree_helpers.h"

namespace tessel::test {
namespace {

TEST(TreeCopy, DocumentCopyIsDeepAndIndependent) {
    for (bool dict : {false, true}) {
        SCOPED_TRACE(dict ? "with dictionary" : "without dictionary");
        HookCounter hooks;
        xmlDocPtr doc = buildSampleDoc(dict);
        ASSERT_NE(doc, nullptr);
        xmlDocPtr copy = xmlCopyDoc(doc, 1);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(compareDocs(doc, copy), "");
        // IDs belong to the copy's own attributes.
        xmlAttrPtr id = xmlGetID(copy, X("p1"));
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->doc, copy);
        EXPECT_NE(id, xmlGetID(doc, X("p1")));
        // The entity reference points at the copy's entity.
        xmlEntityPtr ext = xmlGetDocEntity(copy, X("ext"));
        ASSERT_NE(ext, nullptr);
        EXPECT_NE(ext, xmlGetDocEntity(doc, X("ext")));
        EXPECT_EQ(S(ext->URI), "file:///tmp/chap.xml");
        // Content with entity references expands through the copy.
        xmlNodePtr title = xmlDocGetRootElement(copy)->children;
        xmlFreeDoc(doc);
        EXPECT_EQ(take(xmlNodeGetContent(title)), "Version 1.2 of & more");
        xmlFreeDoc(copy);
        EXPECT_EQ(HookCounter::count(), 0);
        EXPECT_EQ(HookCounter::faults(), 0);
    }
}

TEST(TreeCopy, ShallowDocumentCopyHasNoTree) {
    xmlDocPtr doc = buildSampleDoc(true);
    xmlDocPtr copy = xmlCopyDoc(doc, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->children, nullptr);
    EXPECT_EQ(copy->intSubset, nullptr);
    EXPECT_EQ(S(copy->URL), S(doc->URL));
    xmlFreeDoc(copy);
    xmlFreeDoc(doc);
}

TEST(TreeCopy, EntityContentIsCopied) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    xmlEntityPtr ent =
        xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("<b>x</b>"));
    xmlNodePtr b = xmlNewDocNode(doc, nullptr, X("b"), X("x"));
    b->parent = reinterpret_cast<xmlNodePtr>(ent);
    ent->children = ent->last = b;
    ent->owner = 1;
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), X("&e;"));
    xmlDocSetRootElement(doc, root);
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(compareDocs(doc, copy), "");
    xmlEntityPtr ce = xmlGetDocEntity(copy, X("e"));
    ASSERT_NE(ce->children, nullptr);
    EXPECT_NE(ce->children, b);
    EXPECT_EQ(ce->children->parent, reinterpret_cast<xmlNodePtr>(ce));
    EXPECT_EQ(ce->owner, 1);
    xmlFreeDoc(doc);
    EXPECT_EQ(take(xmlNodeGetContent(xmlDocGetRootElement(copy))), "x");
    xmlFreeDoc(copy);
}

TEST(TreeCopy, NodeCopyModes) {
    xmlDocPtr doc = buildSampleDoc(true);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlNodePtr para = root->children->next;
    ASSERT_EQ(S(para->name), "para");
    struct {
        int extended;
        bool children, props;
    } cases[] = {{0, false, false}, {1, true, true}, {2, false, true}};
    for (xmlNodePtr src : {root, para}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(S(src->name) + " extended " + std::to_string(c.extended));
            xmlNodePtr n = xmlDocCopyNode(src, doc, c.extended);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->parent, nullptr);
            EXPECT_EQ(n->children != nullptr, c.children && src->children != nullptr);
            EXPECT_EQ(n->properties != nullptr, c.props && src->properties != nullptr);
            if (c.extended == 1) {
                EXPECT_EQ(compareTrees(src, n), "");
            }
            // A namespace declared above the copied node is declared on the copy.
            if (src->ns != nullptr || c.extended != 0) {
                for (xmlNodePtr k = n; k != nullptr; k = k->children)
                    if (k->ns != nullptr) {
                        EXPECT_EQ(xmlSearchNs(doc, k, k->ns->prefix), k->ns);
                    }
            }
            xmlFreeNode(n);
        }
    }
    // para's m:note attribute uses a namespace declared on root: the copy declares it.
    xmlNodePtr p = xmlCopyNode(para, 1);
    ASSERT_NE(p, nullptr);
    xmlAttrPtr note = p->properties->next;
    ASSERT_NE(note->ns, nullptr);
    EXPECT_EQ(S(note->ns->href), "urn:m");
    EXPECT_EQ(xmlSearchNs(doc, p, X("m")), note->ns);
    // The copied ID is not registered twice in the same document.
    EXPECT_EQ(xmlGetID(doc, X("p1")), para->properties);
    xmlFreeNode(p);
    EXPECT_EQ(xmlGetID(doc, X("p1")), para->properties);
    xmlFreeDoc(doc);
}

TEST(TreeCopy, CopiesIntoAnotherDocument) {
    HookCounter hooks;
    xmlDocPtr doc = buildSampleDoc(true);
    xmlDocPtr other = xmlNewDoc(X("1.0"));
    other->dict = xmlDictCreate();
    xmlNodePtr copy = xmlDocCopyNode(xmlDocGetRootElement(doc), other, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(compareTrees(xmlDocGetRootElement(doc), copy), "");
    xmlDocSetRootElement(other, copy);
    for (xmlNodePtr k = copy; k != nullptr; k = k->children) {
        EXPECT_EQ(k->doc, other);
        if (k->name != nullptr && k->type == XML_ELEMENT_NODE) {
            EXPECT_EQ(xmlDictOwns(other->dict, k->name), 1);
        }
    }
    xmlFreeDoc(doc);
    EXPECT_EQ(take(xmlGetNodePath(copy->children->next)), "/*/*[2]");  // default namespace
    xmlFreeDoc(other);
    EXPECT_EQ(HookCounter::count(), 0);
}

TEST(TreeCopy, PropAndListCopies) {
    xmlDocPtr doc = buildSampleDoc(false);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlNodePtr para = root->children->next;
    xmlNodePtr target = xmlNewDocNode(doc, nullptr, X("t"), nullptr);
    xmlAddChild(root, target);
    xmlAttrPtr list = xmlCopyPropList(target, para->properties);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parent, target);
    EXPECT_EQ(target->properties, nullptr);  // handed back, not attached
    EXPECT_EQ(S(list->name), "id");
    EXPECT_EQ(S(list->next->name), "note");
    EXPECT_EQ(list->next->prev, list);
    EXPECT_EQ(take(xmlNodeListGetString(doc, list->children, 1)), "p1");
    xmlFreePropList(list);
    xmlNodePtr nodes = xmlCopyNodeList(root->children);
    int n = 0;
    for (xmlNodePtr c = nodes; c != nullptr; c = c->next) ++n;
    EXPECT_EQ(n, 4);  // title, para, PI, t
    xmlFreeNodeList(nodes);
    xmlFreeDoc(doc);
}

}  // namespace
}  // namespace tessel::test
