// CLI cases for --relaxng on the tree pipeline: valid and invalid documents, schemas that do not
// compile, includes found through --path, and the options that exclude or outrank RELAX NG.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::contains;
using cli::exact;
using cli::Expect;

// Runs docprobe with --relaxng once for each table row and compares exit status, standard output
// and standard error with what the row expects. The rows fall into three outcomes: status 0 when
// the document validates, 3 when it does not, and 5 when the schema does not compile. File names
// in the arguments are relative to the test data directory, where the process starts.
struct RelaxNGCase {
    const char *name;
    std::vector<std::string> args;
    // Empty in the rows with --noout. The refused-schema row leaves that option out to show that
    // the document is still written although the status is 5.
    Expect out;
    // With exact() a row also fixes the order of the messages and that none is repeated;
    // contains() checks a fragment and leaves room for other text around it.
    Expect err;
    int status;
};

const std::string smallDoc = "<?xml version=\"1.0\"?>\n<doc><p>hello</p></doc>\n";

// clang-format off
const std::vector<RelaxNGCase> cases = {
    {"valid", {"--noout", "--relaxng", "rng_doc.rng", "rng_valid.xml"}, exact(""),
     exact("rng_valid.xml validates\n"), 0},
    {"invalid_each_fault_once",
     {"--noout", "--relaxng", "rng_doc.rng", "rng_invalid.xml"}, exact(""),
     exact("rng_invalid.xml:2: element section: Relax-NG validity error : value 'tuesday' "
           "invalid for attribute day of element section; expected one of monday, sunday\n"
           "rng_invalid.xml:2: element section: Relax-NG validity error : attribute id missing "
           "on element section\n"
           "rng_invalid.xml:3: element para: Relax-NG validity error : element para not allowed "
           "here; expected title\n"
           "rng_invalid.xml fails to validate\n"), 3},
    {"schema_refused_document_still_output", {"--relaxng", "rng_bad.rng", "small.xml"},
     exact(smallDoc),
     exact("rng_bad.rng:2: Relax-NG parser error : ref 'missing' names no define of its "
           "grammar\nRelax-NG schema rng_bad.rng failed to compile\n"), 5},
    {"schema_missing", {"--noout", "--relaxng", "nothere.rng", "small.xml"}, exact(""),
     contains("Relax-NG schema nothere.rng failed to compile\n"), 5},
    {"include_found_through_path",
     {"--noout", "--path", "paths/c", "--relaxng", "rng_include.rng", "small.xml"}, exact(""),
     exact("small.xml validates\n"), 0},
    {"include_not_found",
     {"--noout", "--relaxng", "rng_include.rng", "small.xml"}, exact(""),
     contains("could not read the document 'rng_part.rng' named by include\n"
              "Relax-NG schema rng_include.rng failed to compile\n"), 5},
    {"relaxng_outranks_schema",
     {"--noout", "--relaxng", "rng_doc.rng", "--schema", "nothere.xsd", "rng_valid.xml"},
     exact(""), exact("rng_valid.xml validates\n"), 0},
    {"document_not_in_schema", {"--noout", "--relaxng", "rng_doc.rng", "small.xml"}, exact(""),
     exact("small.xml:2: element p: Relax-NG validity error : element p not allowed here; "
           "expected section\nsmall.xml fails to validate\n"), 3},
};
// clang-format on

class RelaxNGCliCase : public testing::TestWithParam<RelaxNGCase> {};

TEST_P(RelaxNGCliCase, Runs) {
    const RelaxNGCase &c = GetParam();
    // The empty string is standard input; these rows name their documents as files.
    cli::expectDocprobe(c.args, "", c.status, c.out, c.err, cli::dataDir());
}

INSTANTIATE_TEST_SUITE_P(Table, RelaxNGCliCase, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<RelaxNGCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
