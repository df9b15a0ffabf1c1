// Tests of node creation, linking, unlinking, freeing and the registration hooks.
#include <gtest/gtest.h>

#include <tessel/dict.h>

#include <functional>
#include <string>

#include "tree_helpers.h"

namespace tessel::test {
namespace {

// Checks the sibling and parent links of parent's children.
std::string checkLinks(const xmlNode *parent) {
    // Trails one node behind c. After the loop it is the last child that was visited, or null for
    // an empty parent, and that is exactly what parent->last has to be.
    const xmlNode *prev = nullptr;
    for (const xmlNode *c = parent->children; c != nullptr; c = c->next) {
        if (c->parent != parent) return "parent link of " + S(c->name);
        if (c->prev != prev) return "prev link of " + S(c->name);
        prev = c;
    }
    if (parent->last != prev) return "last link";
    return "";
}

// Text is put in quotes, so a text node holding x does not look like an element named x. Two
// adjacent text nodes would show as 'x','y', which is how the tests tell merged text from
// unmerged.
std::string childNames(const xmlNode *parent) {
    std::string out;
    for (const xmlNode *c = parent->children; c != nullptr; c = c->next) {
        if (!out.empty()) out += ",";
        out += c->type == XML_TEXT_NODE ? "'" + S(c->content) + "'" : S(c->name);
    }
    return out;
}

// A null name or content means that the field itself is expected to be null, as for the name of a
// CDATA section or a fragment.
struct CreateCase {
    const char *what;
    std::function<xmlNodePtr(xmlDocPtr)> make;
    xmlElementType type;
    const char *name;
    const char *content;
};

// The references show that only the markers are stripped: &foo; gives the name foo, while &#38;
// keeps its hash and becomes #38 without being turned into a character. The length variant takes 3
// bytes of hello and leaves hel.
TEST(TreeCreate, EveryKindHasItsTypeNameAndContent) {
    const CreateCase cases[] = {
        {"element", [](xmlDocPtr d) { return xmlNewDocNode(d, nullptr, X("e"), nullptr); },
         XML_ELEMENT_NODE, "e", nullptr},
        {"text", [](xmlDocPtr d) { return xmlNewDocText(d, X("hi")); }, XML_TEXT_NODE, "text",
         "hi"},
        {"text len", [](xmlDocPtr d) { return xmlNewDocTextLen(d, X("hello"), 3); }, XML_TEXT_NODE,
         "text", "hel"},
        {"cdata", [](xmlDocPtr d) { return xmlNewCDataBlock(d, X("a<b"), 3); },
         XML_CDATA_SECTION_NODE, nullptr, "a<b"},
        {"comment", [](xmlDocPtr d) { return xmlNewDocComment(d, X(" c ")); }, XML_COMMENT_NODE,
         "comment", " c "},
        {"pi", [](xmlDocPtr d) { return xmlNewDocPI(d, X("tgt"), X("data")); }, XML_PI_NODE, "tgt",
         "data"},
        {"reference", [](xmlDocPtr d) { return xmlNewReference(d, X("&foo;")); },
         XML_ENTITY_REF_NODE, "foo", nullptr},
        {"char ref", [](xmlDocPtr d) { return xmlNewCharRef(d, X("&#38;")); }, XML_ENTITY_REF_NODE,
         "#38", nullptr},
        {"fragment", [](xmlDocPtr d) { return xmlNewDocFragment(d); }, XML_DOCUMENT_FRAG_NODE,
         nullptr, nullptr},
    };
    // Run with and without a dictionary, since names are then either interned or separately
    // allocated and have to be freed differently.
    for (bool dict : {false, true}) {
        // Made before the document, so that the creation of the document itself is counted and the
        // balance at the end comes out at 0.
        HookCounter hooks;
        xmlDocPtr doc = xmlNewDoc(nullptr);
        ASSERT_NE(doc, nullptr);
        if (dict) doc->dict = xmlDictCreate();
        for (const CreateCase &c : cases) {
            SCOPED_TRACE(c.what);
            xmlNodePtr n = c.make(doc);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->type, c.type);
            EXPECT_EQ(S(n->name), c.name != nullptr ? c.name : "(null)");
            EXPECT_EQ(S(n->content), c.content != nullptr ? c.content : "(null)");
            EXPECT_EQ(n->doc, doc);
            // Checked for elements only, because text and comment nodes take their names from
            // fixed strings of the library.
            if (dict && c.type == XML_ELEMENT_NODE) {
                EXPECT_EQ(xmlDictOwns(doc->dict, n->name), 1);
            }
            // None of these nodes was linked into the document, so xmlFreeDoc would not reach it.
            // It must go while the document still exists, since its name may live in the
            // dictionary.
            xmlFreeNode(n);
        }
        // A null version passed to xmlNewDoc is replaced by this default.
        EXPECT_EQ(S(doc->version), "1.0");
        xmlFreeDoc(doc);
        EXPECT_EQ(HookCounter::count(), 0);
        EXPECT_EQ(HookCounter::faults(), 0);
    }
}

// Compares pointers, not text: the names have to be the very constants, which also means that
// freeing a node must leave its name alone.
TEST(TreeCreate, FixedNamesAreShared) {
    xmlNodePtr a = xmlNewText(X("a"));
    xmlNodePtr b = xmlNewComment(X("b"));
    EXPECT_EQ(a->name, xmlStringText);
    EXPECT_EQ(b->name, xmlStringComment);
    xmlFreeNode(a);
    xmlFreeNode(b);
}

// Creation calls return null for a negative length or a missing name, and the release calls have
// to accept null. The reference "&;" has an empty name and is refused like a missing one.
TEST(TreeCreate, NegativeSizesAndNullsFailCleanly) {
    EXPECT_EQ(xmlNewTextLen(X("a"), -1), nullptr);
    EXPECT_EQ(xmlNewDocTextLen(nullptr, X("a"), -1), nullptr);
    EXPECT_EQ(xmlNewCDataBlock(nullptr, X("a"), -2), nullptr);
    EXPECT_EQ(xmlNewNode(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlNewDocPI(nullptr, nullptr, X("x")), nullptr);
    EXPECT_EQ(xmlNewReference(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlNewReference(nullptr, X("&;")), nullptr);
    EXPECT_EQ(xmlAddChild(nullptr, nullptr), nullptr);
    xmlUnlinkNode(nullptr);
    xmlFreeNode(nullptr);
    xmlFreeDoc(nullptr);
    xmlFreeDtd(nullptr);
    EXPECT_EQ(xmlTextConcat(nullptr, X("a"), 1), -1);
}

// Parsed content is split at &x; even though no such entity is declared, while &lt; becomes a
// plain character inside the neighbouring text. The raw variant keeps the ampersand as it is, in a
// single text node.
TEST(TreeCreate, ElementContentKeepsEntityReferences) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr n = xmlNewDocNode(doc, nullptr, X("p"), X("a &x; b &lt; c"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(childNames(n), "'a ',x,' b < c'");
    xmlNodePtr raw = xmlNewDocRawNode(doc, nullptr, X("p"), X("a &x;"));
    EXPECT_EQ(childNames(raw), "'a &x;'");
    xmlFreeNode(n);
    xmlFreeNode(raw);
    xmlFreeDoc(doc);
}

// ---- linking ----------------------------------------------------------------------

struct LinkCase {
    const char *what;
    // Receives a parent holding elements a, b, c; returns the expected child list.
    std::function<void(xmlNodePtr parent, xmlNodePtr a, xmlNodePtr b, xmlNodePtr c)> act;
    const char *expect;
};

// Every case starts from a parent p with the elements a, b and c and performs one kind of change.
// Then the links are checked in both directions, the order is compared, and the hook count shows
// whether a node was lost or freed twice.
TEST(TreeLink, OperationsKeepLinksConsistent) {
    const LinkCase cases[] = {
        {"append", [](xmlNodePtr, xmlNodePtr, xmlNodePtr, xmlNodePtr) {}, "a,b,c"},
        {"next sibling",
         [](xmlNodePtr p, xmlNodePtr a, xmlNodePtr, xmlNodePtr) {
             xmlAddNextSibling(a, xmlNewDocNode(p->doc, nullptr, X("x"), nullptr));
         },
         "a,x,b,c"},
        {"next sibling of last",
         [](xmlNodePtr p, xmlNodePtr, xmlNodePtr, xmlNodePtr c) {
             xmlAddNextSibling(c, xmlNewDocNode(p->doc, nullptr, X("x"), nullptr));
         },
         "a,b,c,x"},
        {"prev sibling of first",
         [](xmlNodePtr p, xmlNodePtr a, xmlNodePtr, xmlNodePtr) {
             xmlAddPrevSibling(a, xmlNewDocNode(p->doc, nullptr, X("x"), nullptr));
         },
         "x,a,b,c"},
        {"sibling at end",
         [](xmlNodePtr p, xmlNodePtr a, xmlNodePtr, xmlNodePtr) {
             xmlAddSibling(a, xmlNewDocNode(p->doc, nullptr, X("x"), nullptr));
         },
         "a,b,c,x"},
        {"move within parent",
         [](xmlNodePtr, xmlNodePtr a, xmlNodePtr, xmlNodePtr c) { xmlAddNextSibling(c, a); },
         "b,c,a"},
        {"unlink middle",
         [](xmlNodePtr, xmlNodePtr, xmlNodePtr b, xmlNodePtr) {
             // Unlinking only detaches the node. From then on xmlFreeDoc no longer reaches it, so
             // it has to be freed separately.
             xmlUnlinkNode(b);
             xmlFreeNode(b);
         },
         "a,c"},
        {"unlink first and last",
         [](xmlNodePtr, xmlNodePtr a, xmlNodePtr, xmlNodePtr c) {
             xmlUnlinkNode(a);
             xmlFreeNode(a);
             xmlUnlinkNode(c);
             xmlFreeNode(c);
         },
         "b"},
        {"replace",
         [](xmlNodePtr p, xmlNodePtr, xmlNodePtr b, xmlNodePtr) {
             // The replaced node comes back detached and belongs to the caller, who frees it.
             xmlNodePtr old = xmlReplaceNode(b, xmlNewDocNode(p->doc, nullptr, X("x"), nullptr));
             EXPECT_EQ(old, b);
             EXPECT_EQ(old->parent, nullptr);
             xmlFreeNode(old);
         },
         "a,x,c"},
        {"replace last",
         [](xmlNodePtr p, xmlNodePtr, xmlNodePtr, xmlNodePtr c) {
             xmlFreeNode(xmlReplaceNode(c, xmlNewDocNode(p->doc, nullptr, X("x"), nullptr)));
         },
         "a,b,x"},
        {"text merges with text",
         [](xmlNodePtr p, xmlNodePtr, xmlNodePtr, xmlNodePtr) {
             xmlNodePtr t1 = xmlAddChild(p, xmlNewDocText(p->doc, X("1")));
             // The last child is already the text 1, so the new node is absorbed into it and the
             // call returns the survivor. The node passed in must not be used after that; only the
             // returned pointer is good.
             xmlNodePtr t2 = xmlAddChild(p, xmlNewDocText(p->doc, X("2")));
             EXPECT_EQ(t1, t2);  // the second was merged into the first
         },
         "a,b,c,'12'"},
        {"text next to text merges",
         [](xmlNodePtr p, xmlNodePtr, xmlNodePtr b, xmlNodePtr) {
             // Between the elements b and c there is no text to merge with, so y becomes a node of
             // its own. The next two calls then extend it on either side, from y to xy to xyz.
             xmlNodePtr t = xmlAddNextSibling(b, xmlNewDocText(p->doc, X("y")));
             xmlAddPrevSibling(t, xmlNewDocText(p->doc, X("x")));
             xmlAddNextSibling(t, xmlNewDocText(p->doc, X("z")));
         },
         "a,b,'xyz',c"},
        {"child list",
         [](xmlNodePtr p, xmlNodePtr, xmlNodePtr, xmlNodePtr) {
             // The two nodes are chained by hand without a parent, which xmlAddChildList has to
             // set on each of them. The text stays separate because the last child before it is
             // the element c.
             xmlNodePtr l = xmlNewDocText(p->doc, X("t"));
             xmlNodePtr m = xmlNewDocNode(p->doc, nullptr, X("m"), nullptr);
             l->next = m;
             m->prev = l;
             xmlAddChildList(p, l);
         },
         "a,b,c,'t',m"},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A counter for each case, so that an imbalance is reported under the name of the
        // operation that caused it.
        HookCounter hooks;
        xmlDocPtr doc = xmlNewDoc(X("1.0"));
        xmlNodePtr p = xmlNewDocNode(doc, nullptr, X("p"), nullptr);
        // Makes p part of the document, so that freeing the document also frees p and whatever the
        // operation left below it.
        xmlDocSetRootElement(doc, p);
        xmlNodePtr a = xmlNewChild(p, nullptr, X("a"), nullptr);
        xmlNodePtr b = xmlNewChild(p, nullptr, X("b"), nullptr);
        xmlNodePtr cc = xmlNewChild(p, nullptr, X("c"), nullptr);
        c.act(p, a, b, cc);
        EXPECT_EQ(checkLinks(p), "");
        EXPECT_EQ(childNames(p), c.expect);
        xmlFreeDoc(doc);
        EXPECT_EQ(HookCounter::count(), 0);
        EXPECT_EQ(HookCounter::faults(), 0);
    }
}

// Adding an attribute node puts it in the property list, not among the children. The new a does
// not take the place of the old one but goes to the end, so the order changes from a,b to b,a.
TEST(TreeLink, AttributesGoToPropertiesAndReplaceSameName) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("e"), nullptr);
    xmlNewProp(e, X("a"), X("1"));
    xmlNewProp(e, X("b"), X("2"));
    xmlAttrPtr repl = xmlNewDocProp(doc, X("a"), X("3"));
    EXPECT_EQ(xmlAddChild(e, reinterpret_cast<xmlNodePtr>(repl)),
              reinterpret_cast<xmlNodePtr>(repl));
    EXPECT_EQ(e->children, nullptr);
    EXPECT_EQ(S(e->properties->name), "b");
    EXPECT_EQ(e->properties->next, repl);
    EXPECT_EQ(repl->prev, e->properties);
    EXPECT_EQ(take(xmlGetProp(e, X("a"))), "3");
    xmlAttrPtr b = e->properties;
    // Removing the head of the list has to move e->properties to the next attribute and clear that
    // one's back link.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(b));
    EXPECT_EQ(e->properties, repl);
    EXPECT_EQ(repl->prev, nullptr);
    EXPECT_EQ(b->parent, nullptr);
    // The unlinked attribute no longer belongs to e, so freeing e would leave it behind.
    xmlFreeProp(b);
    xmlFreeNode(e);
    xmlFreeDoc(doc);
}

// Separates values that are set on the element from a default declared in the DTD. xmlGetProp
// falls back to the default, yet the default never appears in the property list.
TEST(TreeLink, SetPropUnsetPropAndDefaults) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("e"), nullptr, nullptr);
    ASSERT_NE(xmlAddAttributeDecl(nullptr, dtd, X("e"), X("d"), nullptr, XML_ATTRIBUTE_CDATA,
                                  XML_ATTRIBUTE_NONE, X("dflt"), nullptr),
              nullptr);
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("e"), nullptr);
    // Linked as the root, so the document frees the element at the end.
    xmlDocSetRootElement(doc, e);
    xmlSetProp(e, X("a"), X("1"));
    xmlSetProp(e, X("a"), X("2"));
    EXPECT_EQ(take(xmlGetProp(e, X("a"))), "2");
    // Setting the same name twice changes the one attribute and does not add a second.
    EXPECT_EQ(e->properties->next, nullptr);
    EXPECT_EQ(take(xmlGetProp(e, X("d"))), "dflt");  // from the DTD
    EXPECT_EQ(xmlGetNoNsProp(e, X("zz")), nullptr);
    // The first call removes the attribute; the second finds nothing and reports that with -1.
    EXPECT_EQ(xmlUnsetProp(e, X("a")), 0);
    EXPECT_EQ(xmlUnsetProp(e, X("a")), -1);
    EXPECT_EQ(e->properties, nullptr);
    xmlFreeDoc(doc);
}

