// The text reader: traces of small documents over memory and over their tree, node queries,
// attributes, properties, content, errors and memory held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlreader.h>

#include "../../conformance/reader_support.h"
#include "fault.h"

namespace {

// A trace has one line per node: depth, node type, name, the empty-element flag, the has-value
// flag and, if there is one, the value. So "1 3 #text 0 1 hi" is a text node at depth 1 holding
// hi. Type 1 opens an element and 15 closes it. An element flagged empty has no closing line, and
// <c></c> counts as empty just like <b/>.
struct TraceCase {
    const char *name;
    const char *doc;
    int options;
    const char *trace;
};

// clang-format off
const TraceCase kTraces[] = {
    {"element and text", "<a>hi</a>", 0,
     "0 1 a 0 0\n1 3 #text 0 1 hi\n0 15 a 0 0\n"},
    {"empty forms alike", "<a><b/><c></c></a>", 0,
     "0 1 a 0 0\n1 1 b 1 0\n1 1 c 1 0\n0 15 a 0 0\n"},
    {"prolog and epilog", "<!--x--><?p d?><a/><!--y-->", 0,
     "0 8 #comment 0 1 x\n0 7 p 0 1 d\n0 1 a 1 0\n0 8 #comment 0 1 y\n"},
    {"white space kinds", "<a> <b xml:space='default'> </b></a>", 0,
     "0 1 a 0 0\n1 14 #text 0 1  \n1 1 b 0 0\n2 13 #text 0 1  \n1 15 b 0 0\n0 15 a 0 0\n"},
    {"cdata and pi without data", "<a><![CDATA[<x>]]><?t?></a>", 0,
     "0 1 a 0 0\n1 4 #cdata-section 0 1 <x>\n1 7 t 0 1\n0 15 a 0 0\n"},
    {"entity kept", "<!DOCTYPE a [<!ENTITY e 'v'>]><a>&e;</a>", 0,
     "0 10 a 0 0\n0 1 a 0 0\n1 5 e 0 0\n0 15 a 0 0\n"},
    {"entity substituted", "<!DOCTYPE a [<!ENTITY e '<b>v</b>'>]><a>&e;</a>", XML_PARSE_NOENT,
     "0 10 a 0 0\n0 1 a 0 0\n1 1 b 0 0\n2 3 #text 0 1 v\n1 15 b 0 0\n0 15 a 0 0\n"},
    {"prefixed names", "<p:a xmlns:p='urn:p'><p:b/></p:a>", 0,
     "0 1 p:a 0 0\n1 1 p:b 1 0\n0 15 p:a 0 0\n"},
};
// clang-format on

std::string streamTrace(const TraceCase &c, int *ret) {
    std::string t;
    xmlTextReaderPtr r = xmlReaderForMemory(c.doc, static_cast<int>(std::strlen(c.doc)), "t.xml",
                                            nullptr, c.options);
    // This return leaves *ret untouched, so a caller that preset it to a value traceAll should not
    // give can tell a missing reader from a finished read.
    if (r == nullptr) return "no reader";
    *ret = readertest::traceAll(r, t);
    // The trace is a string of its own, so it outlives the reader.
    xmlFreeTextReader(r);
    return t;
}

TEST(Reader, TracesOverMemoryAndTreeAgree) {
    for (const TraceCase &c : kTraces) {
        // Neither 0 for a complete read nor -1 for an error, so a reader that was never made also
        // fails the check on ret.
        int ret = -2;
        EXPECT_EQ(streamTrace(c, &ret), c.trace) << c.name;
        EXPECT_EQ(ret, 0) << c.name;
        // The tree is parsed with the same options as the stream. Otherwise the entity rows would
        // differ for reasons that have nothing to do with the walker.
        xmlDocPtr doc =
            xmlReadMemory(c.doc, static_cast<int>(std::strlen(c.doc)), "t.xml", nullptr, c.options);
        ASSERT_NE(doc, nullptr) << c.name;
        xmlTextReaderPtr w = xmlReaderWalker(doc);
        std::string walked;
        EXPECT_EQ(readertest::traceAll(w, walked), 0) << c.name;
        EXPECT_EQ(walked, c.trace) << c.name;
        // The walker works on doc and does not own it, so it goes first and the document is freed
        // separately.
        xmlFreeTextReader(w);
        xmlFreeDoc(doc);
    }
}

xmlTextReaderPtr over(const char *doc, int options = 0) {
    return xmlReaderForMemory(doc, static_cast<int>(std::strlen(doc)), "t.xml", nullptr, options);
}

// A null string becomes visible text, so tests can compare it like any other value; building a
// std::string from null would be undefined.
std::string str(const xmlChar *s) {
    return s ? reinterpret_cast<const char *>(s) : "(null)";
}

// For strings the caller owns: the text is copied before the original is freed. Results of the
// Const functions belong to the reader and go through str instead.
std::string take(xmlChar *s) {
    std::string out = str(s);
    xmlFree(s);
    return out;
}

TEST(Reader, AttributesInDeclarationOrderNamespacesFirst) {
    xmlTextReaderPtr r = over("<a xmlns:p='urn:p' x='1' p:y='2&amp;3'/>");
    ASSERT_EQ(xmlTextReaderRead(r), 1);
    EXPECT_EQ(xmlTextReaderHasAttributes(r), 1);
    // The namespace declaration counts as an attribute here: xmlns:p, x and p:y make 3.
    EXPECT_EQ(xmlTextReaderAttributeCount(r), 3);
    EXPECT_EQ(take(xmlTextReaderGetAttribute(r, BAD_CAST "p:y")), "2&3");
    EXPECT_EQ(take(xmlTextReaderGetAttribute(r, BAD_CAST "xmlns:p")), "urn:p");
    EXPECT_EQ(xmlTextReaderGetAttribute(r, BAD_CAST "z"), nullptr);
    // Holds copies, since the reader moves on before the values are checked.
    struct Seen {
        std::string name, local, prefix, uri, value;
    };
    std::vector<Seen> seen;
    // Both calls answer 1 while they land on an attribute, so the loop ends after the last one and
    // leaves the reader there.
    for (int ok = xmlTextReaderMoveToFirstAttribute(r); ok == 1;
         ok = xmlTextReaderMoveToNextAttribute(r)) {
        EXPECT_EQ(xmlTextReaderNodeType(r), XML_READER_TYPE_ATTRIBUTE);
        // An attribute lies one level below its element, which is the root at depth 0.
        EXPECT_EQ(xmlTextReaderDepth(r), 1);
        seen.push_back({str(xmlTextReaderConstName(r)), str(xmlTextReaderConstLocalName(r)),
                        str(xmlTextReaderConstPrefix(r)), str(xmlTextReaderConstNamespaceUri(r)),
                        str(xmlTextReaderConstValue(r))});
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, "xmlns:p");
    EXPECT_EQ(seen[0].value, "urn:p");
    EXPECT_EQ(seen[1].name, "x");
    // The attribute x has no prefix and thus no namespace, which str shows as (null).
    EXPECT_EQ(seen[1].uri, "(null)");
    EXPECT_EQ(seen[2].name, "p:y");
    EXPECT_EQ(seen[2].local, "y");
    EXPECT_EQ(seen[2].prefix, "p");
    EXPECT_EQ(seen[2].uri, "urn:p");
    EXPECT_EQ(seen[2].value, "2&3");
    // The answer 1 means that the reader really moved, from the last attribute back to its
    // element.
    EXPECT_EQ(xmlTextReaderMoveToElement(r), 1);
    EXPECT_EQ(xmlTextReaderNodeType(r), XML_READER_TYPE_ELEMENT);
    EXPECT_EQ(xmlTextReaderMoveToAttribute(r, BAD_CAST "x"), 1);
    EXPECT_EQ(str(xmlTextReaderConstValue(r)), "1");
    // A name that is not found answers 0, not -1: it is no error.
    EXPECT_EQ(xmlTextReaderMoveToAttribute(r, BAD_CAST "nope"), 0);
    // The root is an empty element, so there is no end tag to visit and the document is already
    // over.
    EXPECT_EQ(xmlTextReaderRead(r), 0);
    xmlFreeTextReader(r);
}

TEST(Reader, PropertiesSwitchOnlyBeforeTheFirstRead) {
    xmlTextReaderPtr r = over("<!DOCTYPE a [<!ENTITY e 'v'>]><a>&e;</a>");
    EXPECT_EQ(xmlTextReaderGetParserProp(r, XML_PARSER_SUBST_ENTITIES), 0);
    EXPECT_EQ(xmlTextReaderSetParserProp(r, XML_PARSER_SUBST_ENTITIES, 1), 0);
    EXPECT_EQ(xmlTextReaderGetParserProp(r, XML_PARSER_SUBST_ENTITIES), 1);
    // 99 is not a known property, so it is refused even though reading has not begun.
    EXPECT_EQ(xmlTextReaderSetParserProp(r, 99, 1), -1);
    std::string t;
    EXPECT_EQ(readertest::traceAll(r, t), 0);
    // With substitution on, the reference appears as text of type 3 with the value v. The "entity
    // kept" row above shows the same document with an entity reference of type 5 instead.
    EXPECT_EQ(t, "0 10 a 0 0\n0 1 a 0 0\n1 3 #text 0 1 v\n0 15 a 0 0\n");
    EXPECT_EQ(xmlTextReaderSetParserProp(r, XML_PARSER_VALIDATE, 1), -1);
    EXPECT_EQ(xmlTextReaderIsValid(r), 0);  // nothing was validated
    xmlFreeTextReader(r);
}

TEST(Reader, ValidityWhileReading) {
    const char *valid = "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a><b/></a>";
    const char *invalid = "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]><a><c/></a>";
    // In the second document the undeclared c takes the place of the required b.
    for (auto [doc, expected] : {std::pair{valid, 1}, std::pair{invalid, 0}}) {
        xmlTextReaderPtr r = over(doc, XML_PARSE_NOERROR);
        // Validation has to be switched on before the first read, as later changes are refused.
        ASSERT_EQ(xmlTextReaderSetParserProp(r, XML_PARSER_VALIDATE, 1), 0);
        // The verdict is asked for only after the whole document has gone through the validator.
        while (xmlTextReaderRead(r) == 1) {
        }
        EXPECT_EQ(xmlTextReaderIsValid(r), expected) << doc;
        xmlFreeTextReader(r);
    }
}

// A generic error handler whose context pointer is the std::string to append to. Appending rather
// than assigning keeps the earlier messages. A single call contributes at most 4095 characters,
// because vsnprintf cuts longer text at the buffer size.
void collectText(void *data, const char *fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *static_cast<std::string *>(data) += buf;
}

// A validating read reports each fault of the document once, as a validating
// parse does.
TEST(Reader, ValidityMessagesOnceEach) {
    // Four faults are planted: k has a value outside x|y, the ID i is used twice, c is not
    // declared, and c breaks the content model (b)* of a. Each has its own entry in kMessages.
    const char *doc =
        "<!DOCTYPE a [<!ELEMENT a (b)*><!ELEMENT b EMPTY><!ATTLIST b id ID #IMPLIED k (x|y) "
        "#IMPLIED>]><a><b id='i' k='z'/><b id='i'/><c/></a>";
    const char *const kMessages[] = {
        "Value \"z\" for attribute k of b is not among the enumerated set",
        "ID i already defined",
        "No declaration for element c",
        "Element a content does not follow the DTD",
    };
    std::string text;
    xmlSetGenericErrorFunc(&text, collectText);
    xmlTextReaderPtr r = over(doc, XML_PARSE_DTDVALID);
    while (xmlTextReaderRead(r) == 1) {
    }
    EXPECT_EQ(xmlTextReaderIsValid(r), 0);
    xmlFreeTextReader(r);
    // The handler points at the local string text, so it must be reset before this function
    // returns.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    size_t total = 0;
    for (const char *m : kMessages) {
        size_t n = 0;
        // The search resumes one character after each hit, so repeated reports of the same fault
        // are all counted.
        for (size_t at = text.find(m); at != std::string::npos; at = text.find(m, at + 1)) ++n;
        EXPECT_EQ(n, 1u) << m << "\n" << text;
        total += n;
    }
    size_t lines = 0;
    for (size_t at = text.find("validity error"); at != std::string::npos;
         at = text.find("validity error", at + 1))
        ++lines;
    // The loop above looks only for the listed messages. Comparing the number of validity errors
    // with their total also catches a fault that is reported but not listed.
    EXPECT_EQ(lines, total) << text;
}

TEST(Reader, ContentOfTheCurrentNode) {
    xmlTextReaderPtr r = over("<a><b x='1'>t<c>u</c></b><d/></a>");
    ASSERT_EQ(xmlTextReaderRead(r), 1);
    ASSERT_EQ(xmlTextReaderRead(r), 1);
    EXPECT_EQ(str(xmlTextReaderConstName(r)), "b");
    // The content queries leave the reader where it is, so several can be asked in turn about the
    // same b. The string joins the text of all descendants: t from b itself and u from c.
    EXPECT_EQ(take(xmlTextReaderReadString(r)), "tu");
    EXPECT_EQ(take(xmlTextReaderReadInnerXml(r)), "t<c>u</c>");
    EXPECT_EQ(take(xmlTextReaderReadOuterXml(r)), "<b x=\"1\">t<c>u</c></b>");
    // Expanding builds the rest of the subtree, which is why b->last is already c although the
    // reader has not reached it yet.
    xmlNodePtr b = xmlTextReaderExpand(r);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(xmlTextReaderCurrentNode(r), b);
    ASSERT_NE(b->last, nullptr);
    EXPECT_EQ(str(b->last->name), "c");
    // Reading goes on into the expanded subtree.
    ASSERT_EQ(xmlTextReaderRead(r), 1);
    EXPECT_EQ(xmlTextReaderNodeType(r), XML_READER_TYPE_TEXT);
    xmlFreeTextReader(r);
}

// On an attribute or a namespace declaration the content queries give that
// attribute alone: its value as text, its value as markup, and its own markup
// as it stands in the start tag.
TEST(Reader, ContentOfAnAttribute) {
    // For the row x, the source 1&lt;2 reads as 1<2 in string, is escaped again in inner, and
    // stands in outer with its name, quotes and the leading space that separates it in the start
    // tag.
    struct Case {
        const char *name;
        const char *string, *inner, *outer;
    };
    const Case kCases[] = {
        {"xmlns", "urn:d", "urn:d", " xmlns=\"urn:d\""},
        {"xmlns:p", "urn:p&q", "urn:p&amp;q", " xmlns:p=\"urn:p&amp;q\""},
        {"x", "1<2", "1&lt;2", " x=\"1&lt;2\""},
        {"p:y", "v\"", "v&quot;", " p:y=\"v&quot;\""},
    };
    const char *doc = "<a xmlns='urn:d' xmlns:p='urn:p&amp;q' x='1&lt;2' p:y='v&quot;'>t</a>";
    xmlDocPtr tree = xmlReadMemory(doc, static_cast<int>(std::strlen(doc)), "t.xml", nullptr, 0);
    ASSERT_NE(tree, nullptr);
    // Both readers are created before the loop body first runs, one over the text and one over the
    // tree, and each is freed at the end of its own turn. Both must give the same answers.
    for (xmlTextReaderPtr r : {over(doc), xmlReaderWalker(tree)}) {
        ASSERT_EQ(xmlTextReaderRead(r), 1);
        for (const Case &c : kCases) {
            // Moves by name straight from one attribute to the next, without going back to the
            // element in between.
            ASSERT_EQ(xmlTextReaderMoveToAttribute(r, BAD_CAST c.name), 1) << c.name;
            EXPECT_EQ(take(xmlTextReaderReadString(r)), c.string) << c.name;
            EXPECT_EQ(take(xmlTextReaderReadInnerXml(r)), c.inner) << c.name;
            EXPECT_EQ(take(xmlTextReaderReadOuterXml(r)), c.outer) << c.name;
        }
        xmlFreeTextReader(r);
    }
    xmlFreeDoc(tree);
}

TEST(Reader, AnErrorStaysAnError) {
    xmlTextReaderPtr r = over("<a><b></a>", XML_PARSE_NOERROR);
    EXPECT_EQ(xmlTextReaderRead(r), 1);  // <a> was built before the error
    EXPECT_EQ(xmlTextReaderRead(r), -1);
    // The error is permanent: a further read repeats -1 and does not resume after the fault.
    EXPECT_EQ(xmlTextReaderRead(r), -1);
    EXPECT_EQ(xmlTextReaderNodeType(r), XML_READER_TYPE_NONE);
    EXPECT_EQ(xmlTextReaderIsValid(r), 0);
    xmlFreeTextReader(r);
}

// Functions that return numbers answer -1 and those that return pointers answer null. That keeps a
// missing reader apart from the ordinary answer 0.
TEST(Reader, NullArgumentsFailCleanly) {
    EXPECT_EQ(xmlReaderForFile(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(xmlReaderForMemory(nullptr, 3, "x", nullptr, 0), nullptr);
    EXPECT_EQ(xmlReaderForMemory("<a/>", -1, "x", nullptr, 0), nullptr);
    EXPECT_EQ(xmlReaderWalker(nullptr), nullptr);
    EXPECT_EQ(xmlTextReaderRead(nullptr), -1);
    EXPECT_EQ(xmlTextReaderNodeType(nullptr), -1);
    EXPECT_EQ(xmlTextReaderDepth(nullptr), -1);
    EXPECT_EQ(xmlTextReaderConstName(nullptr), nullptr);
    EXPECT_EQ(xmlTextReaderHasValue(nullptr), -1);
    EXPECT_EQ(xmlTextReaderIsEmptyElement(nullptr), -1);
    EXPECT_EQ(xmlTextReaderIsValid(nullptr), -1);
    EXPECT_EQ(xmlTextReaderCurrentNode(nullptr), nullptr);
    EXPECT_EQ(xmlTextReaderExpand(nullptr), nullptr);
    EXPECT_EQ(xmlTextReaderRelaxNGValidate(nullptr, "x.rng"), -1);
    EXPECT_EQ(xmlTextReaderSchemaValidate(nullptr, "x.xsd"), -1);
    xmlFreeTextReader(nullptr);
}

TEST(Reader, WalkerLeavesTheTreeAsItWas) {
    const char *text = "<a xmlns:p='urn:p' p:x='1'><b>t&amp;u</b><!--c--><c/></a>";
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), "t.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    // Serializes the whole tree, so any change the walker made to names, values or structure shows
    // up as a difference between two strings.
    auto dump = [doc] {
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &mem, &size);
        return take(mem);
    };
    std::string before = dump();
    xmlTextReaderPtr w = xmlReaderWalker(doc);
    while (xmlTextReaderRead(w) == 1) {
        // On an element with attributes this leaves the walker on the first one, so the queries
        // below are answered for that attribute and the next read has to go on from there. On
        // other nodes they concern the node itself.
        xmlTextReaderMoveToFirstAttribute(w);
        // The markup is a string owned by the caller, unlike the value on the next line, which
        // must not be freed.
        xmlFree(xmlTextReaderReadOuterXml(w));
        xmlTextReaderConstValue(w);
    }
    xmlFreeTextReader(w);
    EXPECT_EQ(dump(), before);
    xmlFreeDoc(doc);
}

// A document of n sibling records under one root.
std::string records(int n) {
    // With 200000 records this yields about 6.9 million bytes, 29 for the fixed part of each
    // record plus the digits of its number.
    std::string s = "<root>";
    for (int i = 0; i < n; i++) s += "<rec id='" + std::to_string(i) + "'><v>text</v></rec>\n";
    return s + "</root>";
}

// The most the library holds at any point of reading doc.
long peakWhileReading(const std::string &doc) {
    tessel::test::ScopedDebugAllocator counting;
    // The document is an existing std::string and the base is subtracted, so the result covers
    // only what reading adds.
    long base = xmlMemUsed();
    // The maximum is taken over samples, one after each read that delivers a node.
    long peak = 0;
    xmlTextReaderPtr r =
        xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), "big.xml", nullptr, 0);
    while (xmlTextReaderRead(r) == 1) peak = std::max(peak, static_cast<long>(xmlMemUsed()) - base);
    xmlFreeTextReader(r);
    return peak;
}

