// Well-formedness errors: code, message, line and column.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <tessel/parser.h>
#include <tessel/sax2.h>
#include <tessel/tree.h>

namespace {

// The document is measured with strlen, so a row cannot contain a NUL byte. A col of 0 would leave
// the column unchecked, and message need only occur somewhere in the reported text.
struct ErrorCase {
    const char *name;
    const char *doc;
    int code;
    int line;
    int col;
    const char *message;  // a part of the message
};

// Columns start at 1 and count characters, not bytes: in the multi-byte row the start tag fills 1
// to 3, the two characters 4 and 5, the b tag 6 to 8, so the wrong end tag is at 9. Where an error
// points depends on its kind. The undeclared entity is reported where its reference starts, at 4,
// but the loop just past its reference, which fills 53 to 55, so at 56. A repeated attribute and
// an undefined prefix are reported at the start of their tag.
const ErrorCase kCases[] = {
    {"tag mismatch", "<doc>\n<para>x</sect1>\n</doc>", XML_ERR_TAG_NAME_MISMATCH, 2, 8,
     "Opening and ending tag mismatch: para line 2 and sect1"},
    {"empty document", "", XML_ERR_DOCUMENT_EMPTY, 1, 1, "Document is empty"},
    {"extra content", "<a/><b/>", XML_ERR_DOCUMENT_END, 1, 5, "Extra content at the end"},
    {"duplicate attribute", "<a x='1' x='2'/>", XML_ERR_ATTRIBUTE_REDEFINED, 1, 1,
     "Attribute x redefined"},
    {"undeclared entity", "<a>&nope;</a>", XML_ERR_UNDECLARED_ENTITY, 1, 4,
     "Entity 'nope' not defined"},
    {"lt in attribute", "<a x='<'/>", XML_ERR_LT_IN_ATTRIBUTE, 1, 7, "'<' not allowed"},
    {"unfinished comment", "<a><!-- x", XML_ERR_COMMENT_NOT_FINISHED, 1, 4,
     "Comment not terminated"},
    {"double hyphen", "<a><!-- a--b --></a>", XML_ERR_HYPHEN_IN_COMMENT, 1, 10, "Double hyphen"},
    {"invalid char", "<a>\x01</a>", XML_ERR_INVALID_CHAR, 1, 4, "out of allowed range"},
    {"bad UTF-8", "<a>\xC3\x28</a>", XML_ERR_INVALID_ENCODING, 1, 4, "not proper UTF-8"},
    {"premature end", "<a>\n<b>", XML_ERR_TAG_NOT_FINISHED, 2, 4, "Premature end of data"},
    {"xml declaration late", "<a/><?xml version='1.0'?>", XML_ERR_RESERVED_XML_NAME, 1, 5,
     "XML declaration allowed only at the start"},
    {"cdata end in text", "<a>]]></a>", XML_ERR_SYNTAX, 1, 4, "']]>' not allowed"},
    {"undefined prefix", "<p:a/>", XML_NS_ERR_UNDEFINED_NAMESPACE, 1, 1,
     "Namespace prefix p on a is not defined"},
    {"PE in internal subset declaration", "<!DOCTYPE a [<!ENTITY % p 'x'><!ELEMENT a %p;>]><a/>",
     XML_ERR_ENTITY_PE_INTERNAL, 1, 43, "PEReferences forbidden in internal subset"},
    {"entity loop", "<!DOCTYPE a [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><a>&a;</a>",
     XML_ERR_ENTITY_LOOP, 1, 56, "entity reference loop"},
    {"column after multi-byte text", "<a>\xC3\xA9\xE2\x82\xAC<b></a>", XML_ERR_TAG_NAME_MISMATCH, 1,
     9, "Opening and ending tag mismatch: b line 1 and a"},
    {"column on a later line", "<a>\n  <b>\n    x</c>", XML_ERR_TAG_NAME_MISMATCH, 3, 6,
     "Opening and ending tag mismatch: b line 2 and c"},
};

struct Seen {
    int code = 0, line = 0, col = 0;
    std::string message;
};

// The handler ignores its first argument and finds its target here, so a test has to set this
// before it parses.
Seen *g_seen = nullptr;

void firstError(void *, xmlErrorPtr err) {
    Seen *s = g_seen;
    // Once a code is stored the rest is ignored, so code, line, column and message describe the
    // same error. Warnings are dropped before they can fill the slot.
    if (s->code != 0 || err->level < XML_ERR_ERROR) return;
    s->code = err->code;
    s->line = err->line;
    // The error structure carries the column in int2.
    s->col = err->int2;
    s->message = err->message ? err->message : "";
}

TEST(ParseErrors, CodeMessageAndPosition) {
    for (const ErrorCase &c : kCases) {
        Seen seen;
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        // The handler is set on this context's own SAX table, so there is no global handler to
        // restore afterwards.
        ctxt->sax->serror = firstError;
        g_seen = &seen;
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt, c.doc, static_cast<int>(std::strlen(c.doc)),
                                          "e.xml", nullptr, XML_PARSE_NOENT);
        xmlFreeDoc(doc);
        // The message is printed along with a wrong code, because it tells which other error came
        // first.
        EXPECT_EQ(seen.code, c.code) << c.name << ": " << seen.message;
        EXPECT_EQ(seen.line, c.line) << c.name;
        if (c.col) {
            EXPECT_EQ(seen.col, c.col) << c.name;
        }
        EXPECT_NE(seen.message.find(c.message), std::string::npos)
            << c.name << ": " << seen.message;
        xmlFreeParserCtxt(ctxt);
    }
}

