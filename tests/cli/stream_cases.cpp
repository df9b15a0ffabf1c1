// CLI cases for docprobe --stream and --walker: reader traces, pattern matches, validation,
// failures and timing labels.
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

// Runs docprobe with --stream or --walker once per table row and compares its standard output,
// standard error and exit status with what the row expects. The traces above the table are shared,
// so the stream and the walk are held to the same lines for the same document. They must be
// defined before the table, because objects at namespace scope are initialised in the order they
// are written and the rows take their text while the table is built. From there a row reaches the
// Runs test through ValuesIn and GetParam, and cli::expectDocprobe does the comparing.
struct StreamCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores; gtest stops at registration otherwise.
    const char *name;
    // Passed in this order. A row that names its document twice, such as small.xml small.xml after
    // a refused pattern, checks that the refusal is reported once and not once per document.
    std::vector<std::string> args;
    // In a trace line the first number is the depth and the second the node type: 1 for an
    // element's start, 15 for its end, 3 for text. The number after the name is 1 for an empty
    // element, so "2 1 q:b 1 0" has no "2 15 q:b" line to close it.
    Expect out;
    // Rows with times use a pattern with [0-9]+, since the milliseconds differ from run to run.
    // The prefix rows mark a boundary: --stream refuses p:a as unbound while --walker compiles it,
    // and under --walker a10:x compiles but a11:x, the eleventh declaration, does not.
    Expect err;
    // The rows expect 1 when a document can't be opened or parsed, 3 when it does not validate, 5
    // when a schema is refused and 7 when a pattern is refused. A missing file read with --memory
    // is the exception: it expects silence and 0, where plain --stream expects a warning and 1.
    int status;
};

// stream/prefixed.xml read node by node: a text value with a line break
// spreads over two lines; empty elements have no end node.
const std::string prefixedTrace =
    "0 1 r 0 0\n"
    "1 1 p:a 0 0\n"
    "2 1 b 0 0\n"
    "3 3 #text 0 1 one\ntwo\n"
    "2 15 b 0 0\n"
    "1 15 p:a 0 0\n"
    "1 1 c 0 0\n"
    "2 1 q:b 1 0\n"
    "2 1 b 1 0\n"
    "1 15 c 0 0\n"
    "0 15 r 0 0\n";

// stream/halfway.xml up to where the reader needs what never comes.
const std::string halfwayTrace =
    "0 1 doc 0 0\n"
    "1 1 a 0 0\n"
    "2 3 #text 0 1 1\n"
    "1 15 a 0 0\n"
    "1 1 a 0 0\n"
    "2 3 #text 0 1 2\n"
    "1 15 a 0 0\n"
    "1 1 a 0 0\n";

// small.xml: a root, one child, one text.
const std::string smallTrace =
    "0 1 doc 0 0\n"
    "1 1 p 0 0\n"
    "2 3 #text 0 1 hello\n"
    "1 15 p 0 0\n"
    "0 15 doc 0 0\n";

// Offsets count from zero: in a[2] the a is at 0 and the bracket that opens the predicate at 1.
// Both refused_once rows match this text exactly with two documents given, so a second copy of the
// message would fail them.
const std::string predicateRefused =
    "pattern error : Pattern \"a[2]\": a predicate at offset 1 is outside the streamable subset\n"
    "Pattern a[2] failed to compile\n";

