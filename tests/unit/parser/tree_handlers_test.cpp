// The default handler table itself: its entries, text coalescing, push parsing and node
// registration.
#include <gtest/gtest.h>

#include <string>

#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/sax2.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "fault.h"

namespace treetest {
// Declared by hand, so the name and parameter types must match the definition in tree_dump.cpp or
// the test program does not link.
std::string dumpTree(const xmlDoc *doc);
}  // namespace treetest

namespace {

using treetest::dumpTree;

// The version two table also fills the flat element handlers; the magic number in initialized
// marks it as one whose namespace handlers may be used.
TEST(TreeHandlers, VersionTwoTableUsesNamespaceEvents) {
    xmlSAXHandler h{};
    ASSERT_EQ(xmlSAXVersion(&h, 2), 0);
    EXPECT_EQ(h.initialized, static_cast<unsigned>(XML_SAX2_MAGIC));
    EXPECT_EQ(h.startElementNs, xmlSAX2StartElementNs);
    EXPECT_EQ(h.endElementNs, xmlSAX2EndElementNs);
    EXPECT_EQ(h.startElement, xmlSAX2StartElement);
    EXPECT_EQ(h.endElement, xmlSAX2EndElement);
    EXPECT_EQ(h.serror, nullptr);
    EXPECT_EQ(h.characters, xmlSAX2Characters);
    // Both text events go to one function, so whitespace reported as ignorable still ends up as
    // text in the tree.
    EXPECT_EQ(h.ignorableWhitespace, xmlSAX2Characters);
    EXPECT_EQ(h.cdataBlock, xmlSAX2CDataBlock);
    EXPECT_EQ(h.getEntity, xmlSAX2GetEntity);
    EXPECT_EQ(h.getParameterEntity, xmlSAX2GetParameterEntity);
    EXPECT_EQ(h.resolveEntity, xmlSAX2ResolveEntity);
    EXPECT_EQ(h.internalSubset, xmlSAX2InternalSubset);
    EXPECT_EQ(h.externalSubset, xmlSAX2ExternalSubset);
    EXPECT_EQ(h.attributeDecl, xmlSAX2AttributeDecl);
    EXPECT_EQ(h.reference, xmlSAX2Reference);
    EXPECT_EQ(h.warning, xmlParserWarning);
    EXPECT_EQ(h.error, xmlParserError);
    EXPECT_EQ(h.fatalError, xmlParserError);
}

// With the namespace pair null and initialized at plain 1, element events can go through the flat
// pair alone.
TEST(TreeHandlers, VersionOneTableUsesFlatEvents) {
    xmlSAXHandler h{};
    ASSERT_EQ(xmlSAXVersion(&h, 1), 0);
    EXPECT_EQ(h.initialized, 1u);
    EXPECT_EQ(h.startElementNs, nullptr);
    EXPECT_EQ(h.endElementNs, nullptr);
    EXPECT_EQ(h.startElement, xmlSAX2StartElement);
    EXPECT_EQ(h.endElement, xmlSAX2EndElement);
}

// Bad arguments must come back as -1: a null table or an unknown version.
TEST(TreeHandlers, RefusesBadArguments) {
    xmlSAXHandler h{};
    EXPECT_EQ(xmlSAXVersion(nullptr, 2), -1);
    EXPECT_EQ(xmlSAXVersion(&h, 3), -1);
    EXPECT_EQ(xmlSAX2InitDefaultSAXHandler(nullptr, 1), -1);
    // Zero as second argument is valid: the call succeeds and leaves the warning slot null, unlike
    // the version two table above.
    ASSERT_EQ(xmlSAX2InitDefaultSAXHandler(&h, 0), 0);
    EXPECT_EQ(h.warning, nullptr);
    // Handlers called without a context do nothing.
    xmlSAX2StartDocument(nullptr);
    xmlSAX2Characters(nullptr, BAD_CAST "x", 1);
    xmlSAX2StartElementNs(nullptr, BAD_CAST "a", nullptr, nullptr, 0, nullptr, 0, 0, nullptr);
    xmlSAX2EndElementNs(nullptr, BAD_CAST "a", nullptr, nullptr);
    EXPECT_EQ(xmlSAX2GetEntity(nullptr, BAD_CAST "a"), nullptr);
    EXPECT_EQ(xmlSAX2IsStandalone(nullptr), 0);
}

// Drives the handlers directly, as the parser would.
class DirectBuild : public ::testing::Test {
  protected:
    // The start-document event creates myDoc, to which the later events attach their nodes, so it
    // has to come before any element.
    void SetUp() override {
        ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        ctxt->linenumbers = 0;  // no input to take lines from
        xmlSAX2StartDocument(ctxt);
        ASSERT_NE(ctxt->myDoc, nullptr);
    }
    // This also runs when SetUp stopped at a failed assertion, hence the null check. Freeing the
    // context does not free the document, so the document is freed by hand and the pointer
    // cleared.
    void TearDown() override {
        if (ctxt != nullptr) {
            xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
            xmlFreeParserCtxt(ctxt);
        }
    }
    // Starts an element with no prefix, URI, declarations or attributes. It becomes the current
    // node, so a matching end() must follow before a sibling can be added.
    void start(const char *name) {
        xmlSAX2StartElementNs(ctxt, BAD_CAST name, nullptr, nullptr, 0, nullptr, 0, 0, nullptr);
    }
    void end(const char *name) { xmlSAX2EndElementNs(ctxt, BAD_CAST name, nullptr, nullptr); }
    xmlParserCtxtPtr ctxt = nullptr;
};

TEST_F(DirectBuild, ManySmallPiecesMakeOneTextNode) {
    start("a");
    // A quadratic append would take far too long here.
    const int pieces = 1000000;
    // The pointer moves between "xy" and "y" and the length is 1, so the pieces are x, y, x, y and
    // so on. The x piece is followed by another y in memory, so reading past the given length
    // would show up in the text.
    for (int i = 0; i < pieces; i++) xmlSAX2Characters(ctxt, BAD_CAST "xy" + (i % 2), 1);
    end("a");
    xmlNodePtr root = xmlDocGetRootElement(ctxt->myDoc);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->children, nullptr);
    // First and last child being the same node proves that no second text node was started.
    EXPECT_EQ(root->children, root->last);
    EXPECT_EQ(root->children->type, XML_TEXT_NODE);
    // Reading the content as a C string also checks its terminator: a missing or early one would
    // change the size compared below.
    std::string text(reinterpret_cast<const char *>(root->children->content));
    ASSERT_EQ(text.size(), static_cast<size_t>(pieces));
    EXPECT_EQ(text.substr(0, 6), "xyxyxy");
}

