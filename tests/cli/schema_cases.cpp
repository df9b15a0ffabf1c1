// CLI cases for docprobe --schema: tree, SAX-stream validation and refused schemas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::contains;
using cli::exact;
using cli::Expect;

struct SchemaCase {
    const char *name;
    std::vector<std::string> args;
    Expect out;
    Expect err;
    int status;
};

const std::string badMessages =
    "schema/books_bad.xml:3: element book: Schemas validity error : Element 'book', attribute "
    "'qty': [facet 'maxInclusive'] The value '120' is greater than the maximum value allowed "
    "('100').\n"
    "schema/books_bad.xml:3: element price: Schemas validity error : Element 'price': '12,50' is "
    "not a valid value of the atomic type 'xs:decimal'.\n"
    "schema/books_bad.xml:4: element book: Schemas validity error : Element 'book': Missing child "
    "element(s). Expected is ( author ).\n";

// clang-format off
const std::vector<SchemaCase> cases = {
    {"tree_valid", {"--noout", "--schema", "schema/books.xsd", "schema/books.xml"}, exact(""),
     exact("schema/books.xml validates\n"), 0},
    {"tree_invalid", {"--noout", "--schema", "schema/books.xsd", "schema/books_bad.xml"}, exact(""),
     exact(badMessages + "schema/books_bad.xml fails to validate\n"), 3},
    {"sax_valid", {"--sax", "--schema", "schema/books.xsd", "schema/books.xml"},
     contains("SAX.startElementNs(price, NULL, NULL, 0, 0, 0)\nSAX.characters(12.50, 5)\n"),
     exact("schema/books.xml validates\n"), 0},
    {"sax_invalid", {"--sax", "--schema", "schema/books.xsd", "schema/books_bad.xml"},
     contains("SAX.endDocument()\n"),
     exact(badMessages + "schema/books_bad.xml fails to validate\n"), 3},
    {"sax_repeat_quiet", {"--sax", "--repeat", "--schema", "schema/books.xsd", "schema/books_bad.xml"},
     cli::anything(), contains(badMessages), 0},
    {"unresolved_type", {"--noout", "--schema", "schema/broken.xsd", "schema/books.xml"}, exact(""),
     exact("schema/broken.xsd:3: element element: Schemas parser error : Element "
           "'{http://www.w3.org/2001/XMLSchema}element': The QName value '{}missing' of the "
           "attribute 'type' does not resolve to a(n) type definition (src-resolve).\n"
           "WXS schema schema/broken.xsd failed to compile\n"), 5},
    {"missing_schema", {"--noout", "--schema", "nothere.xsd", "small.xml"}, exact(""),
     contains("WXS schema nothere.xsd failed to compile\n"), 5},
};
// clang-format on

class SchemaCliCase : public testing::TestWithParam<SchemaCase> {};

TEST_P(SchemaCliCase, Runs) {
    const SchemaCase &c = GetParam();
    ASSERT_FALSE(cli::docprobePath().empty()) << "built without DOCPROBE_PATH";
    cli::RunResult r = cli::run(cli::docprobePath(), "docprobe", c.args, "", cli::dataDir());
    ASSERT_TRUE(r.started);
    cli::expectRun(r, c.status, c.out, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, SchemaCliCase, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<SchemaCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
