// Tests of node content, value strings, node paths, names, namespaces and inherited xml:
// attributes.
#include <gtest/gtest.h>

#include <tessel/dict.h>

#include <string>

#include "tree_helpers.h"

namespace tessel::test {
namespace {

// "T(text)" for text nodes and "R(name)" for references, joined by spaces.
std::string describeList(const xmlNode *list) {
    // A node of any other type is shown as a question mark, so an unexpected kind makes the
    // comparison fail instead of being skipped.
    std::string out;
    for (const xmlNode *n = list; n != nullptr; n = n->next) {
        if (!out.empty()) out += " ";
        if (n->type == XML_TEXT_NODE)
            out += "T(" + S(n->content) + ")";
        else if (n->type == XML_ENTITY_REF_NODE)
            out += "R(" + S(n->name) + ")";
        else
            out += "?";
    }
    return out;
}

// Gives each test a document with a dictionary and two entities, where e stands for EE and nest
// contains a reference to e. Expanding nest therefore takes two levels and gives [EE].
class ValueStrings : public ::testing::Test {
  protected:
    void SetUp() override {
        doc = xmlNewDoc(X("1.0"));
        doc->dict = xmlDictCreate();
        // The entities are declared in the internal subset, so it has to exist before they are
        // added.
        xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
        xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("EE"));
        xmlAddDocEntity(doc, X("nest"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("[&e;]"));
        // The parser gives nested entities parsed content; do the same by hand.
        xmlEntityPtr nest = xmlGetDocEntity(doc, X("nest"));
        // Splits the content [&e;] into text, reference and text. This depends on e having been
        // declared above.
        nest->children = xmlStringGetNodeList(doc, nest->content);
        for (xmlNodePtr c = nest->children; c != nullptr; c = c->next) {
            // The list comes without a parent, so each node is tied to the entity here, and last
            // ends up on the final node of the list.
            c->parent = reinterpret_cast<xmlNodePtr>(nest);
            nest->last = c;
        }
        nest->owner = 1;
    }
    void TearDown() override { xmlFreeDoc(doc); }
    xmlDocPtr doc = nullptr;
};

// The input is split once and then joined in two ways: with references kept and special characters
// escaped, or with everything expanded.
struct SplitCase {
    const char *input;
    const char *nodes;
    const char *escaped;   // xmlNodeListGetString(..., 0)
    const char *expanded;  // xmlNodeListGetString(..., 1)
};

// The row &#38;e; shows that a character reference gives a literal ampersand that is not read
// again: the list is a single text &e; and not a reference. Its escaped form is &amp;e;, which
// splits back into the same text. A stray ampersand, as in "a & b" or at the end of the input, is
// taken as text. An undeclared entity stays a reference and expands to nothing.
TEST_F(ValueStrings, SplitAndJoinRoundTrip) {
    const SplitCase cases[] = {
        {"plain", "T(plain)", "plain", "plain"},
        {"a&e;b", "T(a) R(e) T(b)", "a&e;b", "aEEb"},
        {"&e;", "R(e)", "&e;", "EE"},
        {"&e;&e;", "R(e) R(e)", "&e;&e;", "EEEE"},
        {"x &lt; y &amp; z", "T(x < y & z)", "x &lt; y &amp; z", "x < y & z"},
        {"&#65;&#x42;c", "T(ABc)", "ABc", "ABc"},
        {"&#38;e;", "T(&e;)", "&amp;e;", "&e;"},
        {"a & b", "T(a & b)", "a &amp; b", "a & b"},
        {"&undeclared;", "R(undeclared)", "&undeclared;", ""},
        {"n=&nest;", "T(n=) R(nest)", "n=&nest;", "n=[EE]"},
        {"tail&", "T(tail&)", "tail&amp;", "tail&"},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.input);
        xmlNodePtr list = xmlStringGetNodeList(doc, X(c.input));
        EXPECT_EQ(describeList(list), c.nodes);
        EXPECT_EQ(take(xmlNodeListGetString(doc, list, 0)), c.escaped);
        EXPECT_EQ(take(xmlNodeListGetString(doc, list, 1)), c.expanded);
        for (xmlNodePtr n = list; n != nullptr; n = n->next)
            if (n->type == XML_ENTITY_REF_NODE && xmlGetDocEntity(doc, n->name) != nullptr) {
                // The reference points to the declared entity itself and does not hold a copy of
                // its content. Freeing the list must therefore leave the entity alone, since the
                // next cases use it again.
                EXPECT_EQ(n->children, reinterpret_cast<xmlNodePtr>(xmlGetDocEntity(doc, n->name)));
            }
        // Parsing the escaped form again gives the same nodes.
        std::string again = take(xmlNodeListGetString(doc, list, 0));
        xmlNodePtr list2 = xmlStringGetNodeList(doc, X(again.c_str()));
        EXPECT_EQ(describeList(list2), c.nodes);
        xmlFreeNodeList(list);
        xmlFreeNodeList(list2);
    }
    // Five bytes cover ab&e; exactly, so the cut falls right behind the semicolon and cd is left
    // out.
    xmlNodePtr part = xmlStringLenGetNodeList(doc, X("ab&e;cd"), 5);
    EXPECT_EQ(describeList(part), "T(ab) R(e)");
    xmlFreeNodeList(part);
    // A negative length is refused with null.
    EXPECT_EQ(xmlStringLenGetNodeList(doc, X("x"), -1), nullptr);
}

// The content of the root is put together in document order: a, then [EE] from nest, b, C from the
// child and <d> from its CDATA section. The comment is left out when the root is read but gives
// its text when it is asked directly.
TEST_F(ValueStrings, ContentExpandsEntitiesAndDescends) {
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), X("a&nest;b"));
    xmlDocSetRootElement(doc, root);
    xmlNodePtr child = xmlNewChild(root, nullptr, X("c"), X("C"));
    // CDATA is taken literally, so <d> stays three characters of text.
    xmlAddChild(child, xmlNewCDataBlock(doc, X("<d>"), 3));
    xmlAddChild(root, xmlNewDocComment(doc, X("not text")));
    EXPECT_EQ(take(xmlNodeGetContent(root)), "a[EE]bC<d>");
    EXPECT_EQ(take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(doc))), "a[EE]bC<d>");
    EXPECT_EQ(take(xmlNodeGetContent(root->last)), "not text");
    // Setting content replaces the children and reads references, so the child now holds the text
    // "new " followed by a reference to e.
    xmlNodeSetContent(child, X("new &e;"));
    EXPECT_EQ(take(xmlNodeGetContent(child)), "new EE");
    xmlNodeAddContent(child, X("+"));
    // Only 2 of the 4 bytes are used. The plus signs cannot join the text before the reference, so
    // the first call starts a new text node and this one extends it.
    xmlNodeAddContentLen(child, X("++xx"), 2);
    EXPECT_EQ(take(xmlNodeGetContent(child)), "new EE+++");
    EXPECT_EQ(child->last->type, XML_TEXT_NODE);
    EXPECT_EQ(S(child->last->content), "+++");  // appended text merged
    // An empty string removes the children altogether and does not leave an empty text node.
    xmlNodeSetContent(child, X(""));
    EXPECT_EQ(child->children, nullptr);
    EXPECT_EQ(take(xmlNodeGetContent(child)), "");
}