// Text joins the previous node when that node is text too. Pieces 4 and 5 follow the closed
// element b and become "45"; 6 and 7 join in one CDATA section, and 8 starts new text because the
// node before it is CDATA.
TEST_F(DirectBuild, TextAfterOtherNodesStartsANewNode) {
    start("a");
    xmlSAX2Characters(ctxt, BAD_CAST "1", 1);
    xmlSAX2Comment(ctxt, BAD_CAST "c");
    xmlSAX2Characters(ctxt, BAD_CAST "2", 1);
    start("b");
    xmlSAX2Characters(ctxt, BAD_CAST "3", 1);
    end("b");
    xmlSAX2Characters(ctxt, BAD_CAST "4", 1);
    xmlSAX2Characters(ctxt, BAD_CAST "5", 1);
    xmlSAX2CDataBlock(ctxt, BAD_CAST "6", 1);
    xmlSAX2CDataBlock(ctxt, BAD_CAST "7", 1);
    xmlSAX2Characters(ctxt, BAD_CAST "8", 1);
    // Calling this handler directly adds nothing: the expected dump ends in "8", without the
    // blank. The default table does not use it and sends such whitespace to xmlSAX2Characters.
    xmlSAX2IgnorableWhitespace(ctxt, BAD_CAST " ", 1);
    end("a");
    EXPECT_EQ(dumpTree(ctxt->myDoc),
              "E a\n  T \"1\"\n  ! \"c\"\n  T \"2\"\n  E b\n    T \"3\"\n  T \"45\"\n"
              "  C \"67\"\n  T \"8\"\n");
    // Matching start and end calls leave the node stack empty, with no current node.
    EXPECT_EQ(ctxt->node, nullptr);
    EXPECT_EQ(ctxt->nodeNr, 0);
}

TEST_F(DirectBuild, AttributeValuesNeedNoTerminator) {
    const char *buf = "helloXXXX";
    // An attribute takes five pointers: local name, prefix, URI, start of value and end of value.
    // The length comes from the last two, so x is the 5 bytes "hello" without the X letters behind
    // them, and y, whose start equals its end, is empty.
    const xmlChar *attrs[] = {BAD_CAST "x", nullptr, nullptr, BAD_CAST buf, BAD_CAST buf + 5,
                              BAD_CAST "y", nullptr, nullptr, BAD_CAST buf, BAD_CAST buf};
    const xmlChar *nss[] = {BAD_CAST "p", BAD_CAST "urn:p"};
    // The counts are one namespace pair, two attributes and one of those defaulted. The defaulted
    // one is last in the array and is still built, as the dump shows.
    xmlSAX2StartElementNs(ctxt, BAD_CAST "a", BAD_CAST "p", BAD_CAST "urn:p", 1, nss, 2, 1, attrs);
    end("a");
    EXPECT_EQ(dumpTree(ctxt->myDoc), "E p:a{urn:p} xmlns:p=urn:p @x=\"hello\" @y=\"\"\n");
}

