// Recovery mode over every not-well-formed W3C case: the parse ends, survives and still reports the
// document broken.
//
// Each case runs in a child process with a time limit, so that a parser that
// loops or crashes on one case is recorded as failing it instead of taking
// the whole run down.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <tessel/parser.h>
#include <tessel/tree.h>

#include "fixtures.h"
#include "xmlts.h"
#include "xmlts_results.h"

namespace {

using xmlts::Case;
using xmlts::Outcome;

// Exit codes of a child.
constexpr int kRecovered = 0;
constexpr int kCalledWellFormed = 2;
constexpr int kNoContext = 3;
// A small document parses in milliseconds even under the sanitizers. The
// limit is on processor time, so a loaded machine does not cause failures;
// the wall-clock alarm only catches a child that blocks.
constexpr long kCpuMicrosecondsPerCase = 400000;
constexpr unsigned kWallSecondsPerCase = 60;

[[noreturn]] void runChild(const Case &c) {
    struct itimerval cpu = {{0, 0}, {0, kCpuMicrosecondsPerCase}};
    setitimer(ITIMER_PROF, &cpu, nullptr);
    alarm(kWallSecondsPerCase);
    int code = kRecovered;
    {
        xmlts::DiagnosticCollector quiet;
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        if (ctxt == nullptr) std::exit(kNoContext);
        xmlDocPtr doc = xmlCtxtReadFile(ctxt, c.file.string().c_str(), nullptr,
                                        xmlts::optionsFor(c) | XML_PARSE_RECOVER);
        bool refused = xmlts::refuses(quiet.diagnostics, c.namespaces != "no") ||
                       (quiet.diagnostics.empty() && ctxt->wellFormed == 0);
        if (!refused) code = kCalledWellFormed;
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
    }
    // exit, not _exit: the leak checker of a sanitizer build runs at exit.
    std::exit(code);
}

std::string describe(int status) {
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig == SIGPROF || sig == SIGALRM) return "did not finish within the time limit";
        return "died of signal " + std::to_string(sig);
    }
    int code = WEXITSTATUS(status);
    if (code == kCalledWellFormed) return "recovery reported the document well formed";
    if (code == kNoContext) return "no parser context";
    return "exited with status " + std::to_string(code) + " (a sanitizer finding?)";
}

TEST(XmlConformance, RecoverModeOnBrokenDocuments) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    std::vector<const Case *> todo;
    for (const Case &c : cases)
        if (c.type == "not-wf" && xmlts::appliesToFifthEdition(c)) todo.push_back(&c);
    // A pool of children: a new case starts whenever one ends.
    const size_t parallel = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 16);
    std::vector<Outcome> outcomes(todo.size());
    std::map<pid_t, size_t> running;
    size_t next = 0;
    while (next < todo.size() || !running.empty()) {
        while (next < todo.size() && running.size() < parallel) {
            std::fflush(nullptr);
            pid_t pid = fork();
            ASSERT_GE(pid, 0) << "fork failed";
            if (pid == 0) runChild(*todo[next]);
            running[pid] = next++;
        }
        int status = 0;
        pid_t done = waitpid(-1, &status, 0);
        if (done < 0) break;
        auto it = running.find(done);
        if (it == running.end()) continue;
        const Case &c = *todo[it->second];
        bool ok = WIFEXITED(status) && WEXITSTATUS(status) == kRecovered;
        outcomes[it->second] = {c.id, "recover", c.suite, ok, ok ? "" : describe(status)};
        running.erase(it);
    }
    if (const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE"); v != nullptr && *v != 0)
        for (const Outcome &o : outcomes)
            if (!o.pass) std::printf("FAIL %s %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "xmlts_recover.txt", "recovery mode on broken documents");
}

}  // namespace
