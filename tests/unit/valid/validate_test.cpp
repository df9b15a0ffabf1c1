// DTD validation after parsing, while parsing and element by element:
// content models, attribute types, IDs, roots, and where messages point.
#include <gtest/gtest.h>

#include <tessel/dict.h>
#include <tessel/parser.h>
#include <tessel/sax2.h>
#include <tessel/valid.h>
#include <tessel/xmlmemory.h>

#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Messages are appended in the order they arrive with nothing put between them, so a test can
// search the text for a fragment or compare it whole.
struct Collected {
    std::string text;
};

// Has the printf-like form of the validity context's error and warning functions. ctx is the
// context's userData and must point to a Collected. A message longer than 8191 characters is cut
// there, as vsnprintf never writes past the buffer.
void collect(void *ctx, const char *msg, ...) {
    char buf[8192];
    va_list ap;
    va_start(ap, msg);
    vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    static_cast<Collected *>(ctx)->text += buf;
}

// valid is the exact value the validation must return, 1 or 0. The name becomes part of the test
// name once other characters than letters and digits are turned into underscores, so two names may
// not differ in those alone.
struct Case {
    const char *name;
    const char *doc;
    int valid;
    const char *message;  // a part of the first message, or null
};

// Each entry runs through three routes: over the finished tree, during the parse and by push and
// pop calls, so its verdict and message must hold for them all. The documents have to be
// well-formed, since a missing tree ends the test. A message fragment must be specific enough to
// occur once, because WhileParsing counts it. In "idref resolved" the value 'y x' names an ID that
// appears on a later element, so a reference cannot be judged where it is read.
const Case kCases[] = {
    {"sequence ok",
     "<!DOCTYPE c [<!ELEMENT c (t, p+)><!ELEMENT t (#PCDATA)><!ELEMENT p "
     "EMPTY>]><c><t>x</t><p/><p/></c>",
     1, nullptr},
    {"sequence order",
     "<!DOCTYPE chapter [<!ELEMENT chapter (title , para+)><!ELEMENT title (#PCDATA)><!ELEMENT "
     "para (#PCDATA)>]>"
     "<chapter><para/><title/></chapter>",
     0,
     "Element chapter content does not follow the DTD, expecting (title , para+), got (para "
     "title)"},
    {"choice star",
     "<!DOCTYPE a [<!ELEMENT a (b|c)*><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><a><c/><b/><c/></a>", 1,
     nullptr},
    {"optional missing",
     "<!DOCTYPE a [<!ELEMENT a (b?, c)><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><a><c/></a>", 1,
     nullptr},
    {"required missing child",
     "<!DOCTYPE a [<!ELEMENT a (b, c)><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><a><b/></a>", 0,
     "content does not follow"},
    {"whitespace in element content",
     "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a>\n  <b/>\n</a>", 1, nullptr},
    {"text in element content", "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a>x<b/></a>", 0,
     "got (#PCDATA b)"},
    {"empty with content", "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><!--c--></a>", 0, "declared EMPTY"},
    {"mixed ok", "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)*><!ELEMENT b EMPTY>]><a>x<b/>y</a>", 1,
     nullptr},
    {"mixed wrong child",
     "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)*><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><a><c/></a>", 0,
     "Element c is not declared in a list of possible children"},
    {"undeclared element", "<!DOCTYPE a [<!ELEMENT a ANY>]><a><z/></a>", 0,
     "No declaration for element z"},
    {"root mismatch", "<!DOCTYPE a [<!ELEMENT a ANY><!ELEMENT b ANY>]><b/>", 0,
     "root and DTD name do not match"},
    {"required attribute", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x CDATA #REQUIRED>]><a/>", 0,
     "Element a does not carry attribute x"},
    {"undeclared attribute", "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a y='1'/>", 0,
     "No declaration for attribute y of element a"},
    {"enumeration", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x (p|q) #IMPLIED>]><a x='r'/>", 0,
     "not among the enumerated set"},
    {"fixed", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x CDATA #FIXED 'v'>]><a x='w'/>", 0,
     "different from default"},
    {"duplicate id",
     "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b id ID #IMPLIED>]><a><b "
     "id='x'/><b id='x'/></a>",
     0, "ID x already defined"},
    {"idref resolved",
     "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b id ID #IMPLIED r IDREFS "
     "#IMPLIED>]>"
     "<a><b id='x' r='y x'/><b id='y'/></a>",
     1, nullptr},
    {"idref dangling",
     "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b id ID #IMPLIED r IDREF "
     "#IMPLIED>]>"
     "<a><b r='nowhere'/></a>",
     0, "references an unknown ID \"nowhere\""},
    {"empty ID value", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x ID #IMPLIED>]><a x=''/>", 0,
     "Syntax of value for attribute x of a is not valid"},
    {"nmtoken syntax",
     "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x NMTOKEN #IMPLIED>]><a x='a b'/>", 0,
     "Syntax of value for attribute x of a is not valid"},
    {"two ids per element",
     "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x ID #IMPLIED y ID #IMPLIED>]><a/>", 0,
     "too many ID attributes"},
    {"unparsed entity attribute",
     "<!DOCTYPE a [<!ELEMENT a EMPTY><!NOTATION n SYSTEM 'x'><!ENTITY e SYSTEM 'f' NDATA n>"
     "<!ATTLIST a x ENTITY #IMPLIED>]><a x='e'/>",
     1, nullptr},
    {"namespace declaration must be declared",
     "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a xmlns='urn:x'/>", 0,
     "No declaration for attribute xmlns of element a"},
};