TEST(TreeLink, DtdUnlinkClearsSubsetPointers) {
    HookCounter hooks;
    xmlDocPtr doc = buildSampleDoc(true);
    ASSERT_NE(doc, nullptr);
    xmlDtdPtr dtd = xmlGetIntSubset(doc);
    ASSERT_NE(dtd, nullptr);
    EXPECT_EQ(doc->children, reinterpret_cast<xmlNodePtr>(dtd));  // before the root
    // The DTD is reachable both as a child of the document and through intSubset, and both have to
    // be cleared. Otherwise the document would still point to it after xmlFreeDtd.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
    EXPECT_EQ(doc->intSubset, nullptr);
    EXPECT_EQ(xmlGetIntSubset(doc), nullptr);
    // With the DTD gone, the root element is the first child.
    EXPECT_EQ(doc->children->type, XML_ELEMENT_NODE);
    xmlFreeDtd(dtd);
    // References to the dropped entities forget them instead of dangling.
    xmlNodePtr para = xmlDocGetRootElement(doc)->children->next;
    xmlNodePtr ref = para->children->next;
    ASSERT_EQ(ref->type, XML_ENTITY_REF_NODE);
    EXPECT_EQ(ref->children, nullptr);
    // The two spaces after Version are the text on either side of the reference, which now
    // contributes nothing.
    EXPECT_EQ(take(xmlNodeGetContent(xmlDocGetRootElement(doc))), "Version  of & moretexta < b");
    xmlFreeDoc(doc);
    EXPECT_EQ(HookCounter::count(), 0);
    EXPECT_EQ(HookCounter::faults(), 0);
}

