// The regular expression cases of ../shared/conformance/xsd-datatypes
// (regextest.xml, regex-hardtest.xml): each pattern compiles or is refused as
// the case says, and each string matches or not; compared with a committed
// result list.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlregexp.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "suite_xml.h"
#include "xmlts_results.h"

namespace {

using suite::named;
using suite::content;

// Runs one suite file and appends an Outcome for every pattern and every string tried. Each
// testCase is read in document order: a correct or incorrect element supplies the pattern, and the
// valid and invalid elements after it are matched against the compiled result. The test shares one
// outcome list between both files and reports it at the end.
void runFile(const char *file, std::vector<xmlts::Outcome> &outcomes) {
    std::string path = tessel::test::conformancePath(std::string("xsd-datatypes/") + file).string();
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
    // The assertion returns from this function only, so the caller goes on with the next file.
    ASSERT_NE(doc, nullptr) << path;
    int caseNo = 0;
    for (xmlNodePtr tc = xmlDocGetRootElement(doc)->children; tc != nullptr; tc = tc->next) {
        if (!named(tc, "testCase")) continue;
        ++caseNo;
        std::string id = std::string(file) + "#" + std::to_string(caseNo);
        xmlRegexpPtr re = nullptr;
        bool haveRegex = false;
        // String numbers restart with each testCase and count only strings that were really
        // matched.
        int sub = 0;
        for (xmlNodePtr c = tc->children; c != nullptr; c = c->next) {
            if (named(c, "correct") || named(c, "incorrect")) {
                std::string pat = content(c);
                bool want = named(c, "correct");
                char *msg = nullptr;
                re = xmlRegexpCompileEx(reinterpret_cast<const xmlChar *>(pat.data()), pat.size(),
                                        &msg, nullptr, nullptr);
                haveRegex = true;
                // Passes when compilation and expectation agree, so a refused pattern is a pass
                // for an incorrect element.
                bool pass = (re != nullptr) == want;
                // The message text is copied into the outcome before msg is freed.
                outcomes.push_back({id + " compile", want ? "correct" : "incorrect", file, pass,
                                    "'" + pat + "': " + (msg ? msg : "compiled")});
                xmlFree(msg);
            } else if ((named(c, "valid") || named(c, "invalid")) && haveRegex && re != nullptr) {
                std::string s = content(c);
                bool want = named(c, "valid");
                int r = xmlRegexpExecLen(re, reinterpret_cast<const xmlChar *>(s.data()), s.size(),
                                         nullptr);
                // The result must be exactly 1 for a match or 0 for no match; any other return
                // value fails both kinds of string.
                outcomes.push_back({id + " string " + std::to_string(++sub),
                                    want ? "match" : "nomatch", file, r == (want ? 1 : 0),
                                    "'" + s + "' gave " + std::to_string(r)});
            }
        }
        xmlRegFreeRegexp(re);
    }
    xmlFreeDoc(doc);
}

TEST(XsdDatatypesConformance, RegularExpressions) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<xmlts::Outcome> outcomes;
    runFile("regextest.xml", outcomes);
    runFile("regex-hardtest.xml", outcomes);
    for (const auto &o : outcomes)
        if (!o.pass) std::printf("FAIL %s: %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "xsd_datatypes_regex.txt", "XML Schema regular expressions");
}

}  // namespace
