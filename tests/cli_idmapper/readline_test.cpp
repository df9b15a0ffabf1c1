// The console line reader: prompts, newlines kept, long lines in pieces,
// the end of input, and NUL bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "readline.h"

namespace {

// Feeds xmlShellReadline from a file put in place of standard input and records what each call
// returns. A row lists the results in order, with null for the end of input, and the test makes
// exactly that many calls while capturing the prompts.
struct ReadlineCase {
    const char *name;
    std::string input;
    const char *prompt;
    // A call returns at most 499 characters: 600 letters x and a newline arrive as 499, then 101
    // with the newline. After a NUL the rest of that line is lost, so "cd" never shows up.
    std::vector<std::optional<std::string>> lines;  // nullopt: null (end of input)
};

const std::vector<ReadlineCase> &cases() {
    static const std::vector<ReadlineCase> list = {
        {"empty line keeps its newline", "\n", "> ", {"\n", std::nullopt}},
        {"last line without newline", "a\nlast", "> ", {"a\n", "last", std::nullopt}},
        {"long line in pieces",
         std::string(600, 'x') + "\n",
         nullptr,
         {std::string(499, 'x'), std::string(101, 'x') + "\n", std::nullopt}},
        {"NUL byte ends the text", std::string("ab\0cd\n", 6), "> ", {"ab", std::nullopt}},
        {"no input", "", "> ", {std::nullopt}},
    };
    return list;
}

class Readline : public ::testing::TestWithParam<ReadlineCase> {};

TEST_P(Readline, ReadsLines) {
    const ReadlineCase &c = GetParam();
    const auto path =
        std::filesystem::temp_directory_path() / ("tessel-readline-" + std::to_string(getpid()));
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.input.data(), 1, c.input.size(), f);
        std::fclose(f);
    }
    // Reopening also clears the end-of-file state left by the previous case.
    ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
    std::string prompt = c.prompt ? c.prompt : "";
    testing::internal::CaptureStdout();
    std::vector<std::optional<std::string>> got;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        char *line = xmlShellReadline(c.prompt ? prompt.data() : nullptr);
        if (line == nullptr) {
            got.emplace_back(std::nullopt);
        } else {
            got.emplace_back(line);
            // The returned line belongs to the caller, so it is copied and then freed.
            std::free(line);
        }
    }
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::remove(path);
    std::string prompts;
    // Every call prints the prompt, including the one that finds the end: "\n" takes two calls and
    // gives "> > ".
    for (std::size_t i = 0; i < c.lines.size(); ++i) prompts += prompt;
    EXPECT_EQ(out, prompts);
    EXPECT_EQ(got, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Console, Readline, ::testing::ValuesIn(cases()),
                         tessel::test::NameOfCase{});

}  // namespace
