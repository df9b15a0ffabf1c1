// Allocation failures while parsing a sample of W3C suite documents: clean failure, no leak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/tree.h>

#include "fault.h"
#include "fixtures.h"
#include "xmlts.h"

namespace {

using xmlts::Case;

TEST(XmlConformance, AllocationFailuresAreClean) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    std::vector<const Case *> valid = xmlts::validFifthEditionCases(cases);
    ASSERT_FALSE(valid.empty());
    // An even spread over the index reaches every contributor's documents.
    const size_t sample = 20;
    const int optionSets[] = {0, XML_PARSE_NOENT | XML_PARSE_DTDATTR, XML_PARSE_SAX1,
                              XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS};
    xmlts::DiagnosticCollector quiet;
    for (size_t i = 0; i < sample; i++) {
        const Case &c = *valid[i * valid.size() / sample];
        std::string path = c.file.string();
        int options =
            xmlts::optionsFor(c) | optionSets[i % 4] | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
        auto parse = [path, options] {
            xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, options);
            bool ok = doc != nullptr;
            xmlFreeDoc(doc);
            return ok;
        };
        // One clean run first: tables the library sets up once per process
        // would otherwise count as a leak of whichever run first gets that far.
        ASSERT_TRUE(parse()) << c.id;
        tessel::test::sweepAllocationFaults(c.id, parse);
    }
}

}  // namespace
