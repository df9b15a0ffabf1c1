// Recovery mode on broken documents, and the validity checks that need the
// parser's view of where declarations came from.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/valid.h>

namespace {

struct Records {
    std::vector<xmlError> errors;  // domain, code and level only
};

void collect(void *data, xmlErrorPtr err) {
    // The other fields stay zero. The message and file strings belong to the error being reported,
    // so copying their pointers would leave them dangling once it is reset.
    xmlError e{};
    e.domain = err->domain;
    e.code = err->code;
    e.level = err->level;
    static_cast<Records *>(data)->errors.push_back(e);
}

// One broken document and what must survive of it. XML_PARSE_RECOVER is added by the tests, so
// options holds only what a case needs besides that. A null root means that the tree is not looked
// at, whether or not one was built.
struct RecoverCase {
    const char *name;
    const char *doc;
    int options;
    const char *root;  // expected root element name, null for none
    int rootChildren;  // element children of the root, -1 to skip the check
    // "<?xml ?><a>" is 11 bytes, so with the NUL that follows it the case gives 12. strlen would
    // stop at 11 and the NUL would never reach the parser.
    size_t len = 0;    // bytes of doc when it holds a NUL, else 0
};

size_t docLength(const RecoverCase &c) {
    return c.len != 0 ? c.len : std::strlen(c.doc);
}

// Both tests below run each row, so an expectation has to hold for a whole parse and for one fed
// byte by byte. A child count of -1 marks rows where only the root's name is checked. In
// "unterminated comment" the <b/> before the break must survive, which gives a count of 1.
const RecoverCase kRecoverCases[] = {
    {"stray end tag", "<a></b>", 0, "a", 0},
    {"duplicate attribute keeps the first", "<doc a='1' a='2'/>", 0, "doc", 0},
    {"missing space between attributes", "<doc b='1'c='2'><x/></doc>", 0, "doc", 1},
    {"text before the root", "junk<doc><x/></doc>", 0, "doc", 1},
    {"content after the root", "<doc/>junk<b/>", 0, "doc", 0},
    {"unterminated comment", "<a><b/><!-- x", 0, "a", 1},
    {"lt in attribute", "<a x='<'/>", 0, nullptr, -1},
    {"unterminated start tag", "<a><b", 0, "a", -1},
    {"mismatch deep inside", "<a><b><c></x></c></b><d/></a>", 0, "a", -1},
    {"entity leaves an element open", "<!DOCTYPE d [<!ENTITY e '<x>'>]><d>&e;<y/></d>",
     XML_PARSE_NOENT, "d", -1},
    {"entity leaves an element open, kept as reference",
     "<!DOCTYPE d [<!ENTITY e '<x>'>]><d>&e;<y/></d>", 0, "d", -1},
    {"unterminated declaration", "<!DOCTYPE a [<!ELEMENT", 0, nullptr, -1},
    {"broken subset then content", "<!DOCTYPE a [<!ELEMENT a (b>]><a/>", 0, nullptr, -1},
    {"many stray characters", "<a>&&&&&&&&&&&&&&&&<<<<<<<<</a>", 0, "a", -1},
    // A broken XML declaration must still leave the rest of the input
    // checked: a NUL in content, or a character cut short at the end.
    {"empty XML declaration then NUL in content", "<?xml ?><a>\0", 0, "a", 0, 12},
    {"unknown pseudo-attribute then NUL in content", "<?xml x?><a>\0", 0, "a", 0, 13},
    {"broken XML declaration then truncated name", "<?xml version=\"1.0\" x?><a\xC3", 0, nullptr,
     -1},
    {"broken XML declaration then truncated text", "<?xml version=\"1.0\" x?><a>\xE2\x82", 0, "a",
     0},
};

// Counts direct children only, leaving out text, comments and entity references. For
// <a><b/>x<c><d/></c></a> the result is 2.
int elementChildren(xmlNodePtr n) {
    int k = 0;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) ++k;
    return k;
}

// The ASSERT checks return from this helper only, not from the test that called it. The callers
// therefore still free the document and context when one of them fails.
void checkRecovered(const RecoverCase &c, xmlParserCtxtPtr ctxt, xmlDocPtr doc,
                    const Records &rec) {
    // Recovery may return a tree, but the document must still be marked as not well formed.
    EXPECT_EQ(ctxt->wellFormed, 0);
    bool fatal = false;
    // Looks at the whole list, because warnings or lesser errors may come before or after the
    // fatal one.
    for (const xmlError &e : rec.errors) fatal = fatal || e.level == XML_ERR_FATAL;
    EXPECT_TRUE(fatal) << "no fatal error reported";
    // Has to come before the checks on doc, which may be null for these cases.
    if (c.root == nullptr) return;
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->name), c.root);
    if (c.rootChildren >= 0) {
        // Leftover children show up here as well as lost ones: after "<doc/>junk<b/>" the b must
        // not end up inside doc, so the count is 0.
        EXPECT_EQ(elementChildren(root), c.rootChildren);
    }
}