TEST(TreeContent, CycleOfEntityReferencesStops) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    xmlEntityPtr loop =
        xmlAddDocEntity(doc, X("loop"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("x"));
    // A hand-built cycle: the entity's content refers to itself.
    xmlNodePtr self = xmlNewReference(doc, X("loop"));
    self->parent = reinterpret_cast<xmlNodePtr>(loop);
    // A list of one node, so first and last are the same.
    loop->children = loop->last = self;
    loop->owner = 1;
    xmlNodePtr e = xmlNewDocNode(doc, nullptr, X("r"), X("&loop;"));
    // The result is empty, and the x given at the declaration does not appear. Above all the call
    // has to return, where following the children without a guard would never end.
    EXPECT_EQ(take(xmlNodeGetContent(e)), "");
    xmlFreeNode(e);
    xmlFreeDoc(doc);
}

// ---- node paths -------------------------------------------------------------------

TEST(TreePath, PathsLocateNodes) {
    // An index appears only where siblings would share the same step: the two sect elements get
    // [1] and [2], while the single title gets none. The text nodes are added between elements to
    // keep them from being merged into one.
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("doc"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNodePtr t1 = xmlAddChild(root, xmlNewDocText(doc, X("t1")));
    xmlNodePtr s1 = xmlNewChild(root, nullptr, X("sect"), nullptr);
    xmlNodePtr t2 = xmlAddChild(root, xmlNewDocText(doc, X("t2")));
    xmlNodePtr s2 = xmlNewChild(root, nullptr, X("sect"), nullptr);
    xmlNodePtr p1 = xmlNewChild(s2, nullptr, X("para"), nullptr);
    xmlNodePtr p2 = xmlNewChild(s2, nullptr, X("para"), nullptr);
    // Added before w, so it is the first element child of s1, which gives w position 2 further
    // down.
    xmlNodePtr only = xmlNewChild(s1, nullptr, X("title"), nullptr);
    xmlAttrPtr id = xmlNewProp(p1, X("id"), X("x"));
    xmlNodePtr com = xmlAddChild(root, xmlNewDocComment(doc, X("c")));
    xmlNodePtr pi = xmlAddChild(root, xmlNewDocPI(doc, X("app"), nullptr));
    xmlNsPtr ns = xmlNewNs(root, X("urn:p"), X("p"));
    xmlNodePtr pref = xmlNewChild(root, ns, X("q"), nullptr);
    // An element in a default namespace has no prefix that a path could use, so its step is a
    // star. The index then counts every element sibling: title is 1 and w is 2, which gives *[2].
    xmlNsPtr dflt = xmlNewNs(s1, X("urn:d"), nullptr);
    xmlNodePtr inDefault = xmlNewChild(s1, dflt, X("w"), nullptr);
    // A prefixed attribute keeps its prefix in the path, after the at sign.
    xmlAttrPtr nsAttr = xmlNewNsProp(pref, ns, X("a"), X("1"));
    struct {
        const xmlNode *node;
        const char *path;
    } cases[] = {
        {reinterpret_cast<xmlNodePtr>(doc), "/"},
        {root, "/doc"},
        {s1, "/doc/sect[1]"},
        {s2, "/doc/sect[2]"},
        {p1, "/doc/sect[2]/para[1]"},
        {p2, "/doc/sect[2]/para[2]"},
        {only, "/doc/sect[1]/title"},
        {reinterpret_cast<xmlNodePtr>(id), "/doc/sect[2]/para[1]/@id"},
        {t1, "/doc/text()[1]"},
        {t2, "/doc/text()[2]"},
        {com, "/doc/comment()"},
        {pi, "/doc/processing-instruction('app')"},
        {pref, "/doc/p:q"},
        {reinterpret_cast<xmlNodePtr>(nsAttr), "/doc/p:q/@p:a"},
        {inDefault, "/doc/sect[1]/*[2]"},
    };
    // Attributes and the document are passed as nodes as well, so every kind goes through the same
    // call.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(take(xmlGetNodePath(c.node)), c.path);
    }
    EXPECT_EQ(xmlGetNodePath(nullptr), nullptr);
    xmlFreeDoc(doc);
}

