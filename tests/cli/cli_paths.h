// CLI cases: where the built docprobe, the case documents and the golden texts are.
#ifndef TESSEL_TESTS_CLI_CLI_PATHS_H
#define TESSEL_TESTS_CLI_CLI_PATHS_H

#include <filesystem>
#include <string>

namespace cli {

inline std::string docprobePath() {
#ifdef DOCPROBE_PATH
    return DOCPROBE_PATH;
#else
    return {};
#endif
}

// tests/cli, found from this header so that the cases do not depend on the
// directory the test binary runs in.
inline std::filesystem::path casesRoot() {
    return std::filesystem::path(__FILE__).parent_path();
}

// Every case runs in this directory, so documents are named relative to it.
inline std::string dataDir() {
    return (casesRoot() / "data").string();
}

inline std::string expectedFile(const char *name) {
    return (casesRoot() / "expected" / name).string();
}

}  // namespace cli

#endif