class RecoverTest : public testing::TestWithParam<RecoverCase> {};

TEST_P(RecoverTest, WholeParseEndsKeepsTheTreeAndReports) {
    const RecoverCase &c = GetParam();
    Records rec;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    // The handler holds a pointer to the local rec, so it is removed again right after the parse,
    // before rec goes out of scope.
    xmlSetStructuredErrorFunc(&rec, collect);
    // The length is passed explicitly, which lets a NUL inside the document reach the parser as
    // content.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, c.doc, static_cast<int>(docLength(c)), "mem.xml",
                                      nullptr, c.options | XML_PARSE_RECOVER);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    checkRecovered(c, ctxt, doc, rec);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
}

TEST_P(RecoverTest, PushedByteByByteEndsAndReports) {
    const RecoverCase &c = GetParam();
    Records rec;
    xmlSetStructuredErrorFunc(&rec, collect);
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "mem.xml");
    ASSERT_NE(ctxt, nullptr);
    xmlCtxtUseOptions(ctxt, c.options | XML_PARSE_RECOVER);
    size_t n = docLength(c);
    // One byte at a time splits each longer token and multi-byte character across calls. The
    // cut-off text "\xE2\x82" arrives as two separate pieces, and only the final call shows that
    // no third byte will follow.
    for (size_t i = 0; i < n; ++i) xmlParseChunk(ctxt, c.doc + i, 1, 0);
    // Unterminated constructs can only be reported once the parser knows that the input has ended,
    // so this call must come before the checks.
    xmlParseChunk(ctxt, nullptr, 0, 1);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // A push parse returns no document, so the tree is taken from the context.
    checkRecovered(c, ctxt, ctxt->myDoc, rec);
    xmlFreeDoc(ctxt->myDoc);
    // Cleared after the free so that the context does not hold a dangling pointer when it is
    // released.
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
}

INSTANTIATE_TEST_SUITE_P(Parser, RecoverTest, testing::ValuesIn(kRecoverCases),
                         [](const testing::TestParamInfo<RecoverCase> &i) {
                             // Test names may hold only letters, digits and underscores, so "lt in
                             // attribute" becomes "lt_in_attribute". Two names in the table that
                             // differ only in punctuation would become equal, which GoogleTest
                             // rejects.
                             std::string s;
                             for (const char *p = i.param.name; *p; ++p)
                                 s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return s;
                         });

// A recovering parse of endless noise stops after a bounded number of
// resynchronisations instead of scanning the rest again for each one.
TEST(Recover, ManyErrorsStopTheParse) {
    std::string doc = "<a>";
    // Each "<!-" is a broken comment start, which gives 30000 possible errors in 90 KB of input.
    for (int i = 0; i < 30000; ++i) doc += "<!-";
    doc += "</a>";
    Records rec;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    xmlSetStructuredErrorFunc(&rec, collect);
    xmlDocPtr doc2 = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), "mem.xml",
                                       nullptr, XML_PARSE_RECOVER);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    EXPECT_EQ(ctxt->wellFormed, 0);
    ASSERT_FALSE(rec.errors.empty());
    // The limit error has to be the last one recorded, which shows that nothing more was reported
    // after the parser gave up.
    EXPECT_EQ(rec.errors.back().code, XML_ERR_RESOURCE_LIMIT);
    xmlFreeDoc(doc2);
    xmlFreeParserCtxt(ctxt);
}

// ---- validity constraints checked while parsing

struct ValidityCase {
    // Doubles as the source of the test's name, so it must stay unique after punctuation is
    // replaced.
    const char *name;
    const char *dtd;  // external subset, written beside the document
    const char *doc;
    int code;  // validity error expected; 0 for none of the codes below
};

// Only these codes are compared. Many documents below have other validity errors as a side effect:
// the attribute cases, for example, never declare the element a, and that must not make them fail.
const int kWatched[] = {XML_DTD_NOT_STANDALONE, XML_DTD_STANDALONE_WHITE_SPACE,
                        XML_DTD_CONTENT_MODEL, XML_DTD_UNKNOWN_ATTRIBUTE};

