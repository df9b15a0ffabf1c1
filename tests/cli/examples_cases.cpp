// CLI cases for docprobe over examples/: what examples/README.md promises a newcomer.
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

struct ExampleCase {
    const char *name;
    std::vector<std::string> args;
    Expect out;
    Expect err;
    int status;
    const char *waitsFor = nullptr;
};

// xmlParseDTD of a DTD that exists does not return yet (parser module).

std::string examplesDir() {
    return (cli::casesRoot().parent_path().parent_path() / "examples").string();
}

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
    };
    // clang-format on
    return table;
}

class ExampleCaseTest : public testing::TestWithParam<ExampleCase> {};

TEST_P(ExampleCaseTest, Runs) {
    const ExampleCase &c = GetParam();
    if (c.waitsFor != nullptr) GTEST_SKIP() << "waits: " << c.waitsFor;
    ASSERT_FALSE(cli::docprobePath().empty()) << "built without DOCPROBE_PATH";
    cli::RunResult r = cli::run(cli::docprobePath(), "docprobe", c.args, "", examplesDir());
    ASSERT_TRUE(r.started);
    cli::expectRun(r, c.status, c.out, c.err);
}

void PrintTo(const ExampleCase &c, std::ostream *os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleCaseTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<ExampleCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
