// Trees built by the default handlers for small documents, compared as text dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/parser.h>
#include <tessel/sax2.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

namespace treetest {
std::string dumpTree(const xmlDoc *doc);
// Takes the first of a list of siblings, which lets a test dump an entity's content without a
// document around it.
std::string dumpList(const xmlNode *first);
}  // namespace treetest

namespace {

using treetest::dumpList;
using treetest::dumpTree;

struct TreeCase {
    const char *name;
    const char *xml;
    int options;
    // Exact text of the dump, including the newline that ends the last line.
    const char *expected;
};

// In the dumps E is an element, T text, C a CDATA section, ! a comment, ? a processing instruction
// and &e; a kept reference. Children are indented by two spaces. A namespace URI follows its name
// in braces, @ marks an attribute, and xmlns entries are declarations on that element. Several
// rows come in pairs that differ only in options: "1&e;2" stays as three nodes without
// XML_PARSE_NOENT, and with it the text joins up as "1x", b, "y2".
const TreeCase kTreeCases[] = {
    {"simple", "<a>hi</a>", 0, "E a\n  T \"hi\"\n"},
    {"attributes in order", "<a x=\"1\" y='2'/>", 0, "E a @x=\"1\" @y=\"2\"\n"},
    {"empty attribute", "<a x=\"\"/>", 0, "E a @x=\"\"\n"},
    {"prefixed and default namespaces",
     "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:x=\"1\" y=\"2\"><b/></p:a>", 0,
     "E p:a{urn:p} xmlns:p=urn:p xmlns=urn:d @p:x{urn:p}=\"1\" @y=\"2\"\n"
     "  E b{urn:d}\n"},
    {"default namespace does not apply to attributes", "<a xmlns=\"urn:d\" x=\"1\"/>", 0,
     "E a{urn:d} xmlns=urn:d @x=\"1\"\n"},
    {"unbinding the default namespace", "<a xmlns=\"urn:d\"><b xmlns=\"\"><c/></b><d/></a>", 0,
     "E a{urn:d} xmlns=urn:d\n"
     "  E b xmlns=\n"
     "    E c\n"
     "  E d{urn:d}\n"},
    {"redeclared prefix", "<p:a xmlns:p=\"urn:1\"><p:b xmlns:p=\"urn:2\"/><p:c/></p:a>", 0,
     "E p:a{urn:1} xmlns:p=urn:1\n"
     "  E p:b{urn:2} xmlns:p=urn:2\n"
     "  E p:c{urn:1}\n"},
    {"xml prefix needs no declaration", "<a xml:lang=\"en\"/>", 0,
     "E a @xml:lang{http://www.w3.org/XML/1998/namespace}=\"en\"\n"},
    {"entity reference kept", "<!DOCTYPE a [<!ENTITY e \"x<b/>y\">]><a>1&e;2</a>", 0,
     "DTD a\n  ENTITY e\nE a\n  T \"1\"\n  &e;\n  T \"2\"\n"},
    {"entity reference substituted", "<!DOCTYPE a [<!ENTITY e \"x<b/>y\">]><a>1&e;2</a>",
     XML_PARSE_NOENT, "DTD a\n  ENTITY e\nE a\n  T \"1x\"\n  E b\n  T \"y2\"\n"},
    {"attribute reference kept", "<!DOCTYPE a [<!ENTITY e \"v\">]><a x=\"1&e;2\"/>", 0,
     "DTD a\n  ENTITY e\nE a @x=\"1\"&e;\"2\"\n"},
    {"attribute reference substituted", "<!DOCTYPE a [<!ENTITY e \"v\">]><a x=\"1&e;2\"/>",
     XML_PARSE_NOENT, "DTD a\n  ENTITY e\nE a @x=\"1v2\"\n"},
    {"literal ampersands in attribute", "<a x=\"a&amp;b&#38;c\"/>", 0, "E a @x=\"a&b&c\"\n"},
    {"plain start tags with empty and long values",
     "<a x='1' y=''><b z='a long value of more than sixteen bytes'/><b z='eight by'/></a>", 0,
     "E a @x=\"1\" @y=\"\"\n  E b @z=\"a long value of more than sixteen bytes\"\n"
     "  E b @z=\"eight by\"\n"},
    {"blank and other text of one length", "<a>  <b/>ab<c/>  <d/>\n\t<e/>\n\t<f/>x\t</a>", 0,
     "E a\n  T \"  \"\n  E b\n  T \"ab\"\n  E c\n  T \"  \"\n  E d\n  T \"\\n\t\"\n  E e\n"
     "  T \"\\n\t\"\n  E f\n  T \"x\t\"\n"},
    {"plain element after namespaced ones", "<p:a xmlns:p='urn:p'><b c='1'/><p:d/></p:a>", 0,
     "E p:a{urn:p} xmlns:p=urn:p\n  E b @c=\"1\"\n  E p:d{urn:p}\n"},
    {"character references join the text", "<a>x&amp;y&#65;z&#x42;</a>", 0,
     "E a\n  T \"x&yAzB\"\n"},
    {"defaulted attribute", "<!DOCTYPE a [<!ATTLIST a d CDATA \"def\">]><a x=\"1\"/>",
     XML_PARSE_DTDATTR, "DTD a\n  ATTLIST d\nE a @x=\"1\" @d=\"def\"\n"},
    {"defaults not asked for", "<!DOCTYPE a [<!ATTLIST a d CDATA \"def\">]><a/>", 0,
     "DTD a\n  ATTLIST d\nE a\n"},
    {"namespaced default attribute",
     "<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA #FIXED \"urn:p\" p:d CDATA \"v\">]><a/>",
     XML_PARSE_DTDATTR, "DTD a\n  ATTLIST p\n  ATTLIST d\nE a xmlns:p=urn:p @p:d{urn:p}=\"v\"\n"},
    {"cdata section", "<a><![CDATA[x<y]]>z</a>", 0, "E a\n  C \"x<y\"\n  T \"z\"\n"},
    {"cdata as text", "<a><![CDATA[x<y]]>z</a>", XML_PARSE_NOCDATA, "E a\n  T \"x<yz\"\n"},
    {"comments and processing instructions",
     "<?xml version=\"1.0\"?>\n<!--c1--><!DOCTYPE a [<!--c2--><?p2 d2?>]><?p1 d1?>"
     "<a><!--c3--><?p3?></a><!--c4-->",
     0,
     "! \"c1\"\nDTD a\n  ! \"c2\"\n  ? p2 \"d2\"\n? p1 \"d1\"\nE a\n  ! \"c3\"\n  ? p3 \"\"\n"
     "! \"c4\"\n"},
    {"blanks kept", "<a> <b/> </a>", 0, "E a\n  T \" \"\n  E b\n  T \" \"\n"},
    {"blanks dropped", "<a> <b/> </a>", XML_PARSE_NOBLANKS, "E a\n  E b\n"},
    {"text around children", "<a>x<b>y</b>z<c/>w</a>", 0,
     "E a\n  T \"x\"\n  E b\n    T \"y\"\n  T \"z\"\n  E c\n  T \"w\"\n"},
    {"line ends normalised", "<a>1\r\n2\r3</a>", 0, "E a\n  T \"1\\n2\\n3\"\n"},
};

class TreeBuild : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeBuild, DumpMatches) {
    const TreeCase &c = GetParam();
    // Error and warning output is silenced, so a failure shows up only as a null document or a
    // different dump.
    xmlDocPtr doc = xmlReadMemory(c.xml, static_cast<int>(std::string(c.xml).size()), "test.xml",
                                  nullptr, c.options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << c.name;
    // Both sides are compared as whole strings, so node order, merging of text and namespace
    // placement are all checked at once.
    EXPECT_EQ(dumpTree(doc), c.expected) << c.name;
    xmlFreeDoc(doc);
}

// The SAX1 builder does its own namespace processing; it must build the same tree.
TEST_P(TreeBuild, Sax1BuildsTheSameTree) {
    const TreeCase &c = GetParam();
    int size = static_cast<int>(std::string(c.xml).size());
    // Both parses get the same options, so that XML_PARSE_SAX1 is the only difference between
    // them.
    int quiet = XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr sax2 = xmlReadMemory(c.xml, size, "test.xml", nullptr, c.options | quiet);
    xmlDocPtr sax1 =
        xmlReadMemory(c.xml, size, "test.xml", nullptr, c.options | quiet | XML_PARSE_SAX1);
    ASSERT_NE(sax2, nullptr) << c.name;
    ASSERT_NE(sax1, nullptr) << c.name;
    // The two dumps are compared with each other and not with the expected text. An error common
    // to both builders would pass here, and only DumpMatches would show it.
    EXPECT_EQ(dumpTree(sax1), dumpTree(sax2)) << c.name;
    xmlFreeDoc(sax1);
    xmlFreeDoc(sax2);
}

// GoogleTest accepts only letters, digits and underscores in names, so "cdata as text" becomes
// "cdata_as_text". Names must remain distinct after this change.
std::string caseName(const ::testing::TestParamInfo<TreeCase> &info) {
    std::string out;
    for (const char *p = info.param.name; *p != 0; p++)
        out += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
    return out;
}

// Runs both TreeBuild tests for each row, so a new row is checked with the SAX2 and the SAX1
// builder.
INSTANTIATE_TEST_SUITE_P(Documents, TreeBuild, ::testing::ValuesIn(kTreeCases), caseName);

// Shared by the tests below. The caller owns the returned document, and gets null when none could
// be built. Errors are silenced, so each test has to check for null itself.
xmlDocPtr parse(const std::string &xml, int options = 0) {
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "test.xml", nullptr,
                         options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

TEST(TreeEntities, ReferenceNodePointsAtTheParsedEntity) {
    xmlDocPtr doc = parse("<!DOCTYPE a [<!ENTITY e \"x<b/>y\">]><a>&e;&e;</a>");
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    xmlNodePtr ref = root->children;
    ASSERT_NE(ref, nullptr);
    // Options are 0 here, so references stay as nodes of their own. With substitution the first
    // child would be the text "x".
    ASSERT_EQ(ref->type, XML_ENTITY_REF_NODE);
    ASSERT_NE(ref->next, nullptr);
    EXPECT_EQ(ref->next->type, XML_ENTITY_REF_NODE);
    xmlEntityPtr ent = xmlGetDocEntity(doc, BAD_CAST "e");
    ASSERT_NE(ent, nullptr);
    // A reference node has no copy of the content: its children pointer leads to the entity
    // declaration, and both references share it. Code that walks or frees a tree must therefore
    // not treat that pointer as an ordinary child list.
    EXPECT_EQ(ref->children, reinterpret_cast<xmlNodePtr>(ent));
    EXPECT_EQ(ref->next->children, reinterpret_cast<xmlNodePtr>(ent));
    // The replacement text has been parsed into nodes that hang from the declaration, so markup in
    // the entity appears as a real element b.
    EXPECT_EQ(dumpList(ent->children), "T \"x\"\nE b\nT \"y\"\n");
    // Going up from the entity's content leads to the declaration and not to the a element holding
    // the reference. A walk that enters through a reference cannot climb back to where it came
    // from.
    for (xmlNodePtr c = ent->children; c != nullptr; c = c->next)
        EXPECT_EQ(c->parent, reinterpret_cast<xmlNodePtr>(ent));
    xmlFreeDoc(doc);
}

TEST(TreeEntities, DeclarationsLandInTheInternalSubset) {
    xmlDocPtr doc = parse(
        "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ATTLIST a id ID #IMPLIED>"
        "<!ENTITY g \"t\"><!ENTITY % p \"x\"><!NOTATION n SYSTEM \"n.bin\">"
        "<!ENTITY u SYSTEM \"u.bin\" NDATA n>]><a/>");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->intSubset, nullptr);
    // The DOCTYPE names no external identifier, so no external subset may be created.
    EXPECT_EQ(doc->extSubset, nullptr);
    xmlDtdPtr dtd = doc->intSubset;
    EXPECT_NE(xmlGetDtdElementDesc(dtd, BAD_CAST "a"), nullptr);
    xmlAttributePtr attr = xmlGetDtdAttrDesc(dtd, BAD_CAST "a", BAD_CAST "id");
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->atype, XML_ATTRIBUTE_ID);
    EXPECT_NE(xmlGetDtdNotationDesc(dtd, BAD_CAST "n"), nullptr);
    xmlEntityPtr g = xmlGetDocEntity(doc, BAD_CAST "g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->etype, XML_INTERNAL_GENERAL_ENTITY);
    EXPECT_STREQ(reinterpret_cast<const char *>(g->content), "t");
    // Parameter entities have a name space separate from general ones, so p needs its own lookup
    // function.
    xmlEntityPtr p = xmlGetParameterEntity(doc, BAD_CAST "p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->etype, XML_INTERNAL_PARAMETER_ENTITY);
    xmlEntityPtr u = xmlGetDocEntity(doc, BAD_CAST "u");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->etype, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY);
    // For an unparsed entity the content field holds the name of its notation, here n from NDATA
    // n, instead of replacement text.
    EXPECT_STREQ(reinterpret_cast<const char *>(u->content), "n");
    ASSERT_NE(u->URI, nullptr);
    // Only the end of the path is known here, as the system identifier may have been resolved
    // against the document's base.
    EXPECT_NE(std::string(reinterpret_cast<const char *>(u->URI)).find("u.bin"), std::string::npos);
    xmlFreeDoc(doc);
}

TEST(TreeDocument, PropertiesComeFromTheDeclaration) {
    xmlDocPtr doc = parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><a/>");
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(doc->version), "1.0");
    ASSERT_NE(doc->encoding, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(doc->encoding), "ISO-8859-1");
    // The value 1 stands for standalone="yes", and 0 would mean "no".
    EXPECT_EQ(doc->standalone, 1);
    ASSERT_NE(doc->URL, nullptr);
    // Looks for the name passed to parse inside the URL rather than comparing the whole string.
    EXPECT_NE(std::string(reinterpret_cast<const char *>(doc->URL)).find("test.xml"),
              std::string::npos);
    xmlFreeDoc(doc);
}

