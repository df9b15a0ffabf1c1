// Test helpers that locate the fixtures folder, the conformance suites and the expected-result
// lists.
#ifndef TESSEL_TEST_FIXTURES_H
#define TESSEL_TEST_FIXTURES_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace tessel::test {

// A GoogleTest name made from a case's label: letters and digits are kept,
// anything else becomes an underscore.
inline std::string testName(std::string_view label) {
    std::string n(label);
    for (char &c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    return n;
}

// For INSTANTIATE_TEST_SUITE_P: names each case after its `name` field.
struct NameOfCase {
    template <class Info>
    std::string operator()(const Info &info) const {
        return testName(info.param.name);
    }
};

inline std::filesystem::path fixturesDir() {
    return TESSEL_FIXTURES_DIR;
}
inline std::filesystem::path fixturePath(std::string_view name) {
    return fixturesDir() / std::filesystem::path(name);
}
inline std::filesystem::path sourceDir() {
    return TESSEL_SOURCE_DIR;
}

// The shared conformance suites; absent on machines that only have the
// repository, in which case runners skip.
inline std::filesystem::path conformanceDir() {
    return TESSEL_CONFORMANCE_DIR;
}
inline bool conformanceAvailable() {
    std::error_code ec;
    return std::filesystem::is_directory(conformanceDir(), ec);
}
inline std::filesystem::path conformancePath(std::string_view rel) {
    return conformanceDir() / std::filesystem::path(rel);
}
// Committed expected-result lists of the conformance runners.
inline std::filesystem::path expectedDir() {
    return TESSEL_EXPECTED_DIR;
}
inline std::filesystem::path expectedPath(std::string_view name) {
    return expectedDir() / std::filesystem::path(name);
}

// Whole file as bytes, or nothing when it cannot be read.
inline std::optional<std::string> readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace tessel::test

// Skips the current test when the conformance suites are not present.
#define TESSEL_REQUIRE_CONFORMANCE()                                                      \
    do {                                                                                  \
        if (!::tessel::test::conformanceAvailable())                                      \
            GTEST_SKIP() << "conformance suites not found at " << TESSEL_CONFORMANCE_DIR; \
    } while (0)

#endif