// The comment placed before the root must survive the exchange. The old root is returned and not
// freed, so it is released separately here.
TEST(TreeLink, SetRootElementReplacesOldRoot) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr c = xmlNewDocComment(doc, X("c"));
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), c);
    xmlNodePtr r1 = xmlNewDocNode(doc, nullptr, X("r1"), nullptr);
    EXPECT_EQ(xmlDocSetRootElement(doc, r1), nullptr);
    xmlNodePtr r2 = xmlNewDocNode(doc, nullptr, X("r2"), nullptr);
    EXPECT_EQ(xmlDocSetRootElement(doc, r2), r1);
    EXPECT_EQ(xmlDocGetRootElement(doc), r2);
    EXPECT_EQ(r1->parent, nullptr);
    EXPECT_EQ(checkLinks(reinterpret_cast<xmlNodePtr>(doc)), "");
    xmlFreeNode(r1);
    xmlFreeDoc(doc);
}

TEST(TreeLink, MovingBetweenDocumentsReinternsNames) {
    xmlDocPtr a = xmlNewDoc(X("1.0"));
    a->dict = xmlDictCreate();
    xmlDocPtr b = xmlNewDoc(X("1.0"));
    b->dict = xmlDictCreate();
    // The element, its attribute and its text are all created under the first document, and each
    // of them has to be moved to the second.
    xmlNodePtr e = xmlNewDocNode(a, nullptr, X("moved"), X("text"));
    xmlNewProp(e, X("attr"), X("v"));
    xmlNodePtr rb = xmlNewDocNode(b, nullptr, X("root"), nullptr);
    xmlDocSetRootElement(b, rb);
    xmlAddChild(rb, e);
    xmlFreeDoc(a);  // a's dictionary goes; e must not use it any more
    EXPECT_EQ(e->doc, b);
    // Being owned by the new dictionary proves that the name was interned again and not merely
    // left pointing at the old string.
    EXPECT_EQ(xmlDictOwns(b->dict, e->name), 1);
    EXPECT_EQ(xmlDictOwns(b->dict, e->properties->name), 1);
    EXPECT_EQ(e->properties->doc, b);
    EXPECT_EQ(e->children->doc, b);
    EXPECT_EQ(take(xmlNodeGetContent(e)), "text");
    xmlFreeDoc(b);
}