TEST(TreeDocument, NamesComeFromTheDictionary) {
    xmlDocPtr doc = parse("<a x=\"1\"><a/></a>");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->dict, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->children, nullptr);
    // This compares pointers, not text. Parent and child are both called a, and the dictionary
    // keeps a single copy of that string, so both nodes must point to it.
    EXPECT_EQ(root->name, root->children->name);
    // Names owned by the dictionary must not be freed one by one, which is why ownership is
    // checked for element and attribute names alike.
    EXPECT_EQ(xmlDictOwns(doc->dict, root->name), 1);
    EXPECT_EQ(xmlDictOwns(doc->dict, root->properties->name), 1);
    xmlFreeDoc(doc);

    // With the dictionary turned off the document has none to refer to, so its names cannot be
    // shared through it.
    doc = parse("<a><a/></a>", XML_PARSE_NODICT);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->dict, nullptr);
    xmlFreeDoc(doc);
}

struct LineCase {
    const char *xml;
    std::vector<int> lines;  // elements in document order
};

TEST(TreeLines, ElementsCarryTheLineOfTheirStartTag) {
    const LineCase cases[] = {
        {"<a>\n<b/>\n\n<c\nx='1'>\n</c></a>", {1, 2, 4}},
        {"<?xml version='1.0'?>\n<!DOCTYPE a [\n<!ENTITY e 'v'>\n]>\n<a>&e;\n<b/></a>", {5, 6}},
        {"<a><![CDATA[\n\n]]><b/>\n<c/></a>", {1, 3, 4}},
    };
    for (const LineCase &c : cases) {
        xmlDocPtr doc = parse(c.xml);
        ASSERT_NE(doc, nullptr) << c.xml;
        std::vector<int> lines;
        // Document order over elements without recursion.
        xmlNodePtr n = xmlDocGetRootElement(doc);
        while (n != nullptr) {
            if (n->type == XML_ELEMENT_NODE) lines.push_back(n->line);
            // Only elements are entered. An entity reference's children pointer leads to the
            // declaration, and following it would take the walk out of the document's content.
            if (n->children != nullptr && n->type == XML_ELEMENT_NODE) {
                n = n->children;
                continue;
            }
            // Climbs until some ancestor has a next sibling. From the text inside c in the first
            // case this goes to c, then a, then the document, where the walk ends.
            while (n != nullptr && n->next == nullptr) {
                n = n->parent;
                // The root's parent is the document node, which is not an element, so reaching it
                // means that nothing is left to visit.
                if (n != nullptr && n->type != XML_ELEMENT_NODE) n = nullptr;
            }
            if (n != nullptr) n = n->next;
        }
        EXPECT_EQ(lines, c.lines) << c.xml;
        xmlFreeDoc(doc);
    }
}

