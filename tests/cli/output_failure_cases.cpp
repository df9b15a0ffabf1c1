// CLI cases for writes that cannot be done as asked: the reason from the
// library, the checker's own line and status 6, never a silent success and
// never output that means something else than the document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::contains;
using cli::exact;
using cli::Expect;
using cli::anything;

// Each table row becomes one parameterised test: its arguments and standard input go to a docprobe
// run in the test data directory, and the exit status, standard output and standard error are
// checked against the row. The failing rows expect status 6 and a diagnostic. The last row is the
// contrast: text and CDATA can fall back to a character reference, so the same character ends with
// status 0 there.
struct OutputCase {
    const char *name;
    std::vector<std::string> args;
    // Read by docprobe only in the rows that pass "-" as the document; the rows naming small.xml
    // leave it empty.
    std::string input;
    Expect out;
    Expect err;
    int status;
};

// U+20AC as the UTF-8 bytes E2 82 AC, which ISO-8859-1 cannot represent. A comment has no
// reference syntax to fall back on, unlike text, where &#8364; works. Keep a non-hex character
// after each \xAC, because a hex escape takes in every hex digit that follows.
const std::string euroEverywhere =
    "<p>\xE2\x82\xAC <!-- \xE2\x82\xAC --><![CDATA[\xE2\x82\xAC]]><?pi \xE2\x82\xAC?></p>";

// clang-format off
const std::vector<OutputCase> cases = {
    {"compressed_save_to_missing_folder", {"--compress", "-o", "/nonexistent/x.gz", "small.xml"},
     "", exact(""),
     exact("I/O error : failed to open /nonexistent/x.gz: No such file or directory\n"
           "failed save to /nonexistent/x.gz\n"), 6},
    {"save_to_missing_folder", {"-o", "/nonexistent/dir/x.xml", "small.xml"}, "", exact(""),
     exact("I/O error : failed to open /nonexistent/dir/x.xml: No such file or directory\n"), 6},
    {"unknown_encoding", {"--encode", "NOPE-42", "small.xml"}, "", exact(""),
     exact("output error : unknown encoding NOPE-42\n"), 6},
    {"unknown_encoding_from_memory", {"--memory", "--encode", "NOPE-42", "small.xml"}, "",
     exact(""), exact("output error : unknown encoding NOPE-42\nFailed to save\n"), 6},
    {"character_the_encoding_lacks_in_a_comment", {"--encode", "ISO-8859-1", "-"}, euroEverywhere,
     anything(),
     contains("comment in p: character U+20AC cannot be written in encoding ISO-8859-1\n"), 6},
    {"character_the_encoding_lacks_in_text_and_cdata", {"--encode", "ISO-8859-1", "-"},
     "<p>\xE2\x82\xAC<![CDATA[a\xE2\x82\xAC]]></p>",
     exact("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
           "<p>&#8364;<![CDATA[a]]>&#8364;<![CDATA[]]></p>\n"), exact(""), 0},
};
// clang-format on

class OutputFailureCase : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputFailureCase, Runs) {
    const OutputCase &c = GetParam();
    cli::expectDocprobe(c.args, c.input, c.status, c.out, c.err, cli::dataDir());
}

INSTANTIATE_TEST_SUITE_P(Table, OutputFailureCase, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<OutputCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
