// The parser's fast paths against its general paths: the same events and diagnostics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tessel/parser.h>

#include "parse_recorder.h"

// The library's switch for its general paths (src/parser/internal.h).
namespace tessel::parser {
void setGeneralPathsOnly(bool on);
}

namespace {

using parsetest::recordMemory;
using parsetest::recordPush;

// Start tags and references the fast paths take, and the ones they must
// hand back to the general path.
const char *const kDocs[] = {
    "<a x='1' y=\"2\"><b/><c z='it&apos;s'>t&amp;u&lt;&gt;&quot;</c></a>",
    "<a xmlns='urn:d'><b x='1'/><p:c xmlns:p='urn:p' p:y='2' y='3'/></a>",
    "<a xmlns='urn:d'><b xmlns=''><c/></b></a>",
    "<p:a xmlns:p='urn:p' xmlns:q='urn:p' p:x='1' q:x='2'/>",
    "<a xml:lang='en' xml:space='preserve'> <b xml:space='bogus'/></a>",
    "<a x='1' x='2'/>",
    "<a x='1'y='2'/>",
    "<a x = '1'\n\ty\t=\t\"2\"  />",
    "<a x='tab\there' y='line\nend' z='cr\r\nlf'/>",
    "<a x='&#60;&#x3E;' y='&lt;' z='a&amp;b'/>",
    "<p:a/>",
    "<a p:x='1'/>",
    "<a:/>",
    "<a x:1='2' xmlns:x='urn:x'/>",
    "<a xmlns:xml='http://www.w3.org/XML/1998/namespace' xmlns:xmlns='urn:x' "
    "xmlns='http://www.w3.org/XML/1998/namespace' xmlns:w='http://www.w3.org/2000/xmlns/'/>",
    "<a xmlns:p='' xmlns:q='bad uri%' xmlns:r='rel/x'/>",
    "<p:a xmlns:p='urn:p'><p:b xmlns:p='urn:q' p:x='1' xml:space='default'/></p:a>",
    "<a xmlns:p='urn:p' xmlns:p='urn:p'/>",
    "<?xml version='1.1'?><a xmlns:p='urn:p'><b xmlns:p=''><p:c/></b></a>",
    "<a x='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9' j='10' k='11' l='12' m='13' "
    "n='14' o='15' p='16' q='17' r='18' s='19' t='20' u='21' v='22' w='23' x2='24' y='25' "
    "z='26' aa='27' ab='28' ac='29' ad='30' ae='31' af='32' ag='33' ah='34'/>",
    "<\xC3\xA9l\xC3\xA9ment attr\xC3\xAF='v\xC3\xA0lue'/>",
    "<a x='<'/>",
    "<a x='1' / >",
    "<a x='1'",
    "<a><b></a>",
    "<a><b></b ></a >",
    "<a></ab>",
    "<ab></a>",
    "<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED c CDATA #IMPLIED id ID #IMPLIED "
    "d CDATA 'dflt'>]><a t='  x  y ' c=' keep ' id=' i1 '><a/></a>",
    "<!DOCTYPE a [<!ENTITY e 'E&lt;'><!ENTITY lt '&#38;#60;'>]><a x='&e;'>&e;&lt;&amp;</a>",
    "<!DOCTYPE a [<!ATTLIST a p:x CDATA 'px' xml:lang CDATA 'en' xmlns:p CDATA 'urn:p'>"
    "<!ATTLIST b q:y CDATA 'qy' z CDATA #FIXED 'fz'>]><a><b z='fz'/><b xmlns:q='urn:q'/></a>",
    "<!DOCTYPE a [<!ATTLIST b xml:space (default|preserve) 'preserve'>]><a><b> </b></a>",
    "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'none.dtd' "
    "[<!ATTLIST a d CDATA 'v'>]><a/>",
    "<a>&#65;&#x42;&#0000000067;&#x110000;</a>",
    "<a>&#xD800;</a>",
    "<a>&#;&#x;</a>",
    "<a>x&#65</a>",
    "<a>&#9;&#10;&#13;&#x1F600;</a>",
    "<a>&lt</a>",
    "<a>&ampx;</a>",
    "<a>&am",
};

// Each document, pull and pushed a byte at a time, with and without entity
// substitution and defaulted attributes, in both event interfaces.
std::vector<std::string> runs(const std::string &doc) {
    std::vector<std::string> out;
    for (int options :
         {0, XML_PARSE_NOENT | XML_PARSE_DTDATTR, static_cast<int>(XML_PARSE_RECOVER)})
        for (bool sax1 : {false, true}) {
            out.push_back(recordMemory(doc, options, sax1));
            out.push_back(recordPush(doc, options, 1, sax1));
        }
    return out;
}

void expectSame(const std::string &doc, const std::string &what) {
    tessel::parser::setGeneralPathsOnly(false);
    std::vector<std::string> fast = runs(doc);
    tessel::parser::setGeneralPathsOnly(true);
    std::vector<std::string> general = runs(doc);
    tessel::parser::setGeneralPathsOnly(false);
    ASSERT_EQ(fast.size(), general.size());
    for (size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], general[i]) << what << " run " << i;
}

TEST(FastPaths, SameEventsAsTheGeneralPath) {
    for (const char *d : kDocs) expectSame(d, d);
}

// Every document of the W3C suite, when it is there.
TEST(FastPaths, SameEventsOverTheConformanceSuite) {
    namespace fs = std::filesystem;
    fs::path root = fs::path(TESSEL_CONFORMANCE_DIR) / "xmlts";
    if (!fs::exists(root)) GTEST_SKIP() << "no conformance suite at " << root;
    int n = 0;
    // Parsed from memory, a document's relative references resolve against
    // the working directory: parse from its own folder, so what they load is
    // the suite's file and not whatever another test left in ours.
    const fs::path home = fs::current_path();
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".xml") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::current_path(e.path().parent_path());
        // Also with the DTD's defaults added and entities substituted, where
        // the shared steps after the scan do the most.
        for (int options : {static_cast<int>(XML_PARSE_RECOVER),
                            XML_PARSE_RECOVER | XML_PARSE_NOENT | XML_PARSE_DTDATTR}) {
            tessel::parser::setGeneralPathsOnly(false);
            std::string fast = recordMemory(doc, options);
            tessel::parser::setGeneralPathsOnly(true);
            std::string general = recordMemory(doc, options);
            tessel::parser::setGeneralPathsOnly(false);
            EXPECT_EQ(fast, general) << e.path() << " options " << options;
        }
        ++n;
    }
    fs::current_path(home);
    EXPECT_GT(n, 1000);
}

}  // namespace
