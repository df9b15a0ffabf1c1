// Events of the SAX2 and SAX1 interfaces for small documents, and the same
// events for every chunking of the push parser.
#include <gtest/gtest.h>

#include <string>

#include "parse_recorder.h"

namespace {

using parsetest::recordMemory;
using parsetest::recordPush;

// The events field is the whole recording, one event to a line, and is compared exactly, so a
// changed order or an extra event fails the row. The options are parser options, and sax1 selects
// the older interface.
struct EventCase {
    const char *name;
    const char *doc;
    int options;
    bool sax1;
    const char *events;
};

// A dash stands for an absent prefix, namespace or identifier, and def counts the attributes that
// came from defaults. The blanks around v go because t is declared NMTOKEN, while the tab from the
// entity in an undeclared attribute merely becomes a space. In attribute values &amp; is reported
// as &#38; when references are kept, and as a plain ampersand when they are expanded. In the row
// on ignorable blanks, the newline and space before b make blank(2), the newline after it
// blank(1).
const EventCase kCases[] = {
    {"element, attribute, text", "<a x='1'>hi</a>", 0, false,
     "startDocument\nstart(-:a {-} -:x{-}='1' def=0)\ntext(hi)\nend(-:a)\nendDocument\n"},
    {"namespaces", "<p:a xmlns:p='urn:p' xmlns='urn:d'><b p:y='2'/></p:a>", 0, false,
     "startDocument\nstart(p:a {urn:p} xmlns:p=urn:p xmlns:-=urn:d def=0)\n"
     "start(-:b {urn:d} p:y{urn:p}='2' def=0)\nend(-:b)\nend(p:a)\nendDocument\n"},
    {"sax1 keeps xmlns as attributes", "<p:a xmlns:p='urn:p' q='&amp;'/>", 0, true,
     "startDocument\nstart1(p:a xmlns:p='urn:p' q='&#38;')\nend1(p:a)\nendDocument\n"},
    {"char refs and predefined entities", "<a>&#x41;&#66;&lt;&amp;</a>", 0, false,
     "startDocument\nstart(-:a {-} def=0)\ntext(AB<&)\nend(-:a)\nendDocument\n"},
    {"CDATA, comment, PI", "<a><![CDATA[<x>]]><!--c--><?t d?></a>", 0, false,
     "startDocument\nstart(-:a {-} "
     "def=0)\ncdata(<x>)\ncomment(c)\npi(t,d)\nend(-:a)\nendDocument\n"},
    {"CDATA as text", "<a><![CDATA[<x>]]></a>", XML_PARSE_NOCDATA, false,
     "startDocument\nstart(-:a {-} def=0)\ntext(<x>)\nend(-:a)\nendDocument\n"},
    {"declarations", "<!DOCTYPE a [<!ELEMENT a (b,(c|d)*)><!ATTLIST a t (x|y) 'x'>]><a/>", 0, false,
     "startDocument\ndoctype(a,-,-)\nelement(a,4,(b , (c | d)*))\nattlist(a,t,9,1,x|x|y)\n"
     "start(-:a {-} def=0)\nend(-:a)\nendDocument\n"},
    {"defaulted attribute comes last and is counted",
     "<!DOCTYPE a [<!ATTLIST a d CDATA 'dv' t NMTOKEN #IMPLIED>]><a t='  v  '/>", XML_PARSE_DTDATTR,
     false,
     "startDocument\ndoctype(a,-,-)\nattlist(a,d,1,1,dv)\nattlist(a,t,7,3,-)\n"
     "start(-:a {-} -:t{-}='v' -:d{-}='dv' def=1)\nend(-:a)\nendDocument\n"},
    {"entity substituted", "<!DOCTYPE a [<!ENTITY e '<b>x</b>'>]><a>&e;</a>", XML_PARSE_NOENT,
     false,
     "startDocument\ndoctype(a,-,-)\nentity(e,1,<b>x</b>)\nstart(-:a {-} def=0)\n"
     "start(-:b {-} def=0)\ntext(x)\nend(-:b)\nend(-:a)\nendDocument\n"},
    {"entity kept as a reference", "<!DOCTYPE a [<!ENTITY e '<b>x</b>'>]><a>&e;</a>", 0, false,
     "startDocument\ndoctype(a,-,-)\nentity(e,1,<b>x</b>)\nstart(-:a {-} def=0)\nref(e)\n"
     "end(-:a)\nendDocument\n"},
    {"attribute with a kept reference", "<!DOCTYPE a [<!ENTITY e 'v'>]><a x='&e;&amp;'/>", 0, false,
     "startDocument\ndoctype(a,-,-)\nentity(e,1,v)\nstart(-:a {-} -:x{-}='&e;&#38;' def=0)\n"
     "end(-:a)\nendDocument\n"},
    {"attribute with an expanded reference", "<!DOCTYPE a [<!ENTITY e 'v\tw'>]><a x='&e;&amp;'/>",
     XML_PARSE_NOENT, false,
     "startDocument\ndoctype(a,-,-)\nentity(e,1,v\tw)\nstart(-:a {-} -:x{-}='v w&' def=0)\n"
     "end(-:a)\nendDocument\n"},
    {"element content blanks are ignorable",
     "<!DOCTYPE a [<!ELEMENT a (b)*><!ELEMENT b EMPTY>]><a>\n <b/>\n</a>", 0, false,
     "startDocument\ndoctype(a,-,-)\nelement(a,4,(b)*)\nelement(b,1,)\nstart(-:a {-} def=0)\n"
     "blank(2)\nstart(-:b {-} def=0)\nend(-:b)\nblank(1)\nend(-:a)\nendDocument\n"},
    {"CR LF becomes LF", "<a>x\r\ny\rz</a>", 0, false,
     "startDocument\nstart(-:a {-} def=0)\ntext(x\ny\nz)\nend(-:a)\nendDocument\n"},
};

TEST(ParseEvents, WholeDocument) {
    for (const EventCase &c : kCases) {
        EXPECT_EQ(recordMemory(c.doc, c.options, c.sax1), c.events) << c.name;
    }
}

// Pushed events are compared with those of a whole read, not with the table, so a wrong
// expectation in a row fails WholeDocument alone.
TEST(ParseEvents, PushGivesTheSameEventsForEveryChunking) {
    // One-byte chunks cut through tags, references and CR LF pairs; 2, 3 and 7 put the cuts at
    // shifting places. 4096 is longer than the table's documents, which then arrive in a single
    // chunk.
    const size_t sizes[] = {1, 2, 3, 7, 64, 4096};
    std::string big = "<r>";
    // The numbers 0 to 299 have 790 digits in all, and each line adds 20 more characters, so with
    // the root tags the text is 6797 bytes long. Even chunks of 4096 therefore split it, into 4096
    // and 2701.
    for (int i = 0; i < 300; ++i) big += "<i n='" + std::to_string(i) + "'>t&amp;x</i>\n";
    big += "</r>";
    // Here b is still open when a ends, so the two ways of reading must also agree on what is
    // reported around an error.
    std::string broken = "<a><b>text</a>";
    for (const EventCase &c : kCases) {
        for (size_t n : sizes)
            EXPECT_EQ(recordPush(c.doc, c.options, n, c.sax1),
                      recordMemory(c.doc, c.options, c.sax1))
                << c.name << " in chunks of " << n;
    }
    for (const std::string &d : {big, broken})
        for (size_t n : sizes) EXPECT_EQ(recordPush(d, 0, n), recordMemory(d, 0)) << n;
}

}  // namespace
