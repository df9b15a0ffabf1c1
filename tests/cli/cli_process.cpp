// CLI cases: child process plumbing (fork, pipes, poll) and output matching.
#include "cli_process.h"
#include "cli_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

// Runs a program as a child process and compares what it did with an expectation. run builds the
// argument and environment arrays, forks, and in one poll loop feeds standard input while
// collecting the two output streams; then it reaps the child and records its exit status or signal
// in a RunResult. expectRun turns that result into test assertions through matches and describe,
// and expectDocprobe joins both steps for the built docprobe. The child gets a filtered copy of
// environ, so that settings of the machine which alter docprobe stay out.
extern char **environ;

namespace cli {

namespace {

// Variables that change what docprobe does; every case starts without them.
const char *const controlledVariables[] = {"SGML_CATALOG_FILES", "DOCPROBE_INDENT",
                                           "XML_CATALOG_FILES"};

bool isControlled(const char *entry) {
    for (const char *name : controlledVariables) {
        size_t n = std::strlen(name);
        // The '=' test keeps longer names apart: for DOCPROBE_INDENT n is 15, so DOCPROBE_INDENT=x
        // matches while DOCPROBE_INDENTS=x does not. Once the first n characters agree, entry[n]
        // is at worst the terminating null.
        if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
    }
    return false;
}

std::vector<std::string> childEnvironment(const std::vector<EnvVar> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; e++) {
        if (!isControlled(*e)) env.emplace_back(*e);
    }
    // No default XML catalog unless the case names one: the machine's
    // catalogs must not show in a case.
    bool namesCatalogs = false;
    for (const EnvVar &v : extra) namesCatalogs = namesCatalogs || v.first == "XML_CATALOG_FILES";
    if (!namesCatalogs) env.emplace_back("XML_CATALOG_FILES=");
    for (const EnvVar &v : extra) env.push_back(v.first + "=" + v.second);
    return env;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them and stay
// unchanged until execve. The closing null pointer is how execve finds the end of the list.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> ptrs;
    for (std::string &s : strings) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

// A program that has not finished by then is taken to hang: it is killed so
// that the case fails instead of stalling the whole suite.
constexpr std::chrono::seconds hangLimit{120};

void closeIfOpen(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

RunResult run(const std::string &program, const std::string &name,
              const std::vector<std::string> &args, const std::string &stdinText,
              const std::string &cwd, const std::vector<EnvVar> &env) {
    RunResult result;
    std::vector<std::string> argvStrings{name};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char *> argv = pointers(argvStrings);
    std::vector<std::string> envStrings = childEnvironment(env);
    std::vector<char *> envp = pointers(envStrings);

    int in[2], out[2], err[2];
    if (pipe(in) != 0) return result;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return result;
    }
    if (pipe(err) != 0) {
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // After dup2 the child uses descriptors 0 to 2, so the originals go. A copy of in[1] left
        // open here would keep the child from ever seeing the end of its standard input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // A failure here or in execve shows up only as exit status 126 or 127, with started still
        // true in the parent.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent must drop the child's ends: while it held out[1] or err[1] itself, read would
    // never report the end of the stream and the loop below would run to the hang limit.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    result.started = true;

    // Feed standard input and drain both outputs together, so that neither
    // side blocks on a full pipe.
    signal(SIGPIPE, SIG_IGN);
    int toChild = in[1], fromOut = out[0], fromErr = err[0];
    size_t written = 0;
    if (stdinText.empty()) closeIfOpen(toChild);
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    bool killed = false;
    while (toChild >= 0 || fromOut >= 0 || fromErr >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (toChild >= 0) fds[n++] = {toChild, POLLOUT, 0};
        if (fromOut >= 0) fds[n++] = {fromOut, POLLIN, 0};
        if (fromErr >= 0) fds[n++] = {fromErr, POLLIN, 0};
        // The one second timeout brings the loop back to the deadline check even when the child
        // stays silent.
        int ready = poll(fds, static_cast<nfds_t>(n), 1000);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        for (int i = 0; i < n; i++) {
            // Any event counts, not just the requested one: a hang-up or error without data must
            // also reach the read or write below, which then closes the descriptor.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == toChild) {
                ssize_t w = write(toChild, stdinText.data() + written, stdinText.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A child that exits without reading its input makes write fail, which ends the
                // feeding but not the run.
                if (w < 0 || written == stdinText.size()) closeIfOpen(toChild);
                continue;
            }
            char chunk[4096];
            ssize_t r = read(fds[i].fd, chunk, sizeof chunk);
            if (r > 0) {
                (fds[i].fd == fromOut ? result.out : result.err)
                    .append(chunk, static_cast<size_t>(r));
            } else if (fds[i].fd == fromOut) {
                closeIfOpen(fromOut);
            } else {
                closeIfOpen(fromErr);
            }
        }
    }
    closeIfOpen(toChild);
    closeIfOpen(fromOut);
    closeIfOpen(fromErr);
    if (killed) {
        result.err +=
            "\n[killed: still running after " + std::to_string(hangLimit.count()) + " s]\n";
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // Just one of the two fields is set, so status stays -1 after a signal and signal stays 0
    // after a normal exit.
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    return result;
}

bool matches(const Expect &expect, const std::string &text) {
    switch (expect.how) {
        case Match::Exact:
            return text == expect.text;
        case Match::Pattern:
            // The pattern must cover the whole text, and in ECMAScript a dot stops at line ends,
            // which is why patterns over several lines use [\s\S].
            return std::regex_match(text, std::regex(expect.text, std::regex::ECMAScript));
        case Match::Contains:
            return text.find(expect.text) != std::string::npos;
        case Match::Any:
            return true;
    }
    return false;
}

std::string describe(const Expect &expect) {
    switch (expect.how) {
        case Match::Exact:
            return "exactly:\n" + expect.text;
        case Match::Pattern:
            return "matching the pattern:\n" + expect.text;
        case Match::Contains:
            return "containing:\n" + expect.text;
        case Match::Any:
            return "anything";
    }
    return {};
}

bool hasSanitizerReport(const std::string &err) {
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void expectRun(const RunResult &r, int status, const Expect &out, const Expect &err) {
    EXPECT_EQ(r.signal, 0) << "ended by a signal; stderr:\n" << r.err;
    EXPECT_FALSE(hasSanitizerReport(r.err)) << r.err;
    EXPECT_EQ(r.status, status) << "stderr:\n" << r.err;
    EXPECT_TRUE(matches(out, r.out)) << "stdout:\n" << r.out << "\nexpected " << describe(out);
    EXPECT_TRUE(matches(err, r.err)) << "stderr:\n" << r.err << "\nexpected " << describe(err);
}

void expectDocprobe(const std::vector<std::string> &args, const std::string &stdinText, int status,
                    const Expect &out, const Expect &err, const std::string &cwd,
                    const std::vector<EnvVar> &env) {
    // A failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_FALSE(docprobePath().empty()) << "built without DOCPROBE_PATH";
    RunResult r = run(docprobePath(), "docprobe", args, stdinText, cwd, env);
    ASSERT_TRUE(r.started);
    expectRun(r, status, out, err);
}

}  // namespace cli
