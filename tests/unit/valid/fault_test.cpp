// Allocation failures in a validating parse: a declaration that cannot be stored is out of memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include <tessel/parser.h>
#include <tessel/tree.h>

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

}  // namespace
