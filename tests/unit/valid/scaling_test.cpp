// Wide elements and long declaration lists cost linear work: the steps of
// the parser's, the tree's and the validator's searches, read from their
// work counters, at most double (with a margin) as the count doubles.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/tree.h>

#include <cstring>
#include <functional>
#include <string>

namespace tessel::parser {
// The three counters are declared here by hand, so name, namespace and parameters must match the
// library's definitions or the test does not link.
unsigned long long searchSteps();
}
namespace tessel::tree {
unsigned long long declarationSteps();
}
namespace tessel::valid {
unsigned long long contentModelWork();
}

namespace {

// The counters are running totals, so a single reading means nothing; workFor subtracts two of
// them. Summing lets a shape fail whichever search does the extra work.
unsigned long long steps() {
    return tessel::parser::searchSteps() + tessel::tree::declarationSteps() +
           tessel::valid::contentModelWork();
}

// make builds the document for a given count, and options are added to those workFor sets itself.
// The shapes built around a DTD ask for XML_PARSE_DTDVALID, so that the validator runs too.
struct Shape {
    const char *name;
    std::function<std::string(int)> make;
    int options;
};

// The separator goes between items, not before the first or after the last: three items "e" + i
// with "|" give e0|e1|e2, and n = 0 gives an empty string.
std::string repeat(int n, const std::function<std::string(int)> &item, const char *sep = "") {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += sep;
        out += item(i);
    }
    return out;
}

// A name here is used unaltered as the test's suffix, so it must be unique and hold just letters,
// digits and underscores.
const Shape kShapes[] = {
    {"distinct_attributes",
     [](int n) {
         // For n = 2 this is <r a0='v' a1='v'/>. As the names differ, a duplicate check that
         // compares pairs finds no early match and takes about n*n/2 steps.
         return "<r " +
                repeat(
                    n, [](int i) { return "a" + std::to_string(i) + "='v'"; }, " ") +
                "/>";
     },
     0},
    {"duplicated_attributes_recovering",
     [](int n) {
         // Repeating an attribute name is not well-formed, hence XML_PARSE_RECOVER in the options
         // of this shape.
         return "<r " +
                repeat(
                    n, [](int) { return std::string("a='v'"); }, " ") +
                "/>";
     },
     XML_PARSE_RECOVER},
    {"namespace_declarations_and_the_last_prefix",
     [](int n) {
         return "<r " +
                repeat(
                    n,
                    [](int i) {
                        return "xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
                    },
                    " ") +
                "><p" + std::to_string(n - 1) + ":c/></r>";
     },
     0},
    {"prefixed_attributes_over_many_declarations",
     [](int n) {
         // Here n declarations meet n lookups, one from every attribute of c. Scanning the
         // declarations for each would take four times the steps for twice the count.
         return "<r " +
                repeat(
                    n,
                    [](int i) {
                        return "xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
                    },
                    " ") +
                "><c " +
                repeat(
                    n, [](int i) { return "p" + std::to_string(i) + ":a='v'"; }, " ") +
                "/></r>";
     },
     0},
    {"attribute_list_declarations_of_one_element",
     [](int n) {
         return "<!DOCTYPE r [<!ELEMENT r EMPTY>" +
                repeat(n,
                       [](int i) { return "<!ATTLIST r a" + std::to_string(i) + " CDATA 'd'>"; }) +
                "]><r/>";
     },
     XML_PARSE_DTDVALID},
    {"long_enumeration",
     [](int n) {
         // The default v1 and the value v2 have to be among the tokens, so n must be at least 3.
         return "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a (" +
                repeat(
                    n, [](int i) { return "v" + std::to_string(i); }, "|") +
                ") 'v1'>]><r a='v2'/>";
     },
     XML_PARSE_DTDVALID},
    {"mixed_content_model",
     [](int n) {
         return "<!DOCTYPE r [<!ELEMENT r (#PCDATA|" +
                repeat(
                    n, [](int i) { return "e" + std::to_string(i); }, "|") +
                ")*>" +
                repeat(n, [](int i) { return "<!ELEMENT e" + std::to_string(i) + " EMPTY>"; }) +
                "]><r>" + repeat(n, [](int i) { return "<e" + std::to_string(i) + "/>"; }) + "</r>";
     },
     XML_PARSE_DTDVALID},
    {"choice_content_model",
     [](int n) {
         return "<!DOCTYPE r [<!ELEMENT r (" +
                repeat(
                    n, [](int i) { return "e" + std::to_string(i); }, "|") +
                ")*>" +
                repeat(n, [](int i) { return "<!ELEMENT e" + std::to_string(i) + " EMPTY>"; }) +
                "]><r>" + repeat(n, [](int i) { return "<e" + std::to_string(i) + "/>"; }) + "</r>";
     },
     XML_PARSE_DTDVALID},
    {"sequence_content_model",
     [](int n) {
         // Without a star the children must appear exactly once and in the declared order, which
         // is the order repeat gives them.
         return "<!DOCTYPE r [<!ELEMENT r (" +
                repeat(
                    n, [](int i) { return "e" + std::to_string(i); }, ",") +
                ")>" +
                repeat(n, [](int i) { return "<!ELEMENT e" + std::to_string(i) + " EMPTY>"; }) +
                "]><r>" + repeat(n, [](int i) { return "<e" + std::to_string(i) + "/>"; }) + "</r>";
     },
     XML_PARSE_DTDVALID},
    {"optional_items_in_a_sequence",
     [](int n) {
         // Optional items between required ones keep the follow sets small.
         return "<!DOCTYPE r [<!ELEMENT r (" +
                repeat(
                    n, [](int i) { return "e" + std::to_string(i) + (i % 2 ? "?" : ""); }, ",") +
                ")>" +
                repeat(n, [](int i) { return "<!ELEMENT e" + std::to_string(i) + " EMPTY>"; }) +
                "]><r>" +
                repeat(n,
                       [](int i) {
                           // Odd items are optional and every second one of those is left out: of
                           // e0 to e7, e1 and e5 are missing while e3 and e7 are present, so both
                           // ways through an optional item are taken.
                           return i % 4 == 1 ? std::string() : "<e" + std::to_string(i) + "/>";
                       }) +
                "</r>";
     },
     XML_PARSE_DTDVALID},
    {"many_children_validated",
     [](int n) {
         return "<!DOCTYPE r [<!ELEMENT r (c*)><!ELEMENT c EMPTY>]><r>" +
                repeat(n, [](int) { return std::string("<c/>"); }) + "</r>";
     },
     XML_PARSE_DTDVALID},
    {"many_entity_references",
     [](int n) {
         return "<!DOCTYPE r [<!ELEMENT r (x*)><!ELEMENT x EMPTY><!ENTITY e '<x/>'>]><r>" +
                repeat(n, [](int) { return std::string("&e;"); }) + "</r>";
     },
     XML_PARSE_DTDVALID},
};

