// Tests of the conformance report itself: it must fail when its expected
// list is missing and when a listed case was not run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "xmlts_results.h"

namespace {

std::vector<xmlts::Outcome> g_outcomes;

void reportAgainst(const char *list) {
    xmlts::reportOutcomes(g_outcomes, list, "report self-test");
}

TEST(ConformanceReport, FailsWithoutItsExpectedList) {
    g_outcomes = {{"case-1", "valid", "self", true, ""}};
    EXPECT_FATAL_FAILURE(reportAgainst("no-such-list.txt"), "is missing");
}

TEST(ConformanceReport, FailsWhenAListedCaseWasNotRun) {
    // An absolute name keeps the list out of the committed ones.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("report-self-test-" + std::to_string(getpid()));
    const std::string name = path.string();
    {
        std::ofstream out(path);
        out << "case-1 pass\ncase-2 pass\n";
    }
    g_outcomes = {{"case-1", "valid", "self", true, ""}};
    static std::string listName;
    listName = name;
    EXPECT_NONFATAL_FAILURE(reportAgainst(listName.c_str()), "did not run:\n  case-2");
    g_outcomes.push_back({"case-2", "valid", "self", false, "broken"});
    EXPECT_NONFATAL_FAILURE(reportAgainst(listName.c_str()), "case-2: broken");
    std::filesystem::remove(path);
}

}  // namespace