// A prefix with a null URI has no namespace to point to, so it is joined to the name. The missing
// braces in the dump show that the element has no namespace.
TEST_F(DirectBuild, UnboundPrefixStaysInTheName) {
    xmlSAX2StartElementNs(ctxt, BAD_CAST "a", BAD_CAST "q", nullptr, 0, nullptr, 0, 0, nullptr);
    end("a");
    EXPECT_EQ(dumpTree(ctxt->myDoc), "E q:a\n");
}

// Every handler, fed by hand, with allocations refused one after another:
// what was built stays linked in the document, so freeing it frees all.
bool buildByHand() {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return false;
    ctxt->linenumbers = 0;
    xmlSAX2StartDocument(ctxt);
    const xmlChar *nss[] = {BAD_CAST "p", BAD_CAST "urn:p", nullptr, BAD_CAST "urn:d"};
    // Offsets into this string cut out three values: 0 to 5 is "hello", 0 to 13 is the whole text
    // with its entity reference, and 8 to 13 is "world", used for xml:id.
    const char *v = "hello&e;world";
    const xmlChar *attrs[] = {BAD_CAST "x",      BAD_CAST "p",    BAD_CAST "urn:p", BAD_CAST v,
                              BAD_CAST v + 5,    BAD_CAST "y",    nullptr,          nullptr,
                              BAD_CAST v,        BAD_CAST v + 13, BAD_CAST "id",    BAD_CAST "xml",
                              XML_XML_NAMESPACE, BAD_CAST v + 8,  BAD_CAST v + 13};
    xmlSAX2InternalSubset(ctxt, BAD_CAST "p:a", nullptr, nullptr);
    // While inSubset is 1, declarations and the comment go into the internal subset. It must be
    // back at 0 before the first element, or later nodes could be placed there as well.
    ctxt->inSubset = 1;
    xmlSAX2EntityDecl(ctxt, BAD_CAST "e", XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                      BAD_CAST "E");
    xmlSAX2Comment(ctxt, BAD_CAST "in the subset");
    // The enumeration is handed over to the handler; nothing here keeps a pointer to it or frees
    // it.
    xmlSAX2AttributeDecl(ctxt, BAD_CAST "a", BAD_CAST "p:k", XML_ATTRIBUTE_ENUMERATION,
                         XML_ATTRIBUTE_IMPLIED, nullptr, xmlCreateEnumeration(BAD_CAST "q"));
    xmlSAX2NotationDecl(ctxt, BAD_CAST "n", nullptr, BAD_CAST "n.sys");
    ctxt->inSubset = 0;
    // Two namespace pairs are passed, p and a default one with a null prefix, so the array of four
    // strings counts as 2. Likewise 15 pointers make 3 attributes.
    xmlSAX2StartElementNs(ctxt, BAD_CAST "a", BAD_CAST "p", BAD_CAST "urn:p", 2, nss, 3, 0, attrs);
    xmlSAX2StartElementNs(ctxt, BAD_CAST "b", nullptr, BAD_CAST "urn:d", 0, nullptr, 0, 0, nullptr);
    for (int i = 0; i < 100; i++) xmlSAX2Characters(ctxt, BAD_CAST "ab", 2);
    xmlSAX2Reference(ctxt, BAD_CAST "e");
    xmlSAX2CDataBlock(ctxt, BAD_CAST "z", 1);
    xmlSAX2EndElementNs(ctxt, BAD_CAST "b", nullptr, BAD_CAST "urn:d");
    // The flat form is a null-terminated list of name and value pairs. The declaration of q comes
    // as an ordinary attribute, and the value of y still holds its reference unexpanded.
    const xmlChar *atts[] = {BAD_CAST "xmlns:q", BAD_CAST "urn:q", BAD_CAST "q:x", BAD_CAST "1",
                             BAD_CAST "y",       BAD_CAST "&e;",   nullptr};
    xmlSAX2StartElement(ctxt, BAD_CAST "q:s", atts);
    xmlSAX2EndElement(ctxt, BAD_CAST "q:s");
    xmlSAX2ProcessingInstruction(ctxt, BAD_CAST "pi", nullptr);
    xmlSAX2EndElementNs(ctxt, BAD_CAST "a", BAD_CAST "p", BAD_CAST "urn:p");
    xmlSAX2EndDocument(ctxt);
    // The handlers return nothing, so a refused allocation can be seen only in the context. It is
    // read before the cleanup, which runs on success and failure alike.
    bool ok = ctxt->myDoc != nullptr && ctxt->errNo == 0 && ctxt->disableSAX == 0;
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return ok;
}

