// CLI cases for docprobe over examples/: what examples/README.md promises a newcomer.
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
using cli::pattern;

// Runs docprobe over the sample documents and checks exit status, standard output and standard
// error against a table. Each row of cases() becomes one test, whose body hands the row to
// cli::expectDocprobe together with the directory from examplesDir(). The rows name their files
// without a path, so they depend on that directory. No row uses the result of another, so order
// does not matter.
struct ExampleCase {
    const char *name;
    std::vector<std::string> args;
    Expect out;
    Expect err;
    int status;
    // Null runs the row. Any other text skips it and is shown as the reason. The default lets a
    // row end after its status.
    const char *waitsFor = nullptr;
};

// xmlParseDTD of a DTD that exists does not return yet (parser module).

std::string examplesDir() {
    // Goes up two levels and then down into examples: a root of /r/a/b gives /r/examples. A
    // trailing slash on the root would use up one of the two steps.
    return (cli::casesRoot().parent_path().parent_path() / "examples").string();
}

// Built on the first call and shared afterwards. The status depends on the stage that fails:
// invalid_book.xml gives 4 with --valid, which validates while parsing, but 3 with --postvalid,
// and the malformed broken.xml gives 1. Patterns use [\s\S] where text may span lines, since a dot
// does not match a newline.
const std::vector<ExampleCase> &cases() {
    // clang-format off
    static const std::vector<ExampleCase> table = {
        {"quick_start", {"--noout", "book.xml"}, exact(""), exact(""), 0},
        {"valid_book", {"--noout", "--valid", "book.xml"}, exact(""), exact(""), 0},
        {"invalid_book", {"--noout", "--valid", "invalid_book.xml"}, exact(""),
         contains("invalid_book.xml:"), 4},
        {"invalid_book_postvalid", {"--noout", "--postvalid", "invalid_book.xml"}, exact(""),
         pattern("[\\s\\S]+\\nDocument invalid_book\\.xml does not validate\\n"), 3},
        {"invalid_book_against_named_dtd",
         {"--noout", "--dtdvalid", "book.dtd", "invalid_book.xml"}, exact(""),
         pattern("[\\s\\S]+\\nDocument invalid_book\\.xml does not validate against "
                 "book\\.dtd\\n"),
         3},
        {"broken", {"--noout", "broken.xml"}, exact(""), contains("broken.xml:5"), 1},
        {"insert", {"--noout", "--insert", "--loaddtd", "book.xml"}, exact(""),
         exact("1 element types can be inserted under root:\nchapter\n"), 0},
        {"canonical", {"--c14n", "book.xml"}, contains("<book lang=\"en\">"), exact(""), 0},
        {"debug_dump", {"--debug", "book.xml"},
         pattern("DOCUMENT\\n[\\s\\S]*ELEMENT book[\\s\\S]*"), exact(""), 0},
        {"relaxng", {"--noout", "--relaxng", "book.rng", "book.xml"}, exact(""),
         exact("book.xml validates\n"), 0},
        {"relaxng_invalid", {"--noout", "--relaxng", "book.rng", "invalid_book.xml"}, exact(""),
         contains("element chapter not allowed here; expected author"), 3},
        {"schema", {"--noout", "--schema", "book.xsd", "book.xml"}, exact(""),
         exact("book.xml validates\n"), 0},
        {"schema_invalid", {"--noout", "--schema", "book.xsd", "invalid_book.xml"}, exact(""),
         contains("Expected is ( author )"), 3},
        {"schematron", {"--noout", "--schematron", "book.sch", "invalid_book.xml"}, exact(""),
         exact("invalid_book.xml fails to validate\n"), 3},
        {"schematron_report", {"--schematron", "book.sch", "invalid_book.xml"}, anything(),
         contains("invalid_book.xml:4: /book: A book needs at least two chapters; this one has 1."),
         3},
        {"xpath", {"--xpath", "string(//chapter[@id='c2'])", "book.xml"},
         exact("Where the angle brackets go."), exact(""), 0},
        {"stream", {"--stream", "--valid", "--noout", "book.xml"}, exact(""), exact(""), 0},
    };
    // clang-format on
    return table;
}

class ExampleCaseTest : public testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleCaseTest, Runs) {
    const ExampleCase &c = GetParam();
    // GTEST_SKIP returns from the body, so docprobe is not started for a skipped row.
    if (c.waitsFor != nullptr) GTEST_SKIP() << "waits: " << c.waitsFor;
    cli::expectDocprobe(c.args, "", c.status, c.out, c.err, examplesDir());
}

// Must stay in the namespace of ExampleCase, where googletest looks it up; otherwise failures show
// the struct as raw bytes.
void PrintTo(const ExampleCase &c, std::ostream *os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleCaseTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<ExampleCase> &info) {
                             // Googletest accepts only letters, digits and underscores here, and
                             // names must be unique within the suite.
                             return std::string(info.param.name);
                         });

}  // namespace
