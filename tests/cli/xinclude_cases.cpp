// CLI cases for docprobe's XInclude options: what is included, the marker
// nodes, base fix-up, failures, search paths and the timing line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::contains;
using cli::exact;
using cli::Expect;

// Runs docprobe on documents with XInclude elements and compares the printed tree, the messages
// and the exit status with a table row. The expected documents are put together from two shared
// strings, the XML declaration and the namespace declaration, which must be defined above the
// table that uses them. The single test passes each row on to cli::expectDocprobe.
struct XIncludeCase {
    const char *name;
    // --nofixup-base-uris and --noxincludenode each appear without --xinclude, and their rows
    // still expect the inclusion to be done.
    std::vector<std::string> args;
    // An included element's xml:base is relative to the document around it: in the nested row leaf
    // has "leaf.xml", not "sub/leaf.xml", because its parent already has the base sub/inner.xml.
    Expect out;
    Expect err;
    // A failed load alone does not decide this. The refused network address expects 0 because its
    // fallback is used, while nowhere.xml has none and expects 1, even though the tree is still
    // printed.
    int status;
};

const std::string decl = "<?xml version=\"1.0\"?>\n";
// Has no space at either end, so the rows write "<doc " before it and put ">" or a further
// attribute after it.
const std::string xiNs = "xmlns:xi=\"http://www.w3.org/2001/XInclude\"";

// clang-format off
const std::vector<XIncludeCase> cases = {
    {"xml_and_text", {"--xinclude", "xinclude/main.xml"},
     exact(decl + "<doc " + xiNs + "><part xml:base=\"part.xml\">p</part><t>a note</t></doc>\n"),
     exact(""), 0},
    {"without_the_option_nothing_is_included", {"xinclude/main.xml"},
     exact(decl + "<doc " + xiNs + "><xi:include href=\"part.xml\"/><t><xi:include "
           "href=\"note.txt\" parse=\"text\"/></t></doc>\n"),
     exact(""), 0},
    {"no_base_fixup", {"--nofixup-base-uris", "xinclude/main.xml"},
     exact(decl + "<doc " + xiNs + "><part>p</part><t>a note</t></doc>\n"), exact(""), 0},
    {"markers_in_the_tree", {"--debug", "--xinclude", "xinclude/main.xml"},
     contains("    XINCLUDE_START\n    ELEMENT part line 1\n"), exact(""), 0},
    {"no_markers", {"--debug", "--noxincludenode", "xinclude/main.xml"},
     contains("    NSDECL xi \"http://www.w3.org/2001/XInclude\"\n    ELEMENT part line 1\n"),
     exact(""), 0},
    {"nested_bases_relative_to_each_parent", {"--xinclude", "xinclude/nested.xml"},
     exact(decl + "<doc " + xiNs + "><inner " + xiNs + " xml:base=\"sub/inner.xml\">"
           "<leaf xml:base=\"leaf.xml\"/></inner></doc>\n"),
     exact(""), 0},
    {"missing_resource_keeps_the_tree", {"--xinclude", "xinclude/missing.xml"},
     exact(decl + "<doc " + xiNs + "><xi:include href=\"nowhere.xml\"/></doc>\n"),
     exact("I/O warning : failed to load external entity \"xinclude/nowhere.xml\"\n"
           "xinclude/missing.xml:1: element include: XInclude error : could not load "
           "xinclude/nowhere.xml, and no fallback was found\n"),
     1},
    {"self_inclusion", {"--noout", "--xinclude", "xinclude/loop.xml"}, exact(""),
     exact("xinclude/loop.xml:1: element include: XInclude error : inclusion loop: "
           "\"loop.xml\" includes the document in itself\n"),
     1},
    {"network_refused_fallback_used", {"--xinclude", "xinclude/network.xml"},
     exact(decl + "<doc " + xiNs + ">offline</doc>\n"),
     contains("failed to load external entity \"http://example.com/x.xml\""), 0},
    {"found_through_the_search_path", {"--xinclude", "--path", "paths/c", "xinclude/pathed.xml"},
     exact(decl + "<doc " + xiNs + "><found xml:base=\"../paths/c/found-by-path.xml\"/></doc>\n"),
     exact(""), 0},
    {"not_found_without_the_search_path", {"--noout", "--xinclude", "xinclude/pathed.xml"},
     exact(""), contains("no fallback was found\n"), 1},
    {"timing_line", {"--noout", "--timing", "--xinclude", "xinclude/main.xml"}, exact(""),
     cli::pattern("Parsing took [0-9]+ ms\nXinclude processing took [0-9]+ ms\n"
                  "Freeing took [0-9]+ ms\n"),
     0},
};
// clang-format on

class DocprobeXInclude : public testing::TestWithParam<XIncludeCase> {};

TEST_P(DocprobeXInclude, Runs) {
    const XIncludeCase &c = GetParam();
    // The directory lets rows name files as xinclude/main.xml, and the expected messages repeat
    // those names as given.
    cli::expectDocprobe(c.args, "", c.status, c.out, c.err, cli::dataDir());
}

// The test's name is the row's name, so names must be unique and free of spaces and hyphens. The
// lambda returns a C string, which gtest turns into a std::string.
INSTANTIATE_TEST_SUITE_P(Cases, DocprobeXInclude, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<XIncludeCase> &i) { return i.param.name; });

}  // namespace
