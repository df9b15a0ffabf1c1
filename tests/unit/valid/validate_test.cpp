// DTD validation after parsing: content models, attribute types, IDs, roots.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/valid.h>
#include <tessel/xmlmemory.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>

namespace {

struct Collected {
    std::string text;
};

void collect(void *ctx, const char *msg, ...) {
    char buf[8192];
    va_list ap;
    va_start(ap, msg);
    vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    static_cast<Collected *>(ctx)->text += buf;
}

struct Case {
    const char *name;
    const char *doc;
    int valid;
    const char *message;  // a part of the first message, or null
};

const Case kCases[] = {
    {"sequence ok",
     "<!DOCTYPE c [<!ELEMENT c (t, p+)><!ELEMENT t (#PCDATA)><!ELEMENT p EMPTY>]><c><t>x</t><p/><p/></c>",
     1, nullptr},
    {"sequence order",
     "<!DOCTYPE chapter [<!ELEMENT chapter (title , para+)><!ELEMENT title (#PCDATA)><!ELEMENT para (#PCDATA)>]>"
     "<chapter><para/><title/></chapter>",
     0, "Element chapter content does not follow the DTD, expecting (title , para+), got (para title)"},
    {"choice star", "<!DOCTYPE a [<!ELEMENT a (b|c)*><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><a><c/><b/><c/></a>",
     1, nullptr},
    {"optional missing", "<!DOCTYPE a [<!ELEMENT a (b?, c)><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><a><c/></a>", 1,
     nullptr},
    {"required missing child", "<!DOCTYPE a [<!ELEMENT a (b, c)><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><a><b/></a>",
     0, "content does not follow"},
    {"whitespace in element content",
     "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a>\n  <b/>\n</a>", 1, nullptr},
    {"text in element content", "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a>x<b/></a>", 0,
     "got (#PCDATA b)"},
    {"empty with content", "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><!--c--></a>", 0, "declared EMPTY"},
    {"mixed ok", "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)*><!ELEMENT b EMPTY>]><a>x<b/>y</a>", 1, nullptr},
    {"mixed wrong child",
     "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)*><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><a><c/></a>", 0,
     "Element c is not declared in a list of possible children"},
    {"undeclared element", "<!DOCTYPE a [<!ELEMENT a ANY>]><a><z/></a>", 0, "No declaration for element z"},
    {"root mismatch", "<!DOCTYPE a [<!ELEMENT a ANY><!ELEMENT b ANY>]><b/>", 0, "root and DTD name do not match"},
    {"required attribute", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x CDATA #REQUIRED>]><a/>", 0,
     "Element a does not carry attribute x"},
    {"undeclared attribute", "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a y='1'/>", 0,
     "No declaration for attribute y of element a"},
    {"enumeration", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x (p|q) #IMPLIED>]><a x='r'/>", 0,
     "not among the enumerated set"},
    {"fixed", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x CDATA #FIXED 'v'>]><a x='w'/>", 0,
     "different from default"},
    {"duplicate id",
     "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b id ID #IMPLIED>]><a><b id='x'/><b id='x'/></a>",
     0, "ID x already defined"},
    {"idref resolved",
     "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b id ID #IMPLIED r IDREFS #IMPLIED>]>"
     "<a><b id='x' r='y x'/><b id='y'/></a>",
     1, nullptr},
    {"idref dangling",
     "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b id ID #IMPLIED r IDREF #IMPLIED>]>"
     "<a><b r='nowhere'/></a>",
     0, "references an unknown ID \"nowhere\""},
    {"nmtoken syntax", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x NMTOKEN #IMPLIED>]><a x='a b'/>", 0,
     "Syntax of value for attribute x of a is not valid"},
    {"two ids per element",
     "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x ID #IMPLIED y ID #IMPLIED>]><a/>", 0,
     "too many ID attributes"},
    {"unparsed entity attribute",
     "<!DOCTYPE a [<!ELEMENT a EMPTY><!NOTATION n SYSTEM 'x'><!ENTITY e SYSTEM 'f' NDATA n>"
     "<!ATTLIST a x ENTITY #IMPLIED>]><a x='e'/>",
     1, nullptr},
    {"namespace declaration must be declared", "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a xmlns='urn:x'/>", 0,
     "No declaration for attribute xmlns of element a"},
};

class ValidateCase : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateCase, Postvalidation) {
    const Case &c = GetParam();
    xmlDocPtr doc = xmlReadMemory(c.doc, static_cast<int>(strlen(c.doc)), "test.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr) << c.name;
    xmlValidCtxtPtr v = xmlNewValidCtxt();
    ASSERT_NE(v, nullptr);
    Collected got;
    v->userData = &got;
    v->error = collect;
    v->warning = collect;
    EXPECT_EQ(xmlValidateDocument(v, doc), c.valid) << c.name << ": " << got.text;
    if (c.message) {
        EXPECT_NE(got.text.find(c.message), std::string::npos) << c.name << ": " << got.text;
    }
    if (c.valid) {
        EXPECT_EQ(got.text, "") << c.name;
    }
    xmlFreeValidCtxt(v);
    xmlFreeDoc(doc);
}

INSTANTIATE_TEST_SUITE_P(Dtd, ValidateCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(ValidGetValidElements, ListsWhatMayFollowTheLastChild) {
    const char *d =
        "<!DOCTYPE a [<!ELEMENT a (b, c*, d?)><!ELEMENT b EMPTY><!ELEMENT c EMPTY><!ELEMENT d EMPTY>]>"
        "<a><b/><c/></a>";
    xmlDocPtr doc = xmlReadMemory(d, static_cast<int>(strlen(d)), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    const xmlChar *names[16];
    xmlNodePtr root = xmlDocGetRootElement(doc);
    int nb = xmlValidGetValidElements(root->last, nullptr, names, 16);
    std::string all;
    for (int i = 0; i < nb; ++i) all += std::string(reinterpret_cast<const char *>(names[i])) + " ";
    EXPECT_EQ(nb, 2) << all;
    EXPECT_NE(all.find("c "), std::string::npos);
    EXPECT_NE(all.find("d "), std::string::npos);
    xmlFreeDoc(doc);
}

TEST(ValidateDtd, AgainstAGivenDtdInsteadOfTheDocumentsOwn) {
    char path[] = "/tmp/tessel-valid-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char *dtdText = "<!ELEMENT a (b)><!ELEMENT b EMPTY>";
    ASSERT_EQ(write(fd, dtdText, strlen(dtdText)), static_cast<ssize_t>(strlen(dtdText)));
    close(fd);
    xmlDtdPtr dtd = xmlParseDTD(nullptr, BAD_CAST path);
    unlink(path);
    ASSERT_NE(dtd, nullptr);

    struct {
        const char *doc;
        int valid;
    } docs[] = {
        {"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><b/></a>", 1},  // the document's own DTD is ignored
        {"<a><c/></a>", 0},
        {"<b/>", 1},  // no document type name to match the root against
    };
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
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt, d.doc, static_cast<int>(strlen(d.doc)), "t.xml", nullptr,
                                          XML_PARSE_DTDVALID);
        ASSERT_NE(doc, nullptr) << d.doc;
        EXPECT_EQ(ctxt->valid, d.valid) << d.doc << ": " << got.text;
        EXPECT_EQ(ctxt->wellFormed, 1);
        if (!d.valid) {
            EXPECT_NE(got.text, "");
        }
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
    }
}

}  // namespace