unsigned long long workFor(const Shape &s, int n) {
    std::string doc = s.make(n);
    // The whole document in one chunk: a construct is then read once. (Read
    // in pieces, a construct cut by the end of a piece is read again once
    // the held data has doubled, which adds at most as much again.)
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "wide.xml");
    if (ctxt == nullptr) return 0;
    xmlCtxtUseOptions(ctxt, s.options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    unsigned long long before = steps();
    // The final 1 ends the document in this call, so the work done at its end falls between the
    // two readings. Freeing the tree comes after the second one and is not counted.
    xmlParseChunk(ctxt, doc.data(), static_cast<int>(doc.size()), 1);
    unsigned long long used = steps() - before;
    xmlFreeDoc(ctxt->myDoc);
    // Freeing the context does not free the document, so that is done first and the pointer
    // cleared to leave nothing dangling.
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return used;
}

class Scaling : public ::testing::TestWithParam<Shape> {};

// With 1,000,000 steps at 10,000 items, up to 2,201,000 pass at 20,000; quadratic work would need
// about 4,000,000 and fail. The second doubling catches growth that sets in later.
TEST_P(Scaling, WorkAtMostDoublesAsTheCountDoubles) {
    const Shape &s = GetParam();
    unsigned long long w10 = workFor(s, 10000), w20 = workFor(s, 20000), w40 = workFor(s, 40000);
    // Twice the work plus a margin for fixed costs.
    EXPECT_LE(w20, 2 * w10 + w10 / 5 + 1000) << s.name << ": " << w10 << " then " << w20;
    EXPECT_LE(w40, 2 * w20 + w20 / 5 + 1000) << s.name << ": " << w20 << " then " << w40;
}

INSTANTIATE_TEST_SUITE_P(Wide, Scaling, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
