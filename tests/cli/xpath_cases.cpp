// CLI cases for docprobe --xpath: each kind of result, empty sets, refused expressions, status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::contains;
using cli::exact;
using cli::Expect;
using cli::pattern;

// Evaluates XPath expressions with docprobe --xpath and checks how each kind of result is printed
// and which status it gives. Rows are built once by buildCases(), kept by cases() and copied by
// gtest for the Runs test. The document is sent on standard input, by default one small document
// shared by the rows, so the expected values can be worked out from that text alone.
struct XPathCase {
    const char *name;
    // Ends with "-" in each row, which makes docprobe read the document from standard input. Other
    // files, such as book.dtd, are still looked up by name.
    std::vector<std::string> args;  // the document comes on standard input
    Expect out;
    Expect err;
    // 10 stands for both an empty set and a refused expression, so only the text on standard error
    // tells them apart.
    int status;
    // The default lets a row end at its status. As an empty string selects the shared document, a
    // row can't use this field to test empty input.
    std::string input = "";  // empty: the three-paragraph document below
};

// Rows depend on its details: the third p holds 3.5, so //p[3] * 2 gives 7, and the ATTLIST makes
// id an ID, so id('a') finds the first p. The prefix x is bound on d, yet //x:p is expected to
// fail as unbound.
const std::string threeParas =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE d [<!ATTLIST p id ID #IMPLIED>]>\n"
    "<d xmlns:x=\"urn:x\"><p id=\"a\">one</p><p>two</p><p x:y=\"1\">3.5</p></d>\n";

const std::string failure = "XPath evaluation failure\n";

// Caret positions follow the expression: in "//p[" three spaces put it under the bracket at offset
// 3, and for frob(1) it stands at offset 0. The nesting row builds 200 opening brackets, a 1 and
// 200 closing ones, and its pattern skips the echoed expression instead of spelling it out.
std::vector<XPathCase> buildCases() {
    // clang-format off
    return {
        // Numbers: the value alone, no newline; %g forms for the finite ones.
        {"count_prints_the_number_alone", {"--xpath", "count(//p)", "-"}, exact("3"), exact(""), 0},
        {"count_of_nothing_is_zero_not_an_empty_set", {"--xpath", "count(//q)", "-"}, exact("0"),
         exact(""), 0},
        {"positive_infinity", {"--xpath", "1 div 0", "-"}, exact("Infinity"), exact(""), 0},
        {"negative_infinity", {"--xpath", "-1 div 0", "-"}, exact("-Infinity"), exact(""), 0},
        {"not_a_number", {"--xpath", "0 div 0", "-"}, exact("NaN"), exact(""), 0},
        {"a_half", {"--xpath", "0.5", "-"}, exact("0.5"), exact(""), 0},
        {"one_million_in_exponent_form", {"--xpath", "1000000", "-"}, exact("1e+06"), exact(""), 0},
        {"number_from_text", {"--xpath", "//p[3] * 2", "-"}, exact("7"), exact(""), 0},
        {"negative_zero_from_round", {"--xpath", "round(-0.25)", "-"}, exact("-0"), exact(""), 0},
        // Booleans and strings.
        {"true_comparison", {"--xpath", "//p = 'two'", "-"}, exact("true"), exact(""), 0},
        {"false_comparison", {"--xpath", "count(//p) > 3", "-"}, exact("false"), exact(""), 0},
        {"string_value", {"--xpath", "concat(//p[1], '-', string(//p[2]))", "-"},
         exact("one-two"), exact(""), 0},
        {"number_to_string_has_no_exponent", {"--xpath", "string(1000000)", "-"},
         exact("1000000"), exact(""), 0},
        // Node sets: each node's markup, back to back.
        {"two_elements_back_to_back", {"--xpath", "//p[position() < 3]", "-"},
         exact("<p id=\"a\">one</p><p>two</p>"), exact(""), 0},
        {"attribute_node", {"--xpath", "//p[1]/@id", "-"}, exact(" id=\"a\""), exact(""), 0},
        {"text_nodes", {"--xpath", "//p/text()", "-"}, exact("onetwo3.5"), exact(""), 0},
        {"id_through_the_dtd", {"--xpath", "id('a')", "-"}, exact("<p id=\"a\">one</p>"),
         exact(""), 0},
        {"empty_set", {"--xpath", "//q", "-"}, exact(""), exact("XPath set is empty\n"), 10},
        // The validation stage runs after an empty set, and its status wins.
        {"empty_set_then_validation_still_runs",
         {"--dtdvalid", "book.dtd", "--xpath", "//q", "-"}, exact(""),
         pattern("XPath set is empty\n[^]*does not validate against book.dtd\n"), 3},
        // Refused expressions: the library's message with the caret, then ours.
        {"syntax_error_with_caret", {"--xpath", "//p[", "-"}, exact(""),
         exact("XPath error : Invalid expression: the expression ends too early\n"
               "//p[\n"
               "   ^\n" + failure), 10},
        {"unknown_function", {"--xpath", "frob(1)", "-"}, exact(""),
         exact("XPath error : Evaluation failed: unregistered function\n"
               "frob(1)\n"
               "^\n" + failure), 10},
        {"unbound_prefix", {"--xpath", "//x:p", "-"}, exact(""),
         contains("undefined namespace prefix\n"), 10},
        {"deep_nesting_refused", {"--xpath", std::string(200, '(') + "1" + std::string(200, ')'),
         "-"}, exact(""), pattern("XPath error : Invalid expression: expression nested too "
                                  "deeply\n[^]*XPath evaluation failure\n"), 10},
        {"count_of_a_number_refused", {"--xpath", "count(1)", "-"}, exact(""),
         contains("count() takes a node-set\n"), 10},
        // The step order: the internal subset is gone before the query.
        {"dropdtd_before_the_query", {"--dropdtd", "--xpath", "/", "-"},
         exact("<?xml version=\"1.0\"?>\n<d xmlns:x=\"urn:x\"><p id=\"a\">one</p><p>two</p>"
               "<p x:y=\"1\">3.5</p></d>\n"), exact(""), 0},
    };
    // clang-format on
}

const std::vector<XPathCase> &cases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls don't build the table again.
    static const std::vector<XPathCase> all = buildCases();
    return all;
}

class XPathCaseTest : public testing::TestWithParam<XPathCase> {};

TEST_P(XPathCaseTest, Runs) {
    const XPathCase &c = GetParam();
    // Both choices are const strings that outlive this line, so the reference binds to one of them
    // without a copy.
    const std::string &input = c.input.empty() ? threeParas : c.input;
    // The directory is needed even with the document on standard input, because the validation row
    // opens book.dtd by its bare name.
    cli::expectDocprobe(c.args, input, c.status, c.out, c.err, cli::dataDir());
}

// Gives names such as XPath/XPathCaseTest.Runs/empty_set, so a single expression can be run by
// filter.
INSTANTIATE_TEST_SUITE_P(XPath, XPathCaseTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<XPathCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