// Needs no state of its own: the three TEST_P bodies below take their entry from GetParam and
// build a fresh context and document.
class ValidateCase : public ::testing::TestWithParam<Case> {};

// Validates the parsed case document with validate, checking the verdict
// and the first message; clean says a valid document must give no message.
void checkOnTree(const Case &c, const std::function<int(xmlValidCtxtPtr, xmlDocPtr)> &validate,
                 bool clean) {
    // Options are 0, so the parse reads the DTD but does not validate. The messages collected
    // below then come from the validate call alone.
    xmlDocPtr doc = xmlReadMemory(c.doc, static_cast<int>(strlen(c.doc)), "test.xml", nullptr, 0);
    // A failed ASSERT returns from this helper, which is why it returns void. The calling test
    // bodies do nothing afterwards that relies on its success.
    ASSERT_NE(doc, nullptr) << c.name;
    xmlValidCtxtPtr v = xmlNewValidCtxt();
    ASSERT_NE(v, nullptr);
    Collected got;
    // Errors and warnings share one string, so with clean set even a mere warning about a valid
    // document fails the test.
    v->userData = &got;
    v->error = collect;
    v->warning = collect;
    EXPECT_EQ(validate(v, doc), c.valid) << c.name << ": " << got.text;
    if (c.message) {
        EXPECT_NE(got.text.find(c.message), std::string::npos) << c.name << ": " << got.text;
    }
    if (c.valid && clean) {
        EXPECT_EQ(got.text, "") << c.name;
    }
    EXPECT_EQ(v->impl, nullptr);  // nothing kept once the validation is over
    xmlFreeValidCtxt(v);
    xmlFreeDoc(doc);
}

