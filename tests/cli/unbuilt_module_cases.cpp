// CLI cases for options whose library module is not in this build: each
// must fail with its own message and status, never pass as if it had run.
// A case moves to its module's own tests once the module is built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

using cli::exact;
using cli::Expect;

struct UnbuiltCase {
    const char *name;
    std::vector<std::string> args;
    Expect out;
    Expect err;
    int status;
};

const std::string smallDoc = "<?xml version=\"1.0\"?>\n<doc><p>hello</p></doc>\n";

// clang-format off
const std::vector<UnbuiltCase> cases = {
    {"relaxng", {"--relaxng", "nothere.rng", "small.xml"}, exact(smallDoc),
     exact("RELAX NG support is not built in this version\n"
           "Relax-NG schema nothere.rng failed to compile\n"), 5},
    {"schema", {"--noout", "--schema", "nothere.xsd", "small.xml"}, exact(""),
     exact("XML Schema support is not built in this version\n"
           "WXS schema nothere.xsd failed to compile\n"), 5},
    {"schematron", {"--noout", "--schematron", "nothere.sch", "small.xml"}, exact(""),
     exact("Schematron support is not built in this version\n"
           "Schematron schema nothere.sch failed to compile\n"), 5},
    {"stream", {"--stream", "small.xml"}, exact(""),
     exact("The streaming reader is not built in this version\nUnable to open small.xml\n"), 1},
    {"walker", {"--walker", "small.xml"}, exact(""),
     exact("The streaming reader is not built in this version\n"
           "Failed to crate a reader from the document\n"), 1},
    {"pattern", {"--noout", "--pattern", "p", "small.xml"}, exact(""),
     exact("Pattern support is not built in this version\nPattern p failed to compile\n"), 7},
};
// clang-format on

class UnbuiltModuleCase : public testing::TestWithParam<UnbuiltCase> {};

TEST_P(UnbuiltModuleCase, FailsHonestly) {
    const UnbuiltCase &c = GetParam();
    ASSERT_FALSE(cli::docprobePath().empty()) << "built without DOCPROBE_PATH";
    cli::RunResult r = cli::run(cli::docprobePath(), "docprobe", c.args, "", cli::dataDir());
    ASSERT_TRUE(r.started);
    cli::expectRun(r, c.status, c.out, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, UnbuiltModuleCase, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<UnbuiltCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
