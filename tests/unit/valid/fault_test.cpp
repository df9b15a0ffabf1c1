// Allocation failures in a validating parse: a declaration that cannot be stored is out of memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include <tessel/dict.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/valid.h>

#include "fault.h"

namespace {

// Each declaration kind once, with a prefixed attribute, a redefinition and a
// later attribute list that the first one binds over.
const char *const kDocs[] = {
    "<!DOCTYPE a [<!ELEMENT a (b)*><!ELEMENT b EMPTY><!ATTLIST a p:x CDATA #IMPLIED id ID "
    "#IMPLIED><!ATTLIST b q CDATA 'd'><!NOTATION n SYSTEM 'n'>]><a id='i'><b/></a>",
    "<!DOCTYPE a [<!ELEMENT a ANY><!ELEMENT a EMPTY><!ATTLIST a x CDATA 'd'>"
    "<!ATTLIST a x CDATA 'e'><!NOTATION n SYSTEM 'n'><!NOTATION n PUBLIC 'p'>]><a/>",
};

TEST(ValidFaults, DeclarationsThatCannotBeStoredStopTheParse) {
    for (const char *text : kDocs) {
        tessel::test::sweepAllocationFaults(text, [text] {
            xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), "t.xml",
                                          nullptr, XML_PARSE_DTDVALID | XML_PARSE_NOWARNING);
            bool ok = doc != nullptr;
            xmlFreeDoc(doc);
            return ok;
        });
    }
}

// An external subset and an external entity beside the document, both named
// relative to it: a refusal while finding them is out of memory, not a
// missing file or an undeclared element.
TEST(ValidFaults, ExternalSubsetAndEntitiesAcrossFiles) {
    const std::string dir = ::testing::TempDir();
    const std::pair<const char *, const char *> files[] = {
        {"valid_fault_doc.xml",
         "<!DOCTYPE a SYSTEM 'valid_fault.dtd' [<!ENTITY e SYSTEM 'valid_fault_ent.xml'>]>"
         "<a>&e;</a>"},
        {"valid_fault.dtd", "<!ELEMENT a (b)*><!ELEMENT b (#PCDATA)><!ATTLIST b k CDATA 'v'>"},
        {"valid_fault_ent.xml", "<b>t</b>"},
    };
    for (const auto &[name, text] : files) {
        std::ofstream out(dir + name, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good()) << name;
    }
    const std::string doc = dir + "valid_fault_doc.xml";
    auto read = [&doc] {
        xmlDocPtr d = xmlReadFile(doc.c_str(), nullptr,
                                  XML_PARSE_DTDVALID | XML_PARSE_NOENT | XML_PARSE_NOWARNING);
        bool ok = d != nullptr;
        xmlFreeDoc(d);
        return ok;
    };
    ASSERT_TRUE(read());
    tessel::test::sweepAllocationFaults("external subset and entities", read);
}

void quiet(void *, xmlErrorPtr) {}

// A document with faults of several kinds, so a faulted run has messages to
// get wrong: an undeclared element, a bad enumerated value, a duplicate ID,
// a dangling IDREF and content that does not follow its model.
const char kInvalid[] =
    "<!DOCTYPE a [<!ELEMENT a (b, c)*><!ELEMENT b EMPTY><!ELEMENT c (#PCDATA)>"
    "<!ATTLIST b id ID #IMPLIED r IDREF #IMPLIED k (x|y) 'x'>]>"
    "<a><b id='i' k='z'/><b id='i' r='j'/><c>t</c><d/></a>";

// Checks of a finished tree, the tree parsed afresh by each run: a refusal
// is reported as out of memory, and every other message is one the clean
// run gives too.
TEST(ValidFaults, ChecksOfATreeReportOutOfMemory) {
    using Check = int (*)(xmlValidCtxtPtr, xmlDocPtr);
    struct Case {
        const char *name;
        Check check;
    };
    const Case kChecks[] = {
        {"document", [](xmlValidCtxtPtr v, xmlDocPtr d) { return xmlValidateDocument(v, d); }},
        {"one element",
         [](xmlValidCtxtPtr v, xmlDocPtr d) {
             return xmlValidateOneElement(v, d, xmlDocGetRootElement(d)->children);
         }},
        {"one attribute",
         [](xmlValidCtxtPtr v, xmlDocPtr d) {
             xmlNodePtr b = xmlDocGetRootElement(d)->children;
             return xmlValidateOneAttribute(v, d, b, xmlHasProp(b, BAD_CAST "k"), nullptr);
         }},
        {"element by element",
         [](xmlValidCtxtPtr v, xmlDocPtr d) {
             xmlNodePtr root = xmlDocGetRootElement(d);
             int ok = xmlValidatePushElement(v, d, root, BAD_CAST "a");
             for (xmlNodePtr c = root->children; c; c = c->next) {
                 ok &= xmlValidatePushElement(v, d, c, xmlDictLookup(d->dict, c->name, -1));
                 ok &= xmlValidatePopElement(v, d, c, nullptr);
             }
             ok &= xmlValidatePopElement(v, d, root, nullptr);
             return ok & xmlValidateDocumentFinal(v, d);
         }},
    };
    xmlSetStructuredErrorFunc(nullptr, quiet);
    for (const Case &c : kChecks) {
        tessel::test::sweepAllocationFaults(c.name, [&c] {
            xmlDocPtr d = xmlReadMemory(kInvalid, sizeof kInvalid - 1, "t.xml", nullptr, 0);
            if (d == nullptr) return false;
            xmlValidCtxtPtr v = xmlNewValidCtxt();
            // The document is invalid: the clean run reports that and says 0.
            bool ok = v != nullptr && c.check(v, d) == 0 && v->valid == 0;
            xmlFreeValidCtxt(v);
            xmlFreeDoc(d);
            return ok;
        });
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

// Validation that loads the external subset the document names: a refusal
// while finding or reading it is out of memory, not a subset that is missing
// (which would make every element undeclared), and the DTD loader frees
// its input when it runs out of memory setting it up.
TEST(ValidFaults, ExternalSubsetLoadedForValidation) {
    const std::string dir = ::testing::TempDir();
    const std::pair<const char *, const char *> files[] = {
        {"valid_load_doc.xml", "<!DOCTYPE a SYSTEM 'valid_load.dtd'><a><b/></a>"},
        {"valid_load.dtd", "<!ELEMENT a (b)*><!ELEMENT b EMPTY>"},
    };
    for (const auto &[name, text] : files) {
        std::ofstream out(dir + name, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good()) << name;
    }
    const std::string doc = dir + "valid_load_doc.xml";
    xmlSetStructuredErrorFunc(nullptr, quiet);
    tessel::test::sweepAllocationFaults("external subset for validation", [&doc] {
        xmlDocPtr d = xmlReadFile(doc.c_str(), nullptr, 0);
        if (d == nullptr) return false;
        bool ok = xmlValidateDocument(nullptr, d) == 1;
        xmlFreeDoc(d);
        return ok;
    });
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