// ---- names --------------------------------------------------------------------------

TEST(TreeNames, SyntaxChecks) {
    // In the four result columns 0 means valid and 1 invalid. The checks compare only zero with
    // non-zero, so the exact error value does not matter.
    struct {
        const char *value;
        // When set, white space around the value is allowed but not inside it: " a " becomes valid
        // while "a b" stays invalid.
        int space;
        int ncname, qname, name, nmtoken;
    } cases[] = {
        {"abc", 0, 0, 0, 0, 0},
        {"a:b", 0, 1, 0, 0, 0},
        {"a:b:c", 0, 1, 1, 0, 0},
        {":a", 0, 1, 1, 0, 0},
        {"a:", 0, 1, 1, 0, 0},
        {"1abc", 0, 1, 1, 1, 0},
        {"-x", 0, 1, 1, 1, 0},
        {"_x.y-z", 0, 0, 0, 0, 0},
        {"", 0, 1, 1, 1, 1},
        {" a ", 0, 1, 1, 1, 1},
        {" a ", 1, 0, 0, 0, 0},
        {"a b", 1, 1, 1, 1, 1},
        {"\xC3\xA9t\xC3\xA9", 0, 0, 0, 0, 0},  // été
        {"\xE2\x80\xBF", 0, 1, 1, 1, 0},       // U+203F: a name char, not a start
        {"a\xC2\xB7", 0, 0, 0, 0, 0},          // middle dot inside a name
        {"\xF0\x90\x80\x80", 0, 0, 0, 0, 0},   // U+10000
        {"a\xFF", 0, 1, 1, 1, 1},              // not UTF-8
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(xmlValidateNCName(X(c.value), c.space) != 0, c.ncname != 0);
        EXPECT_EQ(xmlValidateQName(X(c.value), c.space) != 0, c.qname != 0);
        EXPECT_EQ(xmlValidateName(X(c.value), c.space) != 0, c.name != 0);
        EXPECT_EQ(xmlValidateNMToken(X(c.value), c.space) != 0, c.nmtoken != 0);
    }
    // Null is told apart from a merely invalid name by a negative result.
    EXPECT_EQ(xmlValidateName(nullptr, 0), -1);
}

