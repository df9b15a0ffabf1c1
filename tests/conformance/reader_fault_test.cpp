// Allocation failures while reading and walking a sample of W3C suite documents: clean failure, no leak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlreader.h>

#include "fault.h"
#include "fixtures.h"
#include "reader_support.h"
#include "xmlts.h"

namespace {

using xmlts::Case;

TEST(ReaderConformance, AllocationFailuresAreClean) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    std::vector<const Case *> valid = xmlts::validFifthEditionCases(cases);
    ASSERT_FALSE(valid.empty());
    const size_t sample = 12;
    const int optionSets[] = {0, XML_PARSE_NOENT, XML_PARSE_DTDVALID | XML_PARSE_DTDLOAD};
    xmlts::DiagnosticCollector quiet;
    for (size_t i = 0; i < sample; i++) {
        const Case &c = *valid[i * valid.size() / sample];
        std::string path = c.file.string();
        int options =
            xmlts::optionsFor(c) | optionSets[i % 3] | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
        auto read = [path, options] {
            xmlTextReaderPtr r = xmlReaderForFile(path.c_str(), nullptr, options);
            if (r == nullptr) return false;
            std::string trace;
            int ret = readertest::traceAll(r, trace);
            xmlFreeTextReader(r);
            return ret == 0;
        };
        // A clean run first, so tables set up once per process are not
        // counted as a leak of the first run that gets that far.
        ASSERT_TRUE(read()) << c.id;
        tessel::test::sweepAllocationFaults("read " + c.id, read);

        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, options);
        ASSERT_NE(doc, nullptr) << c.id;
        tessel::test::sweepAllocationFaults("walk " + c.id, [doc] {
            xmlTextReaderPtr w = xmlReaderWalker(doc);
            if (w == nullptr) return false;
            std::string trace;
            int ret = readertest::traceAll(w, trace);
            xmlFreeTextReader(w);
            return ret == 0;
        });
        xmlFreeDoc(doc);
    }
}

}  // namespace