// clang-format off
const std::vector<StreamCase> cases = {
    // Traces: the stream and the walk give the same lines.
    {"stream_debug_trace", {"--stream", "--debug", "stream/prefixed.xml"}, exact(prefixedTrace), exact(""), 0},
    {"walker_debug_trace", {"--walker", "--debug", "stream/prefixed.xml"}, exact(prefixedTrace), exact(""), 0},
    {"stream_memory_trace", {"--stream", "--memory", "--debug", "small.xml"}, exact(smallTrace), exact(""), 0},
    {"stream_quiet", {"--stream", "small.xml"}, exact(""), exact(""), 0},
    {"walker_quiet", {"--walker", "small.xml"}, exact(""), exact(""), 0},

    // Patterns.
    {"stream_pattern_matches", {"--stream", "--pattern", "b", "stream/prefixed.xml"},
     exact("Node /r/p:a/b matches pattern b\nNode /r/c/b matches pattern b\n"), exact(""), 0},
    {"stream_pattern_union", {"--stream", "--pattern", "/r/c/b|c", "stream/prefixed.xml"},
     exact("Node /r/c matches pattern /r/c/b|c\nNode /r/c/b matches pattern /r/c/b|c\n"), exact(""), 0},
    {"stream_prefix_unbound", {"--stream", "--pattern", "p:a", "stream/prefixed.xml"}, exact(""),
     exact("pattern error : Pattern \"p:a\": the prefix p is not bound to a namespace\n"
           "Pattern p:a failed to compile\n"), 7},
    {"walker_prefix_from_root", {"--walker", "--pattern", "p:a", "stream/prefixed.xml"},
     exact("Node /r/p:a matches pattern p:a\n"), exact(""), 0},
    {"walker_prefix_of_descendant_unbound", {"--walker", "--pattern", "q:b", "stream/prefixed.xml"},
     exact(""), contains("Pattern q:b failed to compile\n"), 7},
    {"walker_tenth_declaration_bound", {"--walker", "--pattern", "a10:x", "stream/ns12.xml"},
     exact("Node /doc/a10:x matches pattern a10:x\n"), exact(""), 0},
    {"walker_eleventh_declaration_unbound", {"--walker", "--pattern", "a11:x", "stream/ns12.xml"},
     exact(""), contains("Pattern a11:x failed to compile\n"), 7},
    {"stream_pattern_refused_once", {"--stream", "--pattern", "a[2]", "small.xml", "small.xml"},
     exact(""), exact(predicateRefused), 7},
    {"walker_pattern_refused_once", {"--walker", "--pattern", "a[2]", "small.xml", "small.xml"},
     exact(""), exact(predicateRefused), 7},

    // Opening and reading failures.
    {"memory_missing_file", {"--stream", "--memory", "nothere.xml"}, exact(""), exact(""), 0},
    {"memory_empty_file", {"--stream", "--memory", "empty.xml"}, exact(""), exact(""), 0},
    {"unable_to_open", {"--stream", "nothere.xml"}, exact(""),
     exact("I/O warning : failed to load external entity \"nothere.xml\"\nUnable to open nothere.xml\n"), 1},
    {"fails_half_way", {"--stream", "--debug", "stream/halfway.xml"}, exact(halfwayTrace),
     exact("stream/halfway.xml:3: parser error : Premature end of data in tag a line 2\n"
           "<doc><a>1</a><a>2</a><a>\n"
           "                       ^\n"
           "stream/halfway.xml : failed to parse\n"), 1},
    {"malformed", {"--stream", "broken.xml"}, exact(""),
     contains("broken.xml:3: parser error : Opening and ending tag mismatch: p line 3 and doc\n"), 1},

    // Validation while reading.
    {"stream_valid_invalid", {"--stream", "--valid", "invalid.xml"}, exact(""),
     contains("Document invalid.xml does not validate\n"), 3},
    {"stream_valid_valid", {"--stream", "--valid", "book.xml"}, exact(""), exact(""), 0},
    {"stream_valid_no_dtd", {"--stream", "--valid", "small.xml"}, exact(""),
     contains("validity error : no DTD found!\n"), 3},
    {"stream_loaddtd_entity", {"--stream", "--loaddtd", "--noent", "--debug", "book.xml"},
     contains("0 10 book 0 0\n"), exact(""), 0},
    {"stream_relaxng_refused_once", {"--stream", "--relaxng", "rng_bad.rng", "rng_valid.xml", "rng_valid.xml"},
     exact(""), exact("rng_bad.rng:2: Relax-NG parser error : ref 'missing' names no define of its grammar\n"
                      "Relax-NG schema rng_bad.rng failed to compile\n"), 5},
    {"stream_relaxng_validates", {"--stream", "--relaxng", "rng_doc.rng", "rng_valid.xml"}, exact(""),
     exact("rng_valid.xml validates\n"), 0},
    {"stream_relaxng_fails", {"--stream", "--relaxng", "rng_doc.rng", "rng_invalid.xml"}, exact(""),
     exact("rng_invalid.xml:2: element section: Relax-NG validity error : value 'tuesday' invalid for attribute day of element section; expected one of monday, sunday\n"
           "rng_invalid.xml:2: element section: Relax-NG validity error : attribute id missing on element section\n"
           "rng_invalid.xml:3: element para: Relax-NG validity error : element para not allowed here; expected title\n"
           "rng_invalid.xml fails to validate\n"), 3},
    {"stream_relaxng_timing", {"--stream", "--timing", "--relaxng", "rng_doc.rng", "rng_valid.xml"}, exact(""),
     pattern("Compiling the schemas took [0-9]+ ms\nParsing and validating took [0-9]+ ms\nrng_valid.xml validates\n"), 0},
    {"stream_schema_validates", {"--stream", "--schema", "schema/books.xsd", "schema/books.xml"},
     exact(""), exact("schema/books.xml validates\n"), 0},
    {"stream_schema_fails", {"--stream", "--schema", "schema/books.xsd", "schema/books_bad.xml"}, exact(""),
     contains("schema/books_bad.xml:4: element book: Schemas validity error : Element 'book': "
              "Missing child element(s). Expected is ( author ).\nschema/books_bad.xml fails to validate\n"), 3},
    {"stream_schema_refused_once", {"--stream", "--schema", "schema/broken.xsd", "schema/books.xml", "schema/books.xml"},
     exact(""), contains("XSD schema schema/broken.xsd failed to compile\n"), 5},
    {"stream_schema_timing", {"--stream", "--timing", "--schema", "schema/books.xsd", "schema/books.xml"}, exact(""),
     pattern("Compiling the schemas took [0-9]+ ms\nParsing took [0-9]+ ms\nschema/books.xml validates\n"), 0},

    // Timing labels.
    {"stream_timing", {"--stream", "--timing", "small.xml"}, exact(""), pattern("Parsing took [0-9]+ ms\n"), 0},
    {"stream_valid_timing", {"--stream", "--valid", "--timing", "book.xml"}, exact(""),
     pattern("Parsing and validating took [0-9]+ ms\n"), 0},
    {"stream_timing_repeat", {"--stream", "--timing", "--repeat", "small.xml"}, exact(""),
     pattern("100 iterations took [0-9]+ ms\n"), 0},
    {"walker_timing", {"--walker", "--timing", "small.xml"}, exact(""),
     pattern("Parsing took [0-9]+ ms\nwalking through the doc took [0-9]+ ms\nFreeing took [0-9]+ ms\n"), 0},
    {"walker_timing_repeat", {"--walker", "--timing", "--repeat", "small.xml"}, exact(""),
     pattern("100 iterations took [0-9]+ ms\n"), 0},
};
// clang-format on

class StreamCaseTest : public testing::TestWithParam<StreamCase> {};

// One body serves the whole table, so a new case needs only a new row. gtest runs it once per row
// and reports each under its own name, and a failing row does not keep the others from running.
TEST_P(StreamCaseTest, Runs) {
    // The reference stays valid for the whole test, because gtest keeps the parameter alive while
    // the body runs.
    const StreamCase &c = GetParam();
    // The empty string is the program's standard input, as these rows read named files. The data
    // directory goes along because the rows and the expected messages use relative names such as
    // stream/halfway.xml, which must appear unchanged in the output.
    cli::expectDocprobe(c.args, "", c.status, c.out, c.err, cli::dataDir());
}

// ValuesIn copies the rows into gtest's own storage. The names come out as
// Table/StreamCaseTest.Runs/stream_quiet, which is the form a test filter has to match.
INSTANTIATE_TEST_SUITE_P(Table, StreamCaseTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<StreamCase> &info) {
                             // Without this generator gtest would number the tests by position,
                             // and adding a row in the middle would rename those after it.
                             return std::string(info.param.name);
                         });

}  // namespace