TEST(TreeNames, SplitAndBuild) {
    // Receives an allocated prefix when there is a colon. Without one, the call returns null and
    // also resets the prefix to null, so no stale pointer from the call before remains.
    xmlChar *prefix = nullptr;
    EXPECT_EQ(take(xmlSplitQName2(X("p:local"), &prefix)), "local");
    EXPECT_EQ(take(prefix), "p");
    EXPECT_EQ(xmlSplitQName2(X("plain"), &prefix), nullptr);
    EXPECT_EQ(prefix, nullptr);
    int len = -1;
    // Returns a pointer into the input instead of a new string, and len is the length of the
    // prefix: 2 for ab. That is why this result is not freed.
    EXPECT_EQ(S(xmlSplitQName3(X("ab:cd"), &len)), "cd");
    EXPECT_EQ(len, 2);
    EXPECT_EQ(xmlSplitQName3(X("abcd"), &len), nullptr);
    // Eight bytes hold p:n with its terminator. The name prefix:longname needs 16, so the call
    // allocates and the caller has to free the result; comparing it with the buffer tells the two
    // outcomes apart.
    xmlChar mem[8];
    xmlChar *q = xmlBuildQName(X("n"), X("p"), mem, sizeof mem);
    EXPECT_EQ(q, mem);
    EXPECT_EQ(S(q), "p:n");
    q = xmlBuildQName(X("longname"), X("prefix"), mem, sizeof mem);
    EXPECT_NE(q, mem);
    EXPECT_EQ(take(q), "prefix:longname");
    const xmlChar *n = X("n");
    // With no prefix there is nothing to build, and the very pointer passed in is returned. A
    // caller must therefore check for that case as well as for its own buffer before freeing.
    EXPECT_EQ(xmlBuildQName(n, nullptr, mem, sizeof mem), n);
}

// ---- namespaces -----------------------------------------------------------------------

