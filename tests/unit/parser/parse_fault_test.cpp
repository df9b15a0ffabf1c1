// Allocation failures while parsing: every refusal fails cleanly, without leaks.
#include <gtest/gtest.h>

#include <cstring>

#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include "fault.h"

namespace {

struct Doc {
    const char *name;
    const char *text;
    int options;
};

const Doc kDocs[] = {
    {"plain", "<a x='1'><b>text</b><!--c--><?p d?></a>", 0},
    {"namespaces", "<p:a xmlns:p='urn:p' xmlns='urn:d'><b p:y='2'/></p:a>", 0},
    {"dtd",
     "<!DOCTYPE a [<!ELEMENT a (b)*><!ATTLIST a x CDATA 'd'><!ENTITY e 'v&#38;#38;'>]><a>&e;</a>",
     XML_PARSE_DTDATTR},
    {"entities substituted", "<!DOCTYPE a [<!ENTITY e '<b>x</b>'>]><a>&e;&e;</a>", XML_PARSE_NOENT},
    {"entities kept", "<!DOCTYPE a [<!ENTITY e '<b>x</b>'>]><a>&e;&e;</a>", 0},
    {"not well formed", "<a><b></a>", 0},
};

TEST(ParseFaults, ReadMemoryFailsCleanly) {
    for (const Doc &d : kDocs) {
        tessel::test::sweepAllocationFaults(d.name, [&d] {
            xmlDocPtr doc = xmlReadMemory(d.text, static_cast<int>(std::strlen(d.text)), "t.xml",
                                          nullptr, d.options);
            bool ok = doc != nullptr;
            xmlFreeDoc(doc);
            return ok || std::strcmp(d.name, "not well formed") == 0;
        });
    }
}

TEST(ParseFaults, PushFailsCleanly) {
    const char *text = "<a x='1'><b>text &amp; more</b></a>";
    tessel::test::sweepAllocationFaults("push", [text] {
        xmlParserCtxtPtr c = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "p.xml");
        if (c == nullptr) return false;
        size_t n = std::strlen(text);
        for (size_t i = 0; i < n; i += 5)
            xmlParseChunk(c, text + i, static_cast<int>(n - i < 5 ? n - i : 5), 0);
        xmlParseChunk(c, nullptr, 0, 1);
        bool ok = c->wellFormed && c->myDoc != nullptr;
        xmlFreeDoc(c->myDoc);
        c->myDoc = nullptr;
        xmlFreeParserCtxt(c);
        return ok;
    });
}

// Inputs pushed by hand: a push that fails frees the input it was given,
// as its contract says, so nothing is left behind for the caller to free.
TEST(ParseFaults, InputPushFreesWhatItCannotPush) {
    tessel::test::sweepAllocationFaults("inputPush", [] {
        xmlParserCtxtPtr c = xmlNewParserCtxt();
        if (c == nullptr) return false;
        bool ok = true;
        for (int i = 0; i < 12 && ok; ++i) {
            xmlParserInputPtr in = xmlNewStringInputStream(c, BAD_CAST "<a/>");
            ok = in != nullptr && inputPush(c, in) > 0;
        }
        xmlFreeParserCtxt(c);
        return ok;
    });
}

}  // namespace

namespace {

// A document that comes back under allocation failures is the whole
// document: an xml: attribute keeps its namespace even when the tree had to
// allocate it.
TEST(ParseFaults, ADocumentThatComesBackIsComplete) {
    const char *text = "<a xmlns='urn:d'><g xml:base='http://base/' xml:lang='en'><u/></g></a>";
    tessel::test::sweepAllocationFaults("xml attributes", [text] {
        xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), "t.xml", nullptr,
                                      XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
        if (doc == nullptr) return false;
        xmlNodePtr g = xmlDocGetRootElement(doc)->children;
        bool ok = g != nullptr &&
                  xmlHasNsProp(g, BAD_CAST "base", XML_XML_NAMESPACE) != nullptr &&
                  xmlHasNsProp(g, BAD_CAST "lang", XML_XML_NAMESPACE) != nullptr;
        EXPECT_TRUE(ok) << "a document came back without its xml: attributes";
        xmlFreeDoc(doc);
        return ok;
    });
}

// A namespace name that could not be checked for want of memory is not
// reported as an invalid URI: the parse stops as out of memory instead.
TEST(ParseFaults, NamespaceNamesAreNotBlamedForRefusals) {
    const char *text = "<p:a xmlns:p='urn:p' xmlns='http://d/'><b p:y='2'/></p:a>";
    int blamed = 0;
    xmlSetStructuredErrorFunc(&blamed, [](void *data, xmlErrorPtr err) {
        if (err->code == XML_WAR_NS_URI) ++*static_cast<int *>(data);
    });
    tessel::test::sweepAllocationFaults("namespace names", [text] {
        xmlDocPtr doc =
            xmlReadMemory(text, static_cast<int>(std::strlen(text)), "t.xml", nullptr, 0);
        bool ok = doc != nullptr;
        xmlFreeDoc(doc);
        return ok;
    });
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    EXPECT_EQ(blamed, 0);
}

}  // namespace