TEST(Reader, MemoryHeldDoesNotGrowWithTheDocument) {
    long small = peakWhileReading(records(20000));
    long large = peakWhileReading(records(200000));
    // Ten times the document, the same memory: the node chunks in use and
    // the parser's window (2.2 MB when measured), not the document.
    EXPECT_LE(large, small + small / 4) << small << " vs " << large;
    // The ratio alone would also pass if both figures were huge. This absolute limit of 4194304
    // bytes is smaller than the larger document itself, so keeping all its text would break it.
    EXPECT_LT(large, 4L << 20);
}

// clang-format off
const TraceCase kFaultDocs[] = {
    {"plain", "<a x='1'><b>text</b><!--c--><?p d?><c/></a>", 0, ""},
    {"namespaces", "<p:a xmlns:p='urn:p'><b p:y='2'>t</b></p:a>", 0, ""},
    {"entities", "<!DOCTYPE a [<!ENTITY e '<b>x</b>'>]><a>&e;&e;</a>", XML_PARSE_NOENT, ""},
    {"validated", "<!DOCTYPE a [<!ELEMENT a (b)*><!ELEMENT b (#PCDATA)>]><a><b>x</b></a>", XML_PARSE_DTDVALID, ""},
    {"invalid", "<!DOCTYPE a [<!ELEMENT a (b)*><!ELEMENT b EMPTY><!ATTLIST b id ID #IMPLIED>]>"
     "<a><b id='i'/><b id='i'/><c/></a>", XML_PARSE_DTDVALID | XML_PARSE_NOERROR, ""},
};
// clang-format on

