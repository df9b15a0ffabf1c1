// CLI cases: running a built program with arguments and standard input, and
// matching what it printed.
#ifndef TESSEL_TESTS_CLI_CLI_PROCESS_H
#define TESSEL_TESTS_CLI_CLI_PROCESS_H

#include <string>
#include <utility>
#include <vector>

namespace cli {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status when the program exited
    int signal = 0;   // the signal that ended it, 0 when it exited
    bool started = false;
};

using EnvVar = std::pair<std::string, std::string>;

// Runs program with argv[0] = name and the given arguments in directory cwd,
// feeding stdinText on standard input. The environment is the test's own,
// without the variables that change docprobe's behaviour and with an empty
// list of default XML catalogs, plus env.
RunResult run(const std::string &program, const std::string &name,
              const std::vector<std::string> &args, const std::string &stdinText,
              const std::string &cwd, const std::vector<EnvVar> &env = {});

enum class Match {
    Exact,     // the whole text equals the expectation
    Pattern,   // the whole text matches the ECMAScript regular expression
    Contains,  // the text contains the expectation
    Any        // anything (a sanitizer report still fails the case)
};

struct Expect {
    Match how = Match::Exact;
    std::string text;
};

inline Expect exact(std::string text) {
    return {Match::Exact, std::move(text)};
}
inline Expect pattern(std::string text) {
    return {Match::Pattern, std::move(text)};
}
inline Expect contains(std::string text) {
    return {Match::Contains, std::move(text)};
}
inline Expect anything() {
    return {Match::Any, {}};
}

bool matches(const Expect &expect, const std::string &text);
// Describes an expectation for a failure message.
std::string describe(const Expect &expect);

// True when a sanitizer or the runtime reported a fault in err.
bool hasSanitizerReport(const std::string &err);

// Checks a finished run the way every case table does: it ended normally,
// without a sanitizer report, with the status and the two streams expected.
void expectRun(const RunResult &r, int status, const Expect &out, const Expect &err);

// Runs the built docprobe with args and stdinText in cwd (plus env) and checks
// the run as expectRun does; fails the test when docprobe was not built in.
void expectDocprobe(const std::vector<std::string> &args, const std::string &stdinText, int status,
                    const Expect &out, const Expect &err, const std::string &cwd,
                    const std::vector<EnvVar> &env = {});

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string &path);

}  // namespace cli

#endif
