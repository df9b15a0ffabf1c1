// Allocation failures in a validating parse: a declaration that cannot be stored is out of memory.
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