// Most violations sit beside a close variant that must pass. As NMTOKENS, ' x  y ' is normalised
// to 'x y', so an external declaration changes the value and breaks standalone='yes'. The value 'x
// y' is unchanged by the same declaration, and with standalone='no' the change is allowed.
const ValidityCase kValidityCases[] = {
    {"normalised by an external declaration", "<!ATTLIST a t NMTOKENS #IMPLIED>",
     "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'v.dtd'><a t=' x  y '/>",
     XML_DTD_NOT_STANDALONE},
    {"already normal", "<!ATTLIST a t NMTOKENS #IMPLIED>",
     "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'v.dtd'><a t='x y'/>", 0},
    {"not standalone", "<!ATTLIST a t NMTOKENS #IMPLIED>",
     "<?xml version='1.0' standalone='no'?><!DOCTYPE a SYSTEM 'v.dtd'><a t=' x  y '/>", 0},
    {"defaulted from an external declaration", "<!ATTLIST a t CDATA 'd'>",
     "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'v.dtd'><a/>",
     XML_DTD_NOT_STANDALONE},
    {"default not needed", "<!ATTLIST a t CDATA 'd'>",
     "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'v.dtd'><a t='d'/>", 0},
    {"blanks in externally declared element content", "<!ELEMENT a (b)><!ELEMENT b EMPTY>",
     "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'v.dtd'><a> <b/> </a>",
     XML_DTD_STANDALONE_WHITE_SPACE},
    {"blanks in internally declared element content", "<!ELEMENT b EMPTY>",
     "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'v.dtd' [<!ELEMENT a (b)>]>"
     "<a> <b/> </a>",
     0},
    {"character reference to a blank in element content", "<!ELEMENT b EMPTY>",
     "<!DOCTYPE a SYSTEM 'v.dtd' [<!ELEMENT a (b)>]><a>&#32;<b/></a>", XML_DTD_CONTENT_MODEL},
    {"the same through an entity", "<!ELEMENT b EMPTY>",
     "<!DOCTYPE a SYSTEM 'v.dtd' [<!ELEMENT a (b)><!ENTITY s '&#38;#32;'>]><a>&s;<b/></a>",
     XML_DTD_CONTENT_MODEL},
    {"undeclared xmlns:xml", "<!ELEMENT a EMPTY>",
     "<!DOCTYPE a SYSTEM 'v.dtd'><a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
     XML_DTD_UNKNOWN_ATTRIBUTE},
    {"declared xmlns:xml", "<!ELEMENT a EMPTY><!ATTLIST a xmlns:xml CDATA #IMPLIED>",
     "<!DOCTYPE a SYSTEM 'v.dtd'><a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>", 0},
};

class ParseValidityTest : public testing::TestWithParam<ValidityCase> {};

// Parses the case from real files and returns the watched validity codes in the order they were
// reported, repeats included. A setup failure gives -1, which is neither empty nor an expected
// code, so the test fails instead of passing by accident.
std::vector<int> validityCodes(const ValidityCase &c, int options) {
    // A directory of its own: the cases run as parallel processes.
    std::string dir = testing::TempDir() + "/tessel-validity-XXXXXX";
    // mkdtemp replaces the six X characters in place, so from here on dir holds the actual name.
    if (mkdtemp(dir.data()) == nullptr) return {-1};
    // The name must match the system identifier 'v.dtd' in the documents, which is resolved
    // relative to the document's own path.
    std::string dtdPath = dir + "/v.dtd";
    std::string docPath = dir + "/v.xml";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the parser opens it.
    std::ofstream(dtdPath, std::ios::binary) << c.dtd;
    std::ofstream(docPath, std::ios::binary) << c.doc;
    Records rec;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return {-1};
    xmlSetStructuredErrorFunc(&rec, collect);
    xmlDocPtr doc = xmlCtxtReadFile(ctxt, docPath.c_str(), nullptr, options);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    std::vector<int> codes;
    for (const xmlError &e : rec.errors) {
        // Code filtering starts only after the domain check, so errors from the parser itself or
        // from file access do not count.
        if (e.domain != XML_FROM_VALID) continue;
        for (int w : kWatched)
            if (e.code == w) codes.push_back(e.code);
    }
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    std::remove(dtdPath.c_str());
    std::remove(docPath.c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(dir.c_str());
    return codes;
}

TEST_P(ParseValidityTest, ReportedOnlyWhenValidating) {
    const ValidityCase &c = GetParam();
    // The result must not depend on whether entities are substituted. This matters most for the
    // case where the blank comes from &s;.
    for (int noent : {0, static_cast<int>(XML_PARSE_NOENT)}) {
        std::vector<int> codes = validityCodes(c, XML_PARSE_DTDVALID | noent);
        if (c.code == 0) {
            // The message is built only when the check fails, and then codes has a first element
            // to read.
            EXPECT_TRUE(codes.empty()) << "first code " << codes[0];
        } else {
            EXPECT_FALSE(codes.empty());
            // The same violation may be reported more than once, as with two runs of blanks in one
            // element, but no other watched code may appear.
            for (int code : codes) EXPECT_EQ(code, c.code);
        }
        // The external subset is still loaded here, so the same declarations are known. None of
        // the watched codes may come up without validation being asked for.
        EXPECT_TRUE(validityCodes(c, XML_PARSE_DTDLOAD | noent).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Parser, ParseValidityTest, testing::ValuesIn(kValidityCases),
                         [](const testing::TestParamInfo<ValidityCase> &i) {
                             std::string s;
                             for (const char *p = i.param.name; *p; ++p)
                                 s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return s;
                         });

}  // namespace