TEST(TreeFaults, RefusedAllocationsLeaveNoLeak) {
    tessel::test::sweepAllocationFaults("handlers fed by hand", buildByHand);
}

// Counts nodes through the registration hooks.
int liveNodes = 0;
void countRegister(xmlNodePtr) {
    liveNodes++;
}
void countDeregister(xmlNodePtr) {
    liveNodes--;
}

TEST(TreeRegistration, HooksBalanceAfterFreeingTheDocument) {
    // The first document has no DTD; the second adds declarations and an entity with element
    // content referenced twice, where a node released twice or forgotten would upset the count.
    const char *docs[] = {
        "<a x='1' xmlns:p='urn:p' p:y='2'>t<b/><!--c--><?p d?><![CDATA[x]]></a>",
        "<!DOCTYPE a [<!ENTITY e 'x<b/>y'><!ENTITY t 'tv'><!ATTLIST a d CDATA 'v'><!ELEMENT a ANY>"
        "<!NOTATION n SYSTEM 'n'><!--c-->]><a q='&t;'>&e;&e;</a>",
    };
    // The options change how the tree is built: entities substituted, defaulted attributes added
    // from the DTD, or elements delivered through the flat handlers.
    const int options[] = {0, XML_PARSE_NOENT, XML_PARSE_DTDATTR, XML_PARSE_SAX1};
    // Registering returns the previous hook, which is kept so it can be put back after the loops.
    xmlRegisterNodeFunc oldReg = xmlRegisterNodeDefault(countRegister);
    xmlDeregisterNodeFunc oldDereg = xmlDeregisterNodeDefault(countDeregister);
    for (const char *d : docs) {
        for (int opt : options) {
            liveNodes = 0;
            xmlDocPtr doc =
                xmlReadMemory(d, static_cast<int>(std::string(d).size()), "r.xml", nullptr, opt);
            ASSERT_NE(doc, nullptr) << d;
            // Without this check, hooks that were never called would pass the balance test with 0.
            EXPECT_GT(liveNodes, 0);
            xmlFreeDoc(doc);
            EXPECT_EQ(liveNodes, 0) << d << " options " << opt;
        }
    }
    xmlRegisterNodeDefault(oldReg);
    xmlDeregisterNodeDefault(oldDereg);
}

// A push parse delivers text in arbitrary pieces; the tree is the same.
TEST(TreePush, ChunkedInputBuildsTheSameTree) {
    std::string xml = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'ent'>]><r a='1&amp;2'>";
    // Entities are not substituted, so an item holds the text "text ", a reference, the text "
    // moreA" and a CDATA section. The character reference &#65; must join the text before it
    // wherever the input is cut.
    for (int i = 0; i < 200; i++)
        xml += "<i n='" + std::to_string(i) + "'>text &e; more&#65;<![CDATA[c]]></i>\n";
    xml += "</r>";
    xmlDocPtr whole = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "p.xml", nullptr, 0);
    ASSERT_NE(whole, nullptr);
    std::string expected = dumpTree(whole);
    xmlFreeDoc(whole);
    // Size 1 cuts inside tags, references and CDATA markers; even 4096 splits this input of
    // somewhat over 9000 bytes into three chunks.
    for (int chunk : {1, 3, 7, 64, 4096}) {
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "p.xml");
        ASSERT_NE(ctxt, nullptr);
        for (size_t off = 0; off < xml.size(); off += static_cast<size_t>(chunk)) {
            // The last piece may be shorter than the chunk size.
            size_t n = std::min(static_cast<size_t>(chunk), xml.size() - off);
            ASSERT_EQ(xmlParseChunk(ctxt, xml.data() + off, static_cast<int>(n), 0), 0);
        }
        // The loop passes 0 as the last argument, so the end of input has to be announced by this
        // empty call; the tree is complete only after it.
        ASSERT_EQ(xmlParseChunk(ctxt, nullptr, 0, 1), 0);
        EXPECT_EQ(ctxt->wellFormed, 1);
        EXPECT_EQ(dumpTree(ctxt->myDoc), expected) << "chunk " << chunk;
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
    }
}

}  // namespace