TEST(TreeIds, DeclaredAndXmlIdsAreRegistered) {
    xmlDocPtr doc = parse(
        "<!DOCTYPE a [<!ATTLIST b k ID #IMPLIED>]>"
        "<a><b k=\"one\"/><c xml:id=\"two\"/><d k=\"three\"/></a>");
    ASSERT_NE(doc, nullptr);
    // The lookup returns the attribute that carries the ID, so its parent is the element being
    // identified.
    xmlAttrPtr one = xmlGetID(doc, BAD_CAST "one");
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(one->parent->name), "b");
    // The attribute xml:id counts as an ID without any declaration in the DTD.
    xmlAttrPtr two = xmlGetID(doc, BAD_CAST "two");
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(two->parent->name), "c");
    // k is an ID only on b.
    EXPECT_EQ(xmlGetID(doc, BAD_CAST "three"), nullptr);
    xmlFreeDoc(doc);
}

// An element whose prefix is not bound keeps its qualified name, and the
// attribute declarations are looked up by that name, with or without the
// shared dictionary, pulled or pushed byte by byte.
TEST(TreeIds, UnboundPrefixElementLooksUpDeclarationsByQualifiedName) {
    struct Case {
        const char *xml;
        bool isId;
    } cases[] = {
        {"<!DOCTYPE t [<!ATTLIST e a ID #IMPLIED>]><p:e a=\"w\"/>", false},
        {"<!DOCTYPE t [<!ATTLIST p:e a ID #IMPLIED>]><p:e a=\"w\"/>", true},
    };
    for (const Case &c : cases) {
        // Without the dictionary names are separate strings, so the declaration lookup may not
        // depend on equal pointers. Running both settings covers that.
        for (int dict : {int{XML_PARSE_NODICT}, 0}) {
            for (bool push : {false, true}) {
                // Adds the document and the mode to failure messages, since eight combinations run
                // through the same checks.
                SCOPED_TRACE(std::string(c.xml) + (push ? " push" : " pull") +
                             (dict ? " nodict" : ""));
                int options = dict | XML_PARSE_NOERROR;
                xmlDocPtr doc = nullptr;
                std::string xml = c.xml;
                if (push) {
                    xmlParserCtxtPtr ctxt =
                        xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "t.xml");
                    ASSERT_NE(ctxt, nullptr);
                    xmlCtxtUseOptions(ctxt, options);
                    // Single bytes split the name p:e across calls, so the qualified name must
                    // come out whole even when its parts arrive apart.
                    for (char ch : xml) xmlParseChunk(ctxt, &ch, 1, 0);
                    xmlParseChunk(ctxt, nullptr, 0, 1);
                    // The document is taken out of the context before the context is freed, so
                    // that both branches leave doc owned by the test.
                    doc = ctxt->myDoc;
                    ctxt->myDoc = nullptr;
                    xmlFreeParserCtxt(ctxt);
                } else {
                    doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "t.xml", nullptr,
                                        options);
                }
                // An unbound prefix is a namespace error and does not break well-formedness, so a
                // document is returned even without recovery.
                ASSERT_NE(doc, nullptr);
                xmlNodePtr root = xmlDocGetRootElement(doc);
                ASSERT_NE(root, nullptr);
                // No namespace could be found for p, so the prefix stays in the name instead of
                // being split off.
                EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "p:e");
                // The value "w" is registered only where the declaration names p:e. A declaration
                // for plain e must not match, even though e is the local part.
                EXPECT_EQ(xmlGetID(doc, BAD_CAST "w") != nullptr, c.isId);
                xmlFreeDoc(doc);
            }
        }
    }
}

TEST(TreeIds, DuplicateIdsAreInvalidWhenValidating) {
    std::string xml =
        "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b k ID #REQUIRED>]>"
        "<a><b k=\"x\"/><b k=\"x\"/></a>";
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    // The context is kept by the test rather than using xmlReadMemory, because valid and
    // wellFormed can only be read from it after the parse.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, xml.data(), static_cast<int>(xml.size()), "t.xml",
                                      nullptr, XML_PARSE_DTDVALID | XML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    // A repeated ID breaks validity only: the document is still returned and still well formed.
    EXPECT_EQ(ctxt->valid, 0);
    EXPECT_EQ(ctxt->wellFormed, 1);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);

    // Without validation the same document is simply well formed.
    ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    // Options are 0, so the repeated ID "x" must cause neither a missing document nor a cleared
    // wellFormed flag.
    doc = xmlCtxtReadMemory(ctxt, xml.data(), static_cast<int>(xml.size()), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(ctxt->wellFormed, 1);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
}

}  // namespace