// ---- hooks ---------------------------------------------------------------------------

TEST(TreeHooks, BalancedForDocumentCopyAndDtd) {
    // Outside the loop, so both rounds share one counter; that works because each round must bring
    // it back to 0.
    HookCounter hooks;
    for (bool dict : {false, true}) {
        xmlDocPtr doc = buildSampleDoc(dict);
        ASSERT_NE(doc, nullptr);
        // Shows that the hooks are really called. Without it, a count stuck at 0 would pass the
        // balance checks below.
        EXPECT_GT(HookCounter::count(), 20);
        xmlDocPtr copy = xmlCopyDoc(doc, 1);
        ASSERT_NE(copy, nullptr);
        // The original goes before the copy is used any further, so the copy must not share names,
        // content or declarations with it.
        xmlFreeDoc(doc);
        xmlDtdPtr dtdCopy = xmlCopyDtd(copy->intSubset);
        ASSERT_NE(dtdCopy, nullptr);
        xmlFreeDtd(dtdCopy);
        // The copy of the root is made for the document but not linked into it, which is why it is
        // freed by itself.
        xmlNodePtr node = xmlDocCopyNode(xmlDocGetRootElement(copy), copy, 1);
        xmlFreeNode(node);
        xmlFreeDoc(copy);
        EXPECT_EQ(HookCounter::count(), 0);
    }
    EXPECT_EQ(HookCounter::faults(), 0);
}

