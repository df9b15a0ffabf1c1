// Child process plumbing for the idmapper cases: standard streams through
// files, so a chatty program cannot block on a full pipe.
#include "idmapper_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Starts the program at IDMAPPER_PATH as a child process in a given directory and returns its
// output and exit status. Input, output and errors pass through files in dir/.io, which are read
// once the child has ended and then deleted.
extern char **environ;

namespace idmtest {

namespace {

// The names include the "=", so only the exact variable matches and one that merely starts alike
// is kept.
bool controlled(const char *entry) {
    for (const char *name :
         {"XML_CATALOG_FILES=", "SGML_CATALOG_FILES=", "IDMAPPER_SUPER_CATALOG="})
        if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
    return false;
}

}  // namespace

std::string readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Result run(const std::filesystem::path &dir, const std::vector<std::string> &args,
           const std::string &input, const std::vector<std::pair<std::string, std::string>> &env) {
    Result r;
    const std::filesystem::path io = dir / ".io";
    std::filesystem::create_directories(io);
    std::ofstream(io / "in", std::ios::binary) << input;

    std::vector<std::string> envStrings;
    for (char **e = environ; *e != nullptr; e++)
        if (!controlled(*e)) envStrings.emplace_back(*e);
    envStrings.push_back("IDMAPPER_SUPER_CATALOG=" + (dir / "super").string());
    for (const auto &[k, v] : env) envStrings.push_back(k + "=" + v);
    // The pointers refer to the strings' own storage, so both string vectors must be complete
    // before the first data() call.
    std::vector<char *> envp, argv;
    for (auto &s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string name = "idmapper";
    std::vector<std::string> argStrings = args;
    argv.push_back(name.data());
    for (auto &s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // Text still buffered at the fork would exist in both processes and be written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        // The child changes directory first, so dir must be absolute for the io paths below to
        // hold.
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!std::freopen((io / "in").c_str(), "r", stdin) ||
            !std::freopen((io / "out").c_str(), "w", stdout) ||
            !std::freopen((io / "err").c_str(), "w", stderr))
            _exit(127);
        execve(IDMAPPER_PATH, argv.data(), envp.data());
        // Reached only when execve fails; _exit skips the parent's exit handlers.
        _exit(127);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = readFile(io / "out");
    r.err = readFile(io / "err");
    std::filesystem::remove_all(io);
    return r;
}

}  // namespace idmtest