// Passes the library function itself as the validator; its signature already fits, and a valid
// document must be silent here.
TEST_P(ValidateCase, Postvalidation) {
    checkOnTree(GetParam(), xmlValidateDocument, true);
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa". Tests use it to show that a message was given once and not repeated.
size_t count(const std::string &text, const char *what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The validating parse checks each element as it reads it: the same verdict
// and the same first message as validating the finished tree, each fault once.
TEST_P(ValidateCase, WhileParsing) {
    const Case &c = GetParam();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    ASSERT_NE(ctxt, nullptr);
    Collected got;
    // The validity context is a member of the parser context and not a separate object, so its
    // functions are set here, before the read that uses them.
    ctxt->vctxt.userData = &got;
    ctxt->vctxt.error = collect;
    ctxt->vctxt.warning = collect;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, c.doc, static_cast<int>(strlen(c.doc)), "test.xml",
                                      nullptr, XML_PARSE_DTDVALID);
    // Breaking a DTD rule does not make a document ill-formed, so a tree is expected for the
    // invalid cases as well.
    ASSERT_NE(doc, nullptr) << c.name;
    EXPECT_EQ(ctxt->valid, c.valid) << c.name << ": " << got.text;
    if (c.message) {
        // Exactly one match is asked for, so a fault reported when an element is read and again
        // when the document ends would fail here.
        EXPECT_EQ(count(got.text, c.message), 1u) << c.name << ": " << got.text;
    }
    if (c.valid) {
        EXPECT_EQ(got.text, "") << c.name;
    }
    EXPECT_EQ(ctxt->vctxt.impl, nullptr);  // nothing kept once the parse is over
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
}

// The public element-by-element calls, driven over a parsed tree the way a
// streaming reader drives them.
int validateByPushes(xmlValidCtxtPtr v, xmlDocPtr doc) {
    // Results are combined with & and the walk goes on after a failure. That keeps pushes and pops
    // paired and lets later messages be collected, while a single 0 still makes the final verdict
    // 0.
    int ok = 1;
    // An element is put on the stack twice, first to be opened and then, with closing set, to be
    // closed after its children.
    struct Step {
        xmlNodePtr node;
        bool closing;
    };
    std::vector<Step> stack{{xmlDocGetRootElement(doc), false}};
    while (!stack.empty()) {
        Step s = stack.back();
        stack.pop_back();
        xmlNodePtr n = s.node;
        // DTD declarations know nothing of namespaces and match names as written, so the prefix is
        // put back: prefix p and name x give "p:x". An element in a default namespace has no
        // prefix and keeps its plain name.
        std::string q = n->ns && n->ns->prefix
                            ? std::string(reinterpret_cast<const char *>(n->ns->prefix)) + ":"
                            : "";
        if (n->name) q += reinterpret_cast<const char *>(n->name);
        // The lookup returns the dictionary's own copy of the string, so qname stays usable after
        // q is destroyed at the end of this round, while the element is still open. A length of -1
        // means up to the terminating zero.
        const xmlChar *qname = xmlDictLookup(doc->dict, BAD_CAST q.c_str(), -1);
        if (s.closing) {
            ok &= xmlValidatePopElement(v, doc, n, qname);
            continue;
        }
        // Text and CDATA sections are both character data to a content model, so they take the
        // same call, with the length in bytes.
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            ok &= xmlValidatePushCData(
                v, n->content,
                static_cast<int>(strlen(reinterpret_cast<const char *>(n->content))));
            continue;
        }
        // Comments and processing instructions have no push call in this walk. The comment in the
        // "empty with content" case can reach the validator just through the tree it is handed
        // along with the element.
        if (n->type != XML_ELEMENT_NODE) continue;
        ok &= xmlValidatePushElement(v, doc, n, qname);
        // The closing step goes under the children, so it is popped after them and their subtrees.
        stack.push_back({n, true});
        // Children are pushed from last to first so that the first ends on top. For
        // <a><b/><c/></a> the stack becomes close a, c, b, and the calls come in document order:
        // b, c, then the pop of a.
        for (xmlNodePtr k = n->last; k; k = k->prev) stack.push_back({k, false});
    }
    // Checks that need the whole document wait for this call: an IDREF may name an ID on an
    // element that had not been pushed yet.
    ok &= xmlValidateDocumentFinal(v, doc);
    return ok;
}

// With clean false, a valid document is held to its verdict but not to silence. The expected
// message of an invalid one is still looked for.
TEST_P(ValidateCase, ElementByElement) {
    checkOnTree(GetParam(), validateByPushes, false);
}