TEST(TreeNs, DeclarationsAndLookups) {
    // The tree is root, child and leaf. Both prefixes declared on the root are declared again on
    // the child, so the same lookup gives one answer at the root and another at the leaf.
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNsPtr a = xmlNewNs(root, X("urn:a"), X("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(xmlNewNs(root, X("urn:other"), X("a")), nullptr);  // prefix already declared here
    // The prefixes xml and xmlns are reserved. Even the correct binding of xml is refused as a
    // declaration, and so is its namespace under another prefix.
    EXPECT_EQ(xmlNewNs(root, XML_XML_NAMESPACE, X("xml")), nullptr);
    EXPECT_EQ(xmlNewNs(root, X("urn:x"), X("xml")), nullptr);
    EXPECT_EQ(xmlNewNs(root, XML_XML_NAMESPACE, X("other")), nullptr);
    EXPECT_EQ(xmlNewNs(root, X("urn:x"), X("xmlns")), nullptr);
    xmlNsPtr d = xmlNewNs(root, X("urn:d"), nullptr);
    xmlNodePtr child = xmlNewChild(root, a, X("c"), nullptr);
    xmlNsPtr shadow = xmlNewNs(child, X("urn:a2"), X("a"));
    // An empty name with no prefix cancels the default namespace for this element and everything
    // below it.
    xmlNsPtr undeclare = xmlNewNs(child, X(""), nullptr);
    xmlNodePtr leaf = xmlNewChild(child, nullptr, X("l"), nullptr);

    EXPECT_EQ(xmlSearchNs(doc, root, X("a")), a);
    EXPECT_EQ(xmlSearchNs(doc, leaf, X("a")), shadow);
    EXPECT_EQ(xmlSearchNs(doc, root, nullptr), d);
    EXPECT_EQ(xmlSearchNs(doc, leaf, nullptr), nullptr);  // xmlns="" in scope
    EXPECT_EQ(xmlSearchNs(doc, leaf, X("zz")), nullptr);
    // No element declares the xml prefix, so the lookup has to supply it. It is kept on the
    // document in oldNs, and later lookups return the same pointer.
    xmlNsPtr xmlns = xmlSearchNs(doc, leaf, X("xml"));
    ASSERT_NE(xmlns, nullptr);
    EXPECT_EQ(S(xmlns->href), S(XML_XML_NAMESPACE));
    EXPECT_EQ(xmlns, doc->oldNs);
    EXPECT_EQ(xmlSearchNs(doc, root, X("xml")), xmlns);  // made once
    // A lookup by name must also make sure that the prefix still means that namespace at the node.
    // At the leaf, a is bound to urn:a2, so urn:a cannot be found there.
    EXPECT_EQ(xmlSearchNsByHref(doc, root, X("urn:a")), a);
    EXPECT_EQ(xmlSearchNsByHref(doc, leaf, X("urn:a")), nullptr);  // its prefix is shadowed
    EXPECT_EQ(xmlSearchNsByHref(doc, leaf, X("urn:a2")), shadow);
    EXPECT_EQ(xmlSearchNsByHref(doc, leaf, XML_XML_NAMESPACE), xmlns);

    xmlNsPtr *list = xmlGetNsList(doc, leaf);
    ASSERT_NE(list, nullptr);
    std::string seen;
    for (xmlNsPtr *p = list; *p != nullptr; ++p) seen += S((*p)->href) + ";";
    // Only the array is freed. The namespaces in it still belong to the elements that declare
    // them.
    xmlFree(list);
    EXPECT_EQ(seen, "urn:a2;;");  // a and the default are shadowed on child
    (void)undeclare;
    xmlFreeDoc(doc);
}

// Three nodes under the root use namespaces declared on an element outside the tree, which would
// leave them with dangling pointers once that element is freed. Reconciliation has to give each an
// equivalent that is in scope.
TEST(TreeNs, ReconciliationDeclaresWhatIsMissing) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNsPtr here = xmlNewNs(root, X("urn:here"), X("h"));
    // Namespaces declared on a detached element, then used under root.
    xmlNodePtr other = xmlNewNode(nullptr, X("o"));
    xmlNsPtr gone = xmlNewNs(other, X("urn:gone"), X("g"));
    // Uses the prefix h, which the root already binds to another namespace, so it cannot be
    // declared again under the same prefix there.
    xmlNsPtr clash = xmlNewNs(other, X("urn:clash"), X("h"));
    xmlNodePtr a = xmlNewChild(root, gone, X("a"), nullptr);
    xmlNodePtr b = xmlNewChild(root, clash, X("b"), nullptr);
    xmlNewNsProp(b, gone, X("at"), X("v"));
    xmlNodePtr c = xmlNewChild(root, here, X("c"), nullptr);
    // Two declarations are added, one for urn:gone and one for urn:clash. The attribute also uses
    // urn:gone but shares the declaration made for a, and c needs nothing.
    EXPECT_EQ(xmlReconciliateNs(doc, root), 2);
    EXPECT_NE(a->ns, gone);
    EXPECT_EQ(S(a->ns->href), "urn:gone");
    EXPECT_EQ(xmlSearchNs(doc, a, a->ns->prefix), a->ns);
    EXPECT_EQ(S(b->ns->href), "urn:clash");
    EXPECT_NE(S(b->ns->prefix), "h");  // h is taken in scope
    EXPECT_EQ(b->properties->ns, a->ns);
    EXPECT_EQ(c->ns, here);
    // Freed only after reconciliation, when nothing under the root refers to its declarations any
    // longer.
    xmlFreeNode(other);
    xmlFreeDoc(doc);
}

// ---- inherited attributes ---------------------------------------------------------------

TEST(TreeInherited, BaseLangSpaceAndLines) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    // The copy is handed to the document, which releases it in xmlFreeDoc.
    doc->URL = xmlStrdup(X("http://example.org/dir/doc.xml"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNodePtr a = xmlNewChild(root, nullptr, X("a"), nullptr);
    xmlNodePtr b = xmlNewChild(a, nullptr, X("b"), nullptr);
    xmlNodePtr t = xmlAddChild(b, xmlNewDocText(doc, X("t")));
    EXPECT_EQ(take(xmlNodeGetBase(doc, b)), "http://example.org/dir/doc.xml");
    xmlNodeSetBase(a, X("sub/"));
    xmlNodeSetBase(b, X("x.xml"));
    // Resolved from the outside in: sub/ against the directory of the document, then x.xml against
    // that. The text node has no base of its own and takes the one of its parent.
    EXPECT_EQ(take(xmlNodeGetBase(doc, t)), "http://example.org/dir/sub/x.xml");
    xmlNodeSetBase(a, X("http://other.example/"));
    // An absolute base on a cuts off the address of the document, and x.xml is resolved against it
    // alone.
    EXPECT_EQ(take(xmlNodeGetBase(doc, b)), "http://other.example/x.xml");

    EXPECT_EQ(xmlNodeGetLang(b), nullptr);
    xmlNodeSetLang(root, X("fr"));
    EXPECT_EQ(take(xmlNodeGetLang(t)), "fr");
    xmlNodeSetLang(a, X("de"));
    // The nearest ancestor wins, so de on a hides fr on the root.
    EXPECT_EQ(take(xmlNodeGetLang(b)), "de");

    // With no setting on any ancestor the answer is -1, which is distinct from 0 for default
    // handling and 1 for preserve.
    EXPECT_EQ(xmlNodeGetSpacePreserve(b), -1);
    xmlNodeSetSpacePreserve(root, 1);
    EXPECT_EQ(xmlNodeGetSpacePreserve(b), 1);
    xmlNodeSetSpacePreserve(a, 0);
    EXPECT_EQ(xmlNodeGetSpacePreserve(b), 0);

    root->line = 3;
    b->line = 5;
    EXPECT_EQ(xmlGetLineNo(b), 5);
    EXPECT_EQ(xmlGetLineNo(t), 5);  // text without a line takes its parent's
    EXPECT_EQ(xmlGetLineNo(nullptr), -1);

    // Counts direct element children only, so the b below a does not add to it.
    EXPECT_EQ(xmlChildElementCount(root), 1u);
    EXPECT_EQ(xmlFirstElementChild(root), a);
    EXPECT_EQ(xmlLastElementChild(a), b);
    EXPECT_EQ(xmlNextElementSibling(a), nullptr);
    EXPECT_EQ(xmlIsBlankNode(t), 0);
    xmlNodePtr blank = xmlAddChild(root, xmlNewDocText(doc, X(" \n\t")));
    EXPECT_EQ(xmlIsBlankNode(blank), 1);
    // Works from a text node too, although the result is always an element.
    EXPECT_EQ(xmlPreviousElementSibling(blank), a);
    xmlFreeDoc(doc);
}

}  // namespace
}  // namespace tessel::test