// A start tag is tried again when the checked input ends inside it. The
// first try warns about an undeclared entity in an entity value and
// remembers the entity as checked, so the second try does not warn again;
// the encoding error after it must still be reported, and the document
// refused.
TEST(ParseErrors, RetriedConstructStillReportsItsError) {
    const char doc[] =
        "<!DOCTYPE a SYSTEM 'x.dtd' [<!ENTITY i 'x&n;'>]>\n<a b='&i;' c\xDE\xDE='x'/>";
    Seen seen;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    ctxt->sax->serror = firstError;
    g_seen = &seen;
    // The size of the array counts the closing NUL, which must not reach the parser as content,
    // hence the minus one.
    xmlDocPtr doc2 = xmlCtxtReadMemory(ctxt, doc, static_cast<int>(sizeof doc - 1), "e.xml",
                                       nullptr, 0);
    EXPECT_EQ(ctxt->wellFormed, 0);
    // The warning about the undeclared entity n is below error level, so firstError passes over it
    // and the encoding error is the first one stored.
    EXPECT_EQ(seen.code, XML_ERR_INVALID_ENCODING) << seen.message;
    EXPECT_EQ(seen.line, 2);
    xmlFreeDoc(doc2);
    xmlFreeParserCtxt(ctxt);
}

// The locator (line and column of the current input) as a handler sees it:
// just past the markup being reported.
struct LocatorCase {
    const char *name;
    const char *doc;
    const char *element;
    int line;
    int col;
};

const LocatorCase kLocatorCases[] = {
    {"first line", "<a><b/></a>", "b", 1, 8},
    {"after a newline", "<a>\n  <b x='1'/></a>", "b", 2, 13},
    {"multi-byte characters count once", "<a>\xC3\xA9\xE2\x82\xAC<b/></a>", "b", 1, 10},
    {"attribute value spanning lines", "<a>\n<b x='1\n2'>t</b></a>", "b", 3, 4},
};

// The test hands this to the handler through the context's _private field: want goes in, the
// position comes out. Line and column stay 0 if the element is never reported.
struct Located {
    const char *want;
    int line = 0, col = 0;
};

void locateStart(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int,
                 const xmlChar **, int, int, const xmlChar **) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto *seen = static_cast<Located *>(ctxt->_private);
    // The outer element a is reported as well and must not overwrite the position. If the wanted
    // name occurred twice, the later one would win.
    if (std::strcmp(reinterpret_cast<const char *>(localname), seen->want) != 0) return;
    seen->line = xmlSAX2GetLineNumber(ctx);
    seen->col = xmlSAX2GetColumnNumber(ctx);
}

TEST(ParseErrors, LocatorColumnsFollowTheInput) {
    for (const LocatorCase &c : kLocatorCases) {
        xmlSAXHandler sax;
        // Zeroing leaves the other callbacks null, so nothing but the start of an element is
        // reported to the test.
        std::memset(&sax, 0, sizeof sax);
        // The magic number marks the table as SAX2; without it the parser would not use
        // startElementNs.
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = locateStart;
        xmlParserCtxtPtr ctxt = xmlNewSAXParserCtxt(&sax, nullptr);
        ASSERT_NE(ctxt, nullptr);
        Located seen;
        seen.want = c.element;
        ctxt->_private = &seen;
        // The handler casts its first argument to a parser context and passes it to the locator
        // functions, so the user data must be the context itself.
        ctxt->userData = ctxt;
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt, c.doc, static_cast<int>(std::strlen(c.doc)),
                                          "l.xml", nullptr, 0);
        xmlFreeDoc(doc);
        EXPECT_EQ(seen.line, c.line) << c.name;
        EXPECT_EQ(seen.col, c.col) << c.name;
        xmlFreeParserCtxt(ctxt);
    }
}

// The end tag of a arrives while c is still open. With the recover option the tree built so far is
// returned, with b as the first child of the root.
TEST(ParseErrors, RecoverKeepsWhatWasParsable) {
    const char *doc = "<a><b>one</b><c>two</a>";
    xmlDocPtr d = xmlReadMemory(doc, static_cast<int>(std::strlen(doc)), nullptr, nullptr,
                                XML_PARSE_RECOVER | XML_PARSE_NOERROR);
    ASSERT_NE(d, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(d);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "a");
    ASSERT_NE(root->children, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->children->name), "b");
    xmlFreeDoc(d);
    // The same bytes without the recover option must give no tree, which shows that the option
    // made the difference above.
    EXPECT_EQ(
        xmlReadMemory(doc, static_cast<int>(std::strlen(doc)), nullptr, nullptr, XML_PARSE_NOERROR),
        nullptr);
}

}  // namespace