// Missing arguments must give 0 rather than a crash. The calls leave out one needed argument after
// another: context, document, name or text.
TEST(ElementByElement, ChecksItsArguments) {
    xmlValidCtxtPtr v = xmlNewValidCtxt();
    ASSERT_NE(v, nullptr);
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    EXPECT_EQ(xmlValidatePushElement(nullptr, doc, nullptr, BAD_CAST "a"), 0);
    EXPECT_EQ(xmlValidatePushElement(v, nullptr, nullptr, BAD_CAST "a"), 0);
    EXPECT_EQ(xmlValidatePushElement(v, doc, nullptr, nullptr), 0);
    EXPECT_EQ(xmlValidatePushCData(nullptr, BAD_CAST "x", 1), 0);
    // The length of 3 does not match the null pointer, so the pointer has to be checked before the
    // length is used.
    EXPECT_EQ(xmlValidatePushCData(v, nullptr, 3), 0);
    EXPECT_EQ(xmlValidatePopElement(nullptr, doc, nullptr, nullptr), 0);
    EXPECT_EQ(xmlValidatePopElement(v, doc, nullptr, nullptr), 0);  // nothing open
    EXPECT_EQ(xmlValidateDocumentFinal(nullptr, doc), 0);
    xmlFreeDoc(doc);
    xmlFreeValidCtxt(v);
}

// A node may be passed null (the element is then checked by name only).
TEST(ElementByElement, NamesWithoutNodes) {
    // The document serves for its DTD alone and its own <a/> is not looked at. The calls below
    // describe <a><b>text</b><d/></a> instead.
    const char *d =
        "<!DOCTYPE a [<!ELEMENT a (b, c)><!ELEMENT b (#PCDATA)><!ELEMENT c EMPTY>]><a/>";
    xmlDocPtr doc = xmlReadMemory(d, static_cast<int>(strlen(d)), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlValidCtxtPtr v = xmlNewValidCtxt();
    Collected got;
    v->userData = &got;
    v->error = collect;
    EXPECT_EQ(xmlValidatePushElement(v, doc, nullptr, BAD_CAST "a"), 1);
    EXPECT_EQ(xmlValidatePushElement(v, doc, nullptr, BAD_CAST "b"), 1);
    EXPECT_EQ(xmlValidatePushCData(v, BAD_CAST "text", 4), 1);
    // With neither node nor name given, the pop closes whatever was opened last, here b.
    EXPECT_EQ(xmlValidatePopElement(v, doc, nullptr, nullptr), 1);
    // d has no declaration, so the push already returns 0. Its pop then returns 1, as closing it
    // adds no new fault, but d still counts as a child of a.
    EXPECT_EQ(xmlValidatePushElement(v, doc, nullptr, BAD_CAST "d"), 0);
    EXPECT_EQ(xmlValidatePopElement(v, doc, nullptr, nullptr), 1);
    EXPECT_EQ(xmlValidatePopElement(v, doc, nullptr, nullptr), 0);  // (b d) is not (b, c)
    // The verdict stays 0 after the last element has been closed.
    EXPECT_EQ(xmlValidateDocumentFinal(v, doc), 0);
    EXPECT_NE(got.text.find("No declaration for element d"), std::string::npos) << got.text;
    // The model is printed from its parsed form, so "(b, c)" in the DTD comes back as "(b , c)".
    EXPECT_NE(got.text.find("expecting (b , c), got (b d)"), std::string::npos) << got.text;
    xmlFreeValidCtxt(v);
    xmlFreeDoc(doc);
}

// While parsing, messages come in document order, each at the line of the
// markup it is about; those found before a fatal error are kept.
TEST(ValidatingParse, MessagesInDocumentOrderAtTheirLines) {
    struct {
        const char *doc;
        const char *expected;
    } cases[] = {
        {"<!DOCTYPE r [\n<!ELEMENT r (a)>\n<!ELEMENT a EMPTY>\n]>\n<r>\n<a/>\n<z/>\n</r>\n",
         "t.xml:7: No declaration for element z\n"
         "t.xml:8: Element r content does not follow the DTD, expecting (a), got (a z)\n"},
        {"<!DOCTYPE r [\n<!ELEMENT r (a*)>\n<!ELEMENT a EMPTY>\n<!ATTLIST a i ID #IMPLIED>\n]>\n"
         "<r>\n<a i='x'/>\n<a i='x'/>\n<b>\n</r>\n",
         "t.xml:8: ID x already defined\n"
         "t.xml:9: No declaration for element b\n"
         "t.xml:10: FATAL Opening and ending tag mismatch: b line 9 and r\n"},
    };
    for (const auto &c : cases) {
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        std::string got;
        // Validity messages and parser errors both arrive through this one handler, so a single
        // string shows their order relative to each other. A handler per kind would lose that.
        xmlSetStructuredErrorFunc(&got, [](void *data, xmlErrorPtr e) {
            auto *out = static_cast<std::string *>(data);
            *out += std::string(e->file ? e->file : "") + ":" + std::to_string(e->line) + ": ";
            if (e->level == XML_ERR_FATAL) *out += "FATAL ";
            *out += e->message ? e->message : "";
            *out += "\n";
        });
        // The result is not asserted, since the second document is not well-formed and may yield
        // no tree; xmlFreeDoc accepts null.
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt, c.doc, static_cast<int>(strlen(c.doc)), "t.xml",
                                          nullptr, XML_PARSE_DTDVALID);
        // The handler is global and holds a pointer to got, a local of this round, so it is
        // removed before got goes out of scope.
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(ctxt->valid, 0);
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
    }
}

