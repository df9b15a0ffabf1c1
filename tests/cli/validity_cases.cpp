// CLI cases for validity messages: validation while parsing in every XML
// read mode (document order, line, excerpt and caret, plain and HTML), an
// invalid document that is then not well formed, and the place given by the
// tree validations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::anything;
using cli::exact;
using cli::Expect;

// Checks the wording, order and place of validity messages by running docprobe on small documents
// and comparing standard error and exit status with a table row. The expected texts are shared, so
// the different ways of reading one document must give identical messages. The rows are built by
// cases(), copied by gtest and run one at a time by the Runs test, which makes its checks itself.
// A row has no field for standard output, because it must stay empty in each case.
struct ValidityCase {
    const char *name;
    std::vector<std::string> args;
    Expect err;
    int status;
};

// validity.xml: a duplicate ID on line 9, an undeclared element on line 10,
// and the root's content model broken, seen at its end tag on line 11. Each
// fault is reported once, in that order.
const std::string whileParsing =
    "validity.xml:9: validity error : ID x already defined\n"
    "  <a id=\"x\"/>\n"
    "  ^\n"
    "validity.xml:10: validity error : No declaration for element c\n"
    "  <c/>\n"
    "  ^\n"
    "validity.xml:11: validity error : Element r content does not follow the DTD, expecting (a , "
    "b), got (a a c)\n"
    "</r>\n"
    "^\n";

// The same three faults in the same order as the plain text. The excerpt's angle brackets are
// escaped but the caret keeps its plain column: two spaces stand before both &lt;a and the caret.
// No line break separates a closing pre tag from the next p tag, and an exact match depends on
// that.
const std::string whileParsingHtml =
    "<p>validity.xml:9: <b>validity error</b>: ID x already defined\n</p>\n"
    "<pre>\n  &lt;a id=\"x\"/&gt;\n  ^\n</pre>"
    "<p>validity.xml:10: <b>validity error</b>: No declaration for element c\n</p>\n"
    "<pre>\n  &lt;c/&gt;\n  ^\n</pre>"
    "<p>validity.xml:11: <b>validity error</b>: Element r content does not follow the DTD, "
    "expecting (a , b), got (a a c)\n</p>\n"
    "<pre>\n&lt;/r&gt;\n^\n</pre>";

// The tree has no source at hand: file, line and element.
const std::string onTheTree =
    "validity.xml:7: element r: validity error : Element r content does not follow the DTD, "
    "expecting (a , b), got (a a c)\n"
    "validity.xml:9: element a: validity error : ID x already defined\n"
    "validity.xml:10: element c: validity error : No declaration for element c\n";

std::vector<ValidityCase> cases() {
    // clang-format off
    return {
        {"valid_reports_while_parsing", {"--valid", "--noout", "validity.xml"}, exact(whileParsing), 4},
        {"valid_push", {"--valid", "--push", "--noout", "validity.xml"}, exact(whileParsing), 4},
        {"valid_memory", {"--valid", "--memory", "--noout", "validity.xml"}, exact(whileParsing), 4},
        {"valid_test_io", {"--valid", "--testIO", "--noout", "validity.xml"}, exact(whileParsing), 4},
        {"valid_sax1", {"--valid", "--sax1", "--noout", "validity.xml"}, exact(whileParsing), 4},
        {"valid_repeat_context", {"--valid", "--repeat", "--noout", "validity.xml"}, anything(), 4},
        {"valid_push_of_a_valid_document", {"--valid", "--push", "--noout", "book.xml"}, exact(""), 0},
        {"valid_memory_of_a_valid_document", {"--valid", "--memory", "--noout", "book.xml"}, exact(""), 0},
        {"valid_htmlout_same_lines_and_excerpts",
         {"--valid", "--htmlout", "--nowrap", "--noout", "validity.xml"}, exact(whileParsingHtml), 3},
        {"invalid_then_not_well_formed",
         {"--valid", "--noout", "invalid_then_broken.xml"},
         exact("invalid_then_broken.xml:7: validity error : No declaration for element z\n"
               "  <z/>\n"
               "  ^\n"
               "invalid_then_broken.xml:9: parser error : Opening and ending tag mismatch: a line 8 and r\n"
               "</r>\n"
               "^\n"), 1},
        {"postvalid_names_file_line_element", {"--postvalid", "--noout", "validity.xml"},
         exact(onTheTree + "Document validity.xml does not validate\n"), 3},
        {"dtdvalid_names_file_line_element", {"--dtdvalid", "closed.dtd", "--noout", "validity.xml"},
         exact("validity.xml:7: element r: validity error : Element r content does not follow the DTD, "
               "expecting (a), got (a a c)\n"
               "validity.xml:8: element a: validity error : No declaration for attribute id of element a\n"
               "validity.xml:9: element a: validity error : No declaration for attribute id of element a\n"
               "validity.xml:10: element c: validity error : No declaration for element c\n"
               "Document validity.xml does not validate against closed.dtd\n"), 3},
    };
    // clang-format on
}

class ValidityCaseTest : public testing::TestWithParam<ValidityCase> {};

TEST_P(ValidityCaseTest, Runs) {
    const ValidityCase &c = GetParam();
    // Stops here if the build gave no program path, so that the failure names the cause instead of
    // a run that could not start.
    ASSERT_FALSE(cli::docprobePath().empty()) << "built without DOCPROBE_PATH";
    cli::RunResult r = cli::run(cli::docprobePath(), "docprobe", c.args, "", cli::dataDir());
    // Fatal, because signal, status and output say nothing about docprobe if it never started. The
    // checks that follow are not fatal, so one run shows all its mismatches together.
    ASSERT_TRUE(r.started);
    // Checked apart from the status, so that a crash is reported as a crash and not just as a
    // wrong number.
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_FALSE(cli::hasSanitizerReport(r.err)) << r.err;
    EXPECT_EQ(r.status, c.status) << "stderr:\n" << r.err;
    // Each row passes --noout, so no document is printed, and the messages go to standard error
    // even as HTML.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(cli::matches(c.err, r.err)) << "stderr:\n"
                                            << r.err << "\nexpected " << cli::describe(c.err);
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ValidityCase.
// Without it a failure would show the parameter as raw bytes, since the struct has no stream
// operator.
void PrintTo(const ValidityCase &c, std::ostream *os) {
    *os << c.name;
}

// The vector returned by cases() is a temporary; that is fine because ValuesIn copies its elements
// before it goes away.
INSTANTIATE_TEST_SUITE_P(Validity, ValidityCaseTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<ValidityCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
