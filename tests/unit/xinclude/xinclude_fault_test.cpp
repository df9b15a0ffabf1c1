// XInclude processing with its 1st, 2nd, ... allocation refused: every run
// fails cleanly or gives the right tree, and nothing leaks.
#include <gtest/gtest.h>

#include <string>

#include "fault.h"
#include "xinclude_fixture.h"

namespace {

using xitest::kXi;

struct FaultCase {
    const char *name;
    xitest::Files files;
    int flags;
};

std::string root(const std::string &body) {
    return std::string("<r ") + kXi + ">" + body + "</r>";
}

// clang-format off
const FaultCase kCases[] = {
    {"xml_with_fixups", {{"m.xml", root("<xi:include href='a.xml'/>")},
                         {"a.xml", "<!DOCTYPE a [<!ENTITY e 'x'>]><a xml:lang='fr'>&e;</a>"}}, 0},
    {"text", {{"m.xml", root("<xi:include href='t.txt' parse='text' encoding='ISO-8859-1'/>")},
              {"t.txt", "caf\xe9"}}, XML_PARSE_NOXINCNODE},
    {"fallback_and_nested", {{"m.xml", root("<xi:include href='none.xml'><xi:fallback>"
                                            "<xi:include href='a.xml'/></xi:fallback></xi:include>")},
                             {"a.xml", std::string("<a ") + kXi + "><xi:include href='b.xml'/></a>"},
                             {"b.xml", "<b/>"}}, 0},
    {"pointers", {{"m.xml", root("<p id='l'/><xi:include xpointer='element(/1/1)'/>"
                                 "<xi:include href='a.xml' xpointer='x'/>")},
                  {"a.xml", "<!DOCTYPE a [<!ATTLIST b id ID #IMPLIED>]><a xmlns:q='urn:q'><b id='x'/></a>"}},
     0},
};
// clang-format on

TEST(XIncludeFaults, EveryRefusedAllocationFailsCleanly) {
    xitest::Messages quiet;
    for (const FaultCase &c : kCases) {
        xitest::Scratch dir(c.files);
        std::string path = dir.path(c.files[0].first);
        std::string expected;
        {
            xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
            ASSERT_NE(doc, nullptr);
            ASSERT_GE(xmlXIncludeProcessFlags(doc, c.flags), 1) << c.name << quiet.text;
            expected = xitest::serialized(doc);
            xmlFreeDoc(doc);
        }
        tessel::test::sweepAllocationFaults(c.name, [&] {
            xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
            if (doc == nullptr) return false;
            if (doc->URL == nullptr) {
                // The parser lost the name: relative references mean
                // something else then.
                xmlFreeDoc(doc);
                return false;
            }
            int n = xmlXIncludeProcessFlags(doc, c.flags);
            bool ok = n >= 1;
            if (ok) {
                std::string got = xitest::serialized(doc);
                // The serialiser may itself run out of memory; a whole
                // answer must be the right one.
                if (!got.empty()) {
                    EXPECT_EQ(got, expected) << c.name;
                }
                ok = !got.empty();
            }
            xmlFreeDoc(doc);
            return ok;
        });
    }
}

}  // namespace