// Pins down the exact number of registrations for the smallest useful document, including the text
// node that xmlNodeSetContent makes behind the scenes.
TEST(TreeHooks, GeneratedDocumentAsTheCheckerBuildsIt) {
    HookCounter hooks;
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr n = xmlNewDocNode(doc, nullptr, X("info"), nullptr);
    xmlNodeSetContent(n, X("abc"));
    xmlDocSetRootElement(doc, n);
    EXPECT_EQ(take(xmlNodeGetContent(n)), "abc");
    EXPECT_EQ(HookCounter::count(), 3);  // document, element, text
    // Asking for a subset that was never created gives null and must not create one.
    xmlDtdPtr dtd = xmlGetIntSubset(doc);
    EXPECT_EQ(dtd, nullptr);
    xmlFreeDoc(doc);
    EXPECT_EQ(HookCounter::count(), 0);
    EXPECT_EQ(HookCounter::faults(), 0);
}

// ---- depth ----------------------------------------------------------------------------

TEST(TreeDepth, DeepTreeIsBuiltCopiedAndFreedWithoutRecursion) {
    // Deep enough that a function calling itself once for each level would risk running out of
    // stack.
    constexpr int kDepth = 100000;
    HookCounter hooks;
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    doc->dict = xmlDictCreate();
    xmlNodePtr cur = xmlNewDocNode(doc, nullptr, X("d"), nullptr);
    xmlDocSetRootElement(doc, cur);
    // Starts at 1 because the root already is the first of the levels. Keeping the innermost
    // element in cur makes each append work at the bottom without walking down again.
    for (int i = 1; i < kDepth; ++i) {
        xmlNodePtr child = xmlNewDocNode(doc, nullptr, X("d"), nullptr);
        ASSERT_NE(child, nullptr);
        xmlAddChild(cur, child);
        cur = child;
    }
    xmlAddChild(cur, xmlNewDocText(doc, X("leaf")));
    // Reading the content has to descend through all the levels to find the only text.
    EXPECT_EQ(take(xmlNodeGetContent(xmlDocGetRootElement(doc))), "leaf");
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(compareDocs(doc, copy), "");
    // Copied without a target document, so the names cannot come from the dictionary of a document
    // and each copied node must hold its own.
    xmlNodePtr sub = xmlDocCopyNode(xmlDocGetRootElement(doc), nullptr, 1);
    ASSERT_NE(sub, nullptr);
    xmlFreeNode(sub);
    xmlFreeDoc(doc);
    xmlFreeDoc(copy);
    EXPECT_EQ(HookCounter::count(), 0);
}

}  // namespace
}  // namespace tessel::test