INSTANTIATE_TEST_SUITE_P(Dtd, ValidateCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             // gtest allows letters, digits and underscores in a test name, so
                             // "sequence ok" becomes "sequence_ok".
                             std::string n = i.param.name;
                             // isalnum is undefined for negative values, which a plain char can
                             // hold, hence the cast to unsigned char below.
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(ValidGetValidElements, ListsWhatMayFollowTheLastChild) {
    const char *d =
        "<!DOCTYPE a [<!ELEMENT a (b, c*, d?)><!ELEMENT b EMPTY><!ELEMENT c EMPTY><!ELEMENT d "
        "EMPTY>]>"
        "<a><b/><c/></a>";
    xmlDocPtr doc = xmlReadMemory(d, static_cast<int>(strlen(d)), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    const xmlChar *names[16];
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // The first argument is the node before the gap and the second the one after it, here none.
    // After b and c the model (b, c*, d?) still permits another c or a d, but not a second b,
    // which makes 2.
    int nb = xmlValidGetValidElements(root->last, nullptr, names, 16);
    std::string all;
    // A negative result would skip the loop and fail the count check below. The space after a name
    // ends it, so the searches do not depend on the order of the names.
    for (int i = 0; i < nb; ++i) all += std::string(reinterpret_cast<const char *>(names[i])) + " ";
    EXPECT_EQ(nb, 2) << all;
    EXPECT_NE(all.find("c "), std::string::npos);
    EXPECT_NE(all.find("d "), std::string::npos);
    xmlFreeDoc(doc);
}

TEST(ValidateDtd, AgainstAGivenDtdInsteadOfTheDocumentsOwn) {
    // mkstemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/tessel-valid-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char *dtdText = "<!ELEMENT a (b)><!ELEMENT b EMPTY>";
    ASSERT_EQ(write(fd, dtdText, strlen(dtdText)), static_cast<ssize_t>(strlen(dtdText)));
    close(fd);
    xmlDtdPtr dtd = xmlParseDTD(nullptr, BAD_CAST path);
    // The DTD is in memory by now, so the file can go. Unlinking before the assertion removes it
    // even when the parse failed.
    unlink(path);
    ASSERT_NE(dtd, nullptr);

    // The verdicts follow from the given DTD, where a holds exactly one b. The first document
    // would be invalid by its own declaration of a as EMPTY, so a result of 1 shows which DTD was
    // used.
    struct {
        const char *doc;
        int valid;
    } docs[] = {
        {"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><b/></a>", 1},  // the document's own DTD is ignored
        {"<a><c/></a>", 0},
        {"<b/>", 1},  // no document type name to match the root against
    };
    // The same DTD serves all three documents. It stays owned by the test and is freed once after
    // the loop, not with a document.
    for (const auto &d : docs) {
        xmlDocPtr doc = xmlReadMemory(d.doc, static_cast<int>(strlen(d.doc)), "t.xml", nullptr, 0);
        ASSERT_NE(doc, nullptr) << d.doc;
        xmlValidCtxtPtr v = xmlNewValidCtxt();
        Collected got;
        v->userData = &got;
        v->error = collect;
        EXPECT_EQ(xmlValidateDtd(v, doc, dtd), d.valid) << d.doc << ": " << got.text;
        xmlFreeValidCtxt(v);
        xmlFreeDoc(doc);
    }
    xmlFreeDtd(dtd);
}

// Validity and well-formedness are separate flags: the second document has one b too many, which
// sets valid to 0 while wellFormed stays 1.
TEST(ValidatingParse, SetsTheContextsValidFlag) {
    struct {
        const char *doc;
        int valid;
    } docs[] = {
        {"<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a><b/></a>", 1},
        {"<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a><b/><b/></a>", 0},
        {"<a/>", 0},  // no DTD to validate against
    };
    for (const auto &d : docs) {
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        Collected got;
        ctxt->vctxt.userData = &got;
        ctxt->vctxt.error = collect;
        ctxt->vctxt.warning = collect;
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt, d.doc, static_cast<int>(strlen(d.doc)), "t.xml",
                                          nullptr, XML_PARSE_DTDVALID);
        ASSERT_NE(doc, nullptr) << d.doc;
        EXPECT_EQ(ctxt->valid, d.valid) << d.doc << ": " << got.text;
        EXPECT_EQ(ctxt->wellFormed, 1);
        // An invalid result has to come with some message, also for the document that has no DTD.
        if (!d.valid) {
            EXPECT_NE(got.text, "");
        }
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
    }
}

// One attribute is checked on its own: its declaration, its value (the one
// given, else its own) against its type, enumeration and #FIXED value, and
// the ID, ENTITY and NOTATION rules; only its own fault is reported, once.
TEST(ValidateOneAttribute, ChecksThatAttributeAlone) {
    // The first e carries both good and bad values, and the second repeats id 'x' and refers to an
    // ID that does not exist. There is no white space between the elements, so the children of r
    // are exactly the two e nodes.
    const char *d =
        "<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY><!NOTATION n SYSTEM 'n'>"
        "<!ENTITY u SYSTEM 'u' NDATA n><!ENTITY t 'text'>"
        "<!ATTLIST e id ID #IMPLIED ref IDREF #IMPLIED kind (a|b) #IMPLIED fix CDATA #FIXED 'f'"
        " ent ENTITY #IMPLIED note NOTATION (n) #IMPLIED tok NMTOKEN #IMPLIED>]>"
        "<r><e id='x' kind='c' fix='g' ent='t' note='n' tok='a b' und='1'/>"
        "<e id='x' ref='nowhere' note='m'/></r>";
    // This type and the table below hide the file-level ones of the same name inside this test.
    struct Case {
        int elem;  // which e, from 0
        const char *attr;
        const char *value;  // null: the attribute's own
        int valid;
        const char *message;  // the one message, or null for none
    };
    // A given value takes the place of the attribute's own: kind is 'c' in the document and fails,
    // but passes when checked with "a". The same id 'x' is right on the first e and a duplicate on
    // the second.
    const Case kCases[] = {
        {0, "id", nullptr, 1, nullptr},
        {0, "kind", nullptr, 0,
         "Value \"c\" for attribute kind of e is not among the enumerated set"},
        {0, "kind", ("a"), 1, nullptr},
        {0, "fix", nullptr, 0, "Value for attribute fix of e is different from default \"f\""},
        {0, "fix", ("f"), 1, nullptr},
        {0, "ent", nullptr, 0, "ENTITY attribute ent reference an entity \"t\" of wrong type"},
        {0, "ent", ("u"), 1, nullptr},
        {0, "ent", ("v"), 0, "ENTITY attribute ent reference an unknown entity \"v\""},
        {0, "note", nullptr, 1, nullptr},
        {1, "note", nullptr, 0,
         "Value \"m\" for attribute note of e is not among the enumerated notations"},
        {0, "tok", nullptr, 0, "Syntax of value for attribute tok of e is not valid"},
        {0, "und", nullptr, 0, "No declaration for attribute und of element e"},
        {1, "id", nullptr, 0, "ID x already defined"},
        {1, "ref", nullptr, 1, nullptr},  // references are resolved for the whole document
    };
    xmlDocPtr doc = xmlReadMemory(d, static_cast<int>(strlen(d)), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr es[2];
    // Relies on the first child of r being an element; a line break in the document text would put
    // a text node here.
    es[0] = xmlDocGetRootElement(doc)->children;
    es[1] = es[0]->next;
    for (const Case &c : kCases) {
        xmlNodePtr e = es[c.elem];
        // The attributes named in the table are written out on their element, so a node is found
        // for each entry.
        xmlAttrPtr a = xmlHasProp(e, BAD_CAST c.attr);
        ASSERT_NE(a, nullptr) << c.attr;
        // A fresh context for each entry keeps messages and verdicts from carrying over to the
        // next.
        xmlValidCtxtPtr v = xmlNewValidCtxt();
        Collected got;
        v->userData = &got;
        v->error = collect;
        v->warning = collect;
        const std::string label = std::string(c.attr) + "=" + (c.value ? c.value : "");
        EXPECT_EQ(xmlValidateOneAttribute(v, doc, e, a, reinterpret_cast<const xmlChar *>(c.value)),
                  c.valid)
            << label << ": " << got.text;
        // The default text form has the word "validity" once in a message, so counting it counts
        // messages. This catches a second fault that the search for the expected text would miss.
        EXPECT_EQ(count(got.text, "validity"), c.message ? 1u : 0u) << label << ": " << got.text;
        if (c.message) {
            EXPECT_NE(got.text.find(c.message), std::string::npos) << label << ": " << got.text;
        }
        xmlFreeValidCtxt(v);
    }
    // The whole element still reports each of its attributes' faults once.
    xmlValidCtxtPtr v = xmlNewValidCtxt();
    Collected got;
    v->userData = &got;
    v->error = collect;
    EXPECT_EQ(xmlValidateOneElement(v, doc, es[0]), 0);
    // Picks the entries that describe the first e as it stands in the document. A fault produced
    // by a given value cannot show up when the whole element is checked.
    for (const Case &c : kCases)
        if (c.elem == 0 && c.message && !c.value) {
            EXPECT_EQ(count(got.text, c.message), 1u) << c.message << "\n" << got.text;
        }
    // The five are kind, fix, ent, tok and und; its id and note are right.
    EXPECT_EQ(count(got.text, "validity"), 5u) << got.text;
    xmlFreeValidCtxt(v);
    // A null attribute, and on the next line a null document, must give 0 even when there is no
    // context to report through.
    EXPECT_EQ(xmlValidateOneAttribute(nullptr, doc, es[0], nullptr, nullptr), 0);
    EXPECT_EQ(xmlValidateOneAttribute(nullptr, nullptr, es[0], es[0]->properties, nullptr), 0);
    xmlFreeDoc(doc);
}

struct Records {
    std::vector<xmlError> seen;
};
// Copies the record, since the library may reuse its own for the next error. A struct copy shares
// the string pointers, so the test later reads just the code and the context from these copies.
void keep(void *data, xmlErrorPtr err) {
    static_cast<Records *>(data)->seen.push_back(*err);
}

// Every validity message is a record of core's: the last error, and given to
// the structured handler when the context has no function of its own; a
// context's function gets the default text form.
TEST(ValidityMessages, AreRecordsOfTheErrorReporting) {
    const char *d = "<!DOCTYPE a [<!ELEMENT a ANY>]>\n<a><b/></a>";
    xmlDocPtr doc = xmlReadMemory(d, static_cast<int>(strlen(d)), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    // function must not be set without context, because the functions are stored in the context
    // and v is null without one.
    struct Case {
        const char *name;
        bool context;
        bool function;
    };
    const Case kCases[] = {
        {"no context", false, false},
        {"context without functions", true, false},
        {"context with functions", true, true},
    };
    for (const Case &c : kCases) {
        Records records;
        xmlSetStructuredErrorFunc(&records, keep);
        // Clears the error left by the round before, so that the last error read below must come
        // from this validation.
        xmlResetLastError();
        xmlValidCtxtPtr v = c.context ? xmlNewValidCtxt() : nullptr;
        Collected got;
        if (c.function) {
            v->userData = &got;
            v->error = collect;
        }
        EXPECT_EQ(xmlValidateDocument(v, doc), 0) << c.name;
        // Removed before the assertions, as a failed ASSERT leaves the test and would otherwise
        // keep a global pointer to the dead records. The last error is stored apart from the
        // handler and can still be read.
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        const xmlError *last = xmlGetLastError();
        ASSERT_NE(last, nullptr) << c.name;
        EXPECT_EQ(last->domain, XML_FROM_VALID) << c.name;
        EXPECT_EQ(last->code, XML_DTD_UNKNOWN_ELEM) << c.name;
        EXPECT_EQ(last->line, 2) << c.name;
        EXPECT_STREQ(last->file, "t.xml") << c.name;
        EXPECT_STREQ(last->message, "No declaration for element b") << c.name;
        // A function in the context takes the message instead of the structured handler, not in
        // addition to it. The last error checked above is set either way.
        if (c.function) {
            EXPECT_TRUE(records.seen.empty()) << c.name;
            EXPECT_EQ(got.text,
                      "t.xml:2: element b: validity error : No declaration for element b\n");
        } else {
            ASSERT_EQ(records.seen.size(), 1u) << c.name;
            EXPECT_EQ(records.seen[0].code, XML_DTD_UNKNOWN_ELEM) << c.name;
            // The record names the context that was passed in, which is null in the "no context"
            // round.
            EXPECT_EQ(records.seen[0].ctxt, v) << c.name;
        }
        xmlFreeValidCtxt(v);
    }
    xmlFreeDoc(doc);
}

// Adds nothing to what the library's function does. What matters is that its address differs from
// xmlSAX2StartElementNs, which makes it a handler of the caller's own.
void buildElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
                  int nbNs, const xmlChar **ns, int nbAttrs, int nbDefaulted,
                  const xmlChar **attrs) {
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNs, ns, nbAttrs, nbDefaulted, attrs);
}
void buildText(void *ctx, const xmlChar *ch, int len) {
    xmlSAX2Characters(ctx, ch, len);
}

// Handlers of the caller's own that still build the tree: the tree is
// validated once the parse is over, and a parse that asked for no warnings
// gets none there either.
TEST(ValidatingParse, TreeOfOwnHandlersHonoursNoWarnings) {
    // Both branches of the model begin with b, so on reading b a validator cannot tell which one
    // it is in. That earns a "not deterministic" warning, yet the content b, c still matches the
    // first branch and the document is valid.
    const char *d =
        "<!DOCTYPE a [<!ELEMENT a ((b, c) | (b, d))><!ELEMENT b EMPTY>"
        "<!ELEMENT c EMPTY><!ELEMENT d EMPTY>]><a><b/><c/></a>";
    // The braces turn the enumerator into an int, since the elements of a braced list in a
    // range-based for must share one type.
    for (int options : {0, int{XML_PARSE_NOWARNING}}) {
        options |= XML_PARSE_DTDVALID;
        Collected generic;
        // Also catches what does not go through the validity context's own functions; the count
        // below adds both texts, so the warning is found by either way.
        xmlSetGenericErrorFunc(&generic, collect);
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        // The handlers have to be replaced before the read starts. Clearing startElement leaves
        // the namespace-aware handler as the one that receives elements.
        ctxt->sax->startElementNs = buildElement;
        ctxt->sax->characters = buildText;
        ctxt->sax->startElement = nullptr;
        Collected got;
        ctxt->vctxt.userData = &got;
        ctxt->vctxt.error = collect;
        ctxt->vctxt.warning = collect;
        xmlDocPtr doc =
            xmlCtxtReadMemory(ctxt, d, static_cast<int>(strlen(d)), "t.xml", nullptr, options);
        // Reset ahead of the assertion, so that an early return leaves no global pointer to this
        // round's generic.
        xmlSetGenericErrorFunc(nullptr, nullptr);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(ctxt->valid, 1) << got.text << generic.text;
        const size_t warned = count(generic.text + got.text, "not deterministic");
        // Without the option exactly one warning is expected: none would mean the tree was not
        // checked, and two that it was checked twice.
        EXPECT_EQ(warned, options & XML_PARSE_NOWARNING ? 0u : 1u) << generic.text << got.text;
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
    }
}

}  // namespace
