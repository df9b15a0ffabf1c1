// Tallies of a conformance run and its comparison with the committed expected results.
#ifndef TESSEL_TEST_CONFORMANCE_XMLTS_RESULTS_H
#define TESSEL_TEST_CONFORMANCE_XMLTS_RESULTS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "xmlts.h"

namespace xmlts {

struct Outcome {
    std::string id;
    std::string category;
    std::string suite;
    bool pass;
    std::string why;
};

// Prints per-category and per-suite totals, then fails the test for every
// case the expected list says passes and that now fails. With
// TESSEL_UPDATE_EXPECTED set the list is rewritten from this run instead.
inline void reportOutcomes(const std::vector<Outcome> &outcomes, const std::string &listName,
                           const char *title) {
    std::map<std::string, std::pair<int, int>> byCategory, bySuite;
    int passed = 0, failed = 0;
    for (const Outcome &o : outcomes) {
        auto &c = byCategory[o.category];
        auto &s = bySuite[o.suite];
        if (o.pass) {
            passed++;
            c.first++;
            s.first++;
        } else {
            failed++;
            c.second++;
            s.second++;
        }
    }
    std::printf("== %s\n", title);
    for (auto &[name, t] : bySuite)
        std::printf("  %-44s Passed: %d / Failed: %d\n", name.c_str(), t.first, t.second);
    for (auto &[name, t] : byCategory)
        std::printf("%-10s Passed: %d / Failed: %d\n", name.c_str(), t.first, t.second);
    std::printf("Total      Passed: %d / Failed: %d\n", passed, failed);

    std::filesystem::path listPath = tessel::test::expectedPath(listName);
    if (updateRequested()) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const Outcome &o : outcomes) rows.emplace_back(o.id, o.pass ? "pass" : "fail");
        writeExpected(listPath, rows);
        std::printf("expected results written to %s\n", listPath.string().c_str());
        return;
    }
    // Without its list the run would pass whatever happened.
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::exists(listPath, ec))
        << "the expected list " << listPath.string()
        << " is missing; create it with TESSEL_UPDATE_EXPECTED=1 and commit it";
    std::map<std::string, std::string> expected = readExpected(listPath);
    int improvements = 0;
    std::string regressions;
    std::map<std::string, bool> ran;
    for (const Outcome &o : outcomes) {
        ran[o.id] = true;
        auto it = expected.find(o.id);
        bool wasPass = it != expected.end() && it->second == "pass";
        if (wasPass && !o.pass) regressions += "  " + o.id + ": " + o.why + "\n";
        if (!wasPass && o.pass) improvements++;
    }
    // A case that vanished from the run (an index read wrongly, a filter
    // gone astray) must not pass silently either.
    std::string missing;
    for (const auto &[id, result] : expected)
        if (ran.count(id) == 0) missing += "  " + id + "\n";
    EXPECT_TRUE(missing.empty()) << "cases of " << listName << " that this run did not run:\n"
                                 << missing;
    if (improvements > 0)
        std::printf(
            "%d case(s) pass that the expected list does not record as passing; "
            "rerun with TESSEL_UPDATE_EXPECTED=1 and commit %s\n",
            improvements, listName.c_str());
    EXPECT_TRUE(regressions.empty()) << "cases that passed before now fail:\n" << regressions;
}

}  // namespace xmlts

#endif
