// CLI cases for docprobe: memory ceilings from tiny to generous over a few
// documents and input modes. Every run must end cleanly: the refusal message
// names the ceiling, the status says what failed last, and nothing crashes or
// leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli_paths.h"
#include "cli_process.h"

namespace {

struct SweepCase {
    std::string name;
    std::vector<std::string> args;  // without the ceiling
    // Statuses a run may end with once an allocation was refused: besides the
    // refusal's own and a failed parse, a stage that fails because of it may
    // have the last word (6 output, 3 validation, 255 for the validation
    // context that could not be made).
    std::vector<int> refusedStatuses = {9, 1};
};

const int ceilings[] = {1, 100, 1000, 3000, 6000, 12000, 25000, 50000, 100000, 400000, 20000000};

const SweepCase documents[] = {
    {"small", {"--noout", "small.xml"}},
    {"entities", {"--noout", "entities.xml"}},
    {"entities_noent", {"--noent", "--noout", "entities.xml"}},
    {"book_with_dtd", {"--loaddtd", "--noout", "book.xml"}},
    {"push", {"--push", "--noout", "entities.xml"}},
    {"memory", {"--memory", "--noout", "entities.xml"}},
    {"test_io", {"--testIO", "--noout", "entities.xml"}},
    {"broken", {"--noout", "broken.xml"}},
    {"search_path", {"--path", "paths/a paths/c", "--loaddtd", "--noout", "needs_dtd.xml"}},
    {"htmlout", {"--htmlout", "--noout", "entity_error.xml"}},
    {"generated", {"--auto", "--noout"}},
    {"repeat", {"--repeat", "--noout", "small.xml"}},
    {"save", {"entities.xml"}, {9, 1, 6}},
    {"save_format_encode", {"--format", "--encode", "ISO-8859-1", "entities.xml"}, {9, 1, 6}},
    {"memory_dump", {"--memory", "--format", "entities.xml"}, {9, 1, 6}},
    {"c14n", {"--c14n", "entities.xml"}, {9, 1, 6}},
    {"debug_dump", {"--debug", "entities.xml"}, {9, 1}},
    {"copy_insert", {"--copy", "--insert", "--loaddtd", "--noout", "book.xml"}, {9, 1}},
    {"postvalid", {"--postvalid", "--debugent", "--noout", "book.xml"}, {9, 1, 3, 255}},
    {"dtdvalid_missing", {"--dtdvalid", "nothere.dtd", "--noout", "small.xml"}, {9, 1, 2, 255}},
};

struct CeilingRun {
    SweepCase doc;
    int ceiling;
};

std::vector<CeilingRun> allRuns() {
    std::vector<CeilingRun> runs;
    for (const SweepCase &d : documents) {
        for (int c : ceilings) runs.push_back({d, c});
    }
    return runs;
}

void PrintTo(const CeilingRun &run, std::ostream *os) {
    *os << run.doc.name << " under " << run.ceiling << " bytes";
}

class MaxmemSweep : public testing::TestWithParam<CeilingRun> {};

TEST_P(MaxmemSweep, EndsCleanly) {
    const CeilingRun &run = GetParam();
    std::vector<std::string> args{"--maxmem", std::to_string(run.ceiling)};
    args.insert(args.end(), run.doc.args.begin(), run.doc.args.end());
    cli::RunResult r = cli::run(cli::docprobePath(), "docprobe", args, "", cli::dataDir());
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_FALSE(cli::hasSanitizerReport(r.err)) << r.err;

    const std::string refusal =
        "Ran out of memory needs > " + std::to_string(run.ceiling) + " bytes";
    bool refused = false;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Ran out of memory", 0) == 0) {
            EXPECT_EQ(line, refusal);
            refused = true;
        }
    }
    // The broken document fails to parse whatever the ceiling; the page
    // document fails too. Otherwise a run without refusal succeeds, and a run
    // with one ends with the refusal's status or with the failure it caused.
    bool failsAnyway = run.doc.name == "broken" || run.doc.name == "htmlout";
    bool failsWithDtd = run.doc.name == "dtdvalid_missing";
    if (refused && !failsAnyway && !failsWithDtd) {
        // A refusal is reported as that, never as a fault of the document.
        std::istringstream again(r.err);
        for (std::string line; std::getline(again, line);) {
            bool diagnostic = line.find(" error : ") != std::string::npos ||
                              line.find("failed to load") != std::string::npos;
            if (diagnostic) {
                EXPECT_NE(line.find("Memory allocation failed"), std::string::npos) << r.err;
            }
        }
    }
    if (refused) {
        const std::vector<int> &allowed = run.doc.refusedStatuses;
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), r.status), allowed.end())
            << "status " << r.status << "\n"
            << r.err;
    } else if (failsAnyway) {
        EXPECT_EQ(r.status, 1) << r.err;
    } else if (failsWithDtd) {
        EXPECT_EQ(r.status, 2) << r.err;
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Ceilings, MaxmemSweep, testing::ValuesIn(allRuns()),
                         [](const testing::TestParamInfo<CeilingRun> &info) {
                             return info.param.doc.name + "_" + std::to_string(info.param.ceiling);
                         });

TEST(MaxmemSweep, GenerousCeilingIsSilent) {
    cli::RunResult r =
        cli::run(cli::docprobePath(), "docprobe",
                 {"--maxmem", "20000000", "--noout", "entities.xml"}, "", cli::dataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