TEST(ReaderFaults, ReadingAndWalkingFailCleanly) {
    for (const TraceCase &d : kFaultDocs) {
        tessel::test::sweepAllocationFaults(std::string("read ") + d.name, [&d] {
            // Stays -2 when no reader could be made, so that attempt counts as failed. The trace
            // text is not compared, and kFaultDocs leaves it empty.
            int ret = -2;
            std::string t = streamTrace(d, &ret);
            return ret == 0;
        });
        // The tree is built outside the sweep, so only the walker's own allocations are refused,
        // and the same tree serves every attempt.
        xmlDocPtr doc =
            xmlReadMemory(d.doc, static_cast<int>(std::strlen(d.doc)), "t.xml", nullptr, d.options);
        ASSERT_NE(doc, nullptr);
        tessel::test::sweepAllocationFaults(std::string("walk ") + d.name, [doc] {
            xmlTextReaderPtr w = xmlReaderWalker(doc);
            // A walker that could not be made ends the attempt here, with nothing to free.
            if (w == nullptr) return false;
            std::string t;
            int ret = readertest::traceAll(w, t);
            xmlFreeTextReader(w);
            return ret == 0;
        });
        xmlFreeDoc(doc);
    }
}

}  // namespace

namespace {

// The path starts at the source directory fixed at build time, so the test does not depend on the
// directory it is run from.
std::string cliData(const char *name) {
    return std::string(TESSEL_SOURCE_DIR) + "/tests/cli/data/" + name;
}

// Silences the schema messages while a verdict is computed.
void quietly(void *, const char *, ...) {}

// Reads one document against one schema. The parameter attach is either of the two functions that
// bind a schema file to a reader, which share a signature. The result is 1 or 0 from
// xmlTextReaderIsValid, or -9 when the reader could not be opened or the schema was refused.
int verdict(const char *doc, int (*attach)(xmlTextReaderPtr, const char *), const char *schema) {
    xmlSetGenericErrorFunc(nullptr, quietly);
    xmlTextReaderPtr r = xmlReaderForFile(cliData(doc).c_str(), nullptr, 0);
    int result = -9;
    // attach must succeed before the first read. The file is not read at all when the schema is
    // refused, and -9 stands.
    if (r != nullptr && attach(r, cliData(schema).c_str()) == 0) {
        // A second schema, or one after reading began, is refused.
        EXPECT_EQ(attach(r, cliData(schema).c_str()), -1);
        while (xmlTextReaderRead(r) == 1) {
        }
        EXPECT_EQ(attach(r, cliData(schema).c_str()), -1);
        // Asked after the last read, and after both refused attempts to attach, so it also shows
        // that those did not disturb the first schema.
        result = xmlTextReaderIsValid(r);
    }
    xmlFreeTextReader(r);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    return result;
}

TEST(Reader, SchemaValidationWhileReading) {
    EXPECT_EQ(verdict("rng_valid.xml", xmlTextReaderRelaxNGValidate, "rng_doc.rng"), 1);
    EXPECT_EQ(verdict("rng_invalid.xml", xmlTextReaderRelaxNGValidate, "rng_doc.rng"), 0);
    // The document is the one that passes above, so -9 here comes from the schema file alone.
    EXPECT_EQ(verdict("rng_valid.xml", xmlTextReaderRelaxNGValidate, "rng_bad.rng"), -9);
    EXPECT_EQ(verdict("schema/books.xml", xmlTextReaderSchemaValidate, "schema/books.xsd"), 1);
    EXPECT_EQ(verdict("schema/books_bad.xml", xmlTextReaderSchemaValidate, "schema/books.xsd"), 0);
    EXPECT_EQ(verdict("schema/books.xml", xmlTextReaderSchemaValidate, "schema/broken.xsd"), -9);
}

}  // namespace
