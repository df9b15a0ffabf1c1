// Every test binary counts the library's memory per test: the counting
// allocator is installed before the first test, and a test that leaves blocks
// behind fails the run with its name and the count.
#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/globals.h>
#include <tessel/xmlmemory.h>

#include <string>
#include <vector>

#include "leak_check.h"

namespace tessel::test {
namespace {

std::vector<std::string> g_leaks;
int g_blocksAtStart = 0;

class LeakListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override {
        xmlResetLastError();
        g_blocksAtStart = xmlMemBlocks();
    }
    void OnTestEnd(const testing::TestInfo &info) override {
        // The last error keeps copies of its strings; it is no leak.
        xmlResetLastError();
        int left = xmlMemBlocks() - g_blocksAtStart;
        // Tables the library builds once for the process (the default
        // catalog, ...) are its own; its clean-up gives them back.
        if (left != 0) {
            xmlCleanupParser();
            left = xmlMemBlocks() - g_blocksAtStart;
        }
        if (left != 0)
            g_leaks.push_back(std::string(info.test_suite_name()) + "." + info.name() + ": " +
                              std::to_string(left) + " blocks");
    }
};

class LeakEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
        testing::UnitTest::GetInstance()->listeners().Append(new LeakListener);
    }
    void TearDown() override {
        std::string all;
        for (const std::string &l : g_leaks) all += "  " + l + "\n";
        EXPECT_TRUE(g_leaks.empty()) << "tests that left library memory behind:\n" << all;
    }
};

// Registered before main runs; GoogleTest owns the environment.
[[maybe_unused]] testing::Environment *const g_environment =
    testing::AddGlobalTestEnvironment(new LeakEnvironment);

}  // namespace

int blocksSinceTestStart() {
    return xmlMemBlocks() - g_blocksAtStart;
}

}  // namespace tessel::test
