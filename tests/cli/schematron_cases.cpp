// CLI cases for docprobe --schematron: the result line, the text report, the
// quiet and XML forms, and a schema that does not compile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::anything;
using cli::contains;
using cli::exact;
using cli::Expect;

// Runs the program once per table row and checks standard output, standard error and exit status
// together. Each row holds its arguments and the three expected results, and the single test body
// hands them to cli::expectDocprobe with empty standard input and the data directory. Rows reuse
// the same few schemas and documents, so a difference between two results can be traced to one
// option or one input.
struct SchematronCase {
    const char *name;
    std::vector<std::string> args;
    Expect out;
    Expect err;
    // The rows expect 0 for a document that validates, 3 for one that fails, and 5 for a schema
    // that is absent or does not compile. With --sax the broken schema gives 0 and no message.
    int status;
};

// The row that uses this compares exactly, so the order of the two findings matters. Keep it above
// cases, which reads it while globals are initialised in order of definition.
const std::string badReport =
    "schematron/bad.xml:2: /library/book: book b1 has no title\n"
    "schematron/bad.xml:2: /library/book: book b1 has 4 chapters\n";

// clang-format off
const std::vector<SchematronCase> cases = {
    {"valid_document", {"--noout", "--schematron", "schematron/books.sch", "schematron/good.xml"},
     exact(""), exact("schematron/good.xml validates\n"), 0},
    {"text_report_and_failure",
     {"--schematron", "schematron/books.sch", "schematron/bad.xml"}, contains("<library>"),
     exact(badReport + "schematron/bad.xml fails to validate\n"), 3},
    {"noout_makes_the_report_quiet",
     {"--noout", "--schematron", "schematron/books.sch", "schematron/bad.xml"}, exact(""),
     exact("schematron/bad.xml fails to validate\n"), 3},
    {"debug_gives_the_xml_report",
     {"--debug", "--schematron", "schematron/books.sch", "schematron/bad.xml"}, anything(),
     contains("<svrl:failed-assert test=\"title\" location=\"/library/book\">\n"
              "    <svrl:text>book b1 has no title</svrl:text>"), 3},
    {"schema_that_does_not_compile",
     {"--noout", "--schematron", "schematron/broken.sch", "schematron/good.xml"}, exact(""),
     exact("schematron/broken.sch:2: Schematron validity error : assert without a test attribute\n"
           "Schematron schema schematron/broken.sch failed to compile\n"), 5},
    {"missing_schema",
     {"--noout", "--schematron", "schematron/nothere.sch", "schematron/good.xml"}, exact(""),
     contains("Schematron schema schematron/nothere.sch failed to compile\n"), 5},
    {"not_used_by_the_sax_run",
     {"--sax", "--noout", "--schematron", "schematron/broken.sch", "schematron/good.xml"},
     exact(""), exact(""), 0},
};
// clang-format on

class SchematronCaseTest : public testing::TestWithParam<SchematronCase> {};

TEST_P(SchematronCaseTest, Runs) {
    const SchematronCase &c = GetParam();
    cli::expectDocprobe(c.args, "", c.status, c.out, c.err, cli::dataDir());
}

INSTANTIATE_TEST_SUITE_P(Table, SchematronCaseTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<SchematronCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
