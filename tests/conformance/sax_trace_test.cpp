// Traces the well-formed W3C suite cases with docprobe --sax (SAX2 and SAX1); the events must nest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "xmlts.h"

// Runs the docprobe program on each valid or invalid suite case that applies to the fifth edition,
// and checks the SAX event trace it prints. traceSuite loads the index, runTo forks the program
// with its output sent to files in a scratch directory, and checkTrace replays the trace against a
// stack of open elements. A case then counts as complete, as stopped at an entity the handlers
// lack, or as failed. Both tests take this path and differ in the options they pass, from which
// traceSuite works out the event names to expect.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using xmlts::Case;

// The program under test sits in the same build tree as this binary
// (build/tests/conformance and build/checker/docprobe); TESSEL_DOCPROBE
// names another one.
fs::path docprobeBinary() {
    // An empty value counts as unset and falls through to the path beside this binary.
    if (const char *env = std::getenv("TESSEL_DOCPROBE"); env != nullptr && *env != 0) return env;
    std::error_code ec;
    // The link names the running binary whatever the working directory is. When it cannot be read,
    // the empty path makes traceSuite skip.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // The first parent_path drops the binary's own name and the second its directory:
    // build/tests/conformance becomes build/tests, then build.
    return self.parent_path().parent_path() / "checker" / "docprobe";
}

struct Run {
    std::string out;
    std::string err;
    // Stays -1 unless the child exited by itself, so a failed fork or wait is reported as a bad
    // exit status.
    int status = -1;
    int signal = 0;
};

// The run's environment: the test's own without the variables that steer
// docprobe, and no default XML catalog.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; e++) {
        std::string_view v(*e);
        // The "=" is part of each prefix, so a longer variable name that merely begins the same
        // way is kept.
        if (v.starts_with("SGML_CATALOG_FILES=") || v.starts_with("DOCPROBE_INDENT=") ||
            v.starts_with("XML_CATALOG_FILES="))
            continue;
        env.emplace_back(v);
    }
    // The inherited entry was dropped above, so the child sees one definition of this name.
    env.emplace_back("XML_CATALOG_FILES=");
    return env;
}

// Standard output and error go to files, so neither can fill a pipe and
// stall the child.
Run runTo(const fs::path &program, const std::vector<std::string> &args, const fs::path &scratch) {
    Run r;
    fs::path outFile = scratch / "out", errFile = scratch / "err";
    // Built once, on the first call. The pointers in envp refer to these strings, so they must
    // outlive the execve; the same holds for argText and argv.
    static const std::vector<std::string> envText = childEnvironment();
    std::vector<char *> envp;
    for (const std::string &e : envText) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<std::string> argText = {"docprobe"};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (const std::string &a : argText) argv.push_back(const_cast<char *>(a.c_str()));
    // execve finds the end of both arrays by their null pointer.
    argv.push_back(nullptr);

    // Everything that allocates is done before the fork, leaving the child little more than system
    // calls.
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        // Each run reuses the same two files, so O_TRUNC is what keeps an earlier, longer trace
        // from showing behind a shorter one.
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit leaves out the exit handlers and buffered output that the child inherited from the
        // test process. Status 127 reaches traceSuite as a failure.
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int st = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means try again.
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return r;
    }
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    // An unreadable file becomes an empty trace, which checkTrace reports as neither complete nor
    // stopped, so the case still fails.
    r.out = tessel::test::readFile(outFile).value_or("");
    r.err = tessel::test::readFile(errFile).value_or("");
    return r;
}

// The first argument of a start or end line: the element's (local) name.
// SAX2 lines also carry the prefix as their second argument.
std::string elementKey(std::string_view rest, bool sax2) {
    // With SAX2, "item, x, ..." gives the key "item x", while "item)" gives "item". With SAX1 the
    // key is the name alone, since what follows it is not part of the element's name.
    size_t cut = rest.find_first_of(",)");
    std::string key(rest.substr(0, cut));
    if (sax2 && cut != std::string_view::npos && rest[cut] == ',') {
        // Steps over the comma and the one space expected after it.
        std::string_view after = rest.substr(cut + 2);
        key += " ";
        key += after.substr(0, after.find_first_of(",)"));
    }
    return key;
}

// What a trace says about the document: element events nest, and the
// events either run to endDocument or stop after an error line.
struct TraceCheck {
    bool nested = true;
    bool complete = false;  // endDocument seen, and nothing open then
    // Set by any error or fatalError line, even if events follow. A trace can therefore have both
    // this and complete set, and traceSuite then counts it as complete.
    bool stoppedOnError = false;
    bool eventsAfterEnd = false;
    // setDocumentLocator, then startDocument, before any other event; a
    // diagnostic about the XML declaration may come earlier.
    bool opensProperly = true;
    int elements = 0;
    std::string firstError;
    // Holds the first nesting problem only, as later ones are often its consequences.
    std::string problem;
};

TraceCheck checkTrace(const std::string &out, bool sax2) {
    TraceCheck t;
    // The opening parenthesis is needed: without it the SAX1 name would also match the SAX2 lines,
    // which begin with the same letters.
    const std::string_view start = sax2 ? "SAX.startElementNs(" : "SAX.startElement(";
    const std::string_view end = sax2 ? "SAX.endElementNs(" : "SAX.endElement(";
    const std::string_view wrongStart = sax2 ? "SAX.startElement(" : "SAX.startElementNs(";
    std::vector<std::string> open;
    bool ended = false;
    int events = 0;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        // A last line without a newline runs to the end of the output and is checked like the
        // others.
        std::string_view line(out.data() + pos, (nl == std::string::npos ? out.size() : nl) - pos);
        pos = nl == std::string::npos ? out.size() : nl + 1;
        if (!line.starts_with("SAX.")) continue;  // the rest of a multi-line preview
        // Diagnostics count here too, so even a warning after endDocument sets the flag.
        if (ended) t.eventsAfterEnd = true;
        bool diagnostic = line.starts_with("SAX.warning: ") || line.starts_with("SAX.error: ") ||
                          line.starts_with("SAX.fatalError: ");
        if (!diagnostic) {
            // events counts no diagnostics, so 0 and 1 stand for the first two real events
            // wherever warnings or errors fall between them.
            if (events == 0 && line != "SAX.setDocumentLocator()") t.opensProperly = false;
            if (events == 1 && line != "SAX.startDocument()") t.opensProperly = false;
            events++;
        }
        if (line.starts_with(start)) {
            open.push_back(elementKey(line.substr(start.size()), sax2));
            t.elements++;
        } else if (line.starts_with(end)) {
            std::string key = elementKey(line.substr(end.size()), sax2);
            // The stack is left as it is on a mismatch. With a and then b open, an end of a gives
            // "end of a while b is open", and b stays on top.
            if (open.empty() || open.back() != key) {
                t.nested = false;
                if (t.problem.empty())
                    t.problem = "end of " + key + " while " +
                                (open.empty() ? std::string("nothing") : open.back()) + " is open";
            } else {
                open.pop_back();
            }
        } else if (line.starts_with(wrongStart)) {
            t.nested = false;
            if (t.problem.empty()) t.problem = "element event of the other interface";
        } else if (line == "SAX.endDocument()") {
            ended = true;
            // Judged at this moment: an element still open makes the trace incomplete although
            // endDocument was seen.
            t.complete = open.empty();
            if (!open.empty() && t.problem.empty()) t.problem = open.back() + " never ended";
        } else if (diagnostic && !line.starts_with("SAX.warning: ")) {
            if (!t.stoppedOnError) t.firstError = std::string(line);
            t.stoppedOnError = true;
        }
    }
    return t;
}

// Each document traced adds to documents and to exactly one of the other three, so those add up to
// documents.
struct Tally {
    int documents = 0;
    int complete = 0;
    int stopped = 0;
    int failures = 0;
};

void traceSuite(const char *label, const std::vector<std::string> &options) {
    fs::path program = docprobeBinary();
    std::error_code ec;
    if (program.empty() || !fs::exists(program, ec))
        GTEST_SKIP() << "docprobe is not built next to this test (" << program << ")";
    std::vector<Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char scratchName[] = "/tmp/tessel-sax-XXXXXX";
    ASSERT_NE(mkdtemp(scratchName), nullptr);
    fs::path scratch = scratchName;
    // Picks the event names checkTrace accepts; events of the other interface then count as a
    // nesting failure.
    const bool sax2 = std::find(options.begin(), options.end(), "--sax1") == options.end();

    const char *v = std::getenv("TESSEL_CONFORMANCE_VERBOSE");
    const bool verbose = v != nullptr && *v != 0;
    Tally tally;
    for (const Case &c : cases) {
        if (!xmlts::appliesToFifthEdition(c)) continue;
        if (c.type != "valid" && c.type != "invalid") continue;
        std::vector<std::string> args = options;
        args.push_back(c.file.string());
        Run r = runTo(program, args, scratch);
        tally.documents++;
        TraceCheck t = checkTrace(r.out, sax2);
        std::string why;
        // The order matters: a crash or bad exit also cuts the trace short, so the process's own
        // end is examined before the trace and gives the more telling reason.
        if (r.signal != 0)
            why = "ended by signal " + std::to_string(r.signal);
        else if (r.status != 0)
            why = "exit status " + std::to_string(r.status);
        else if (r.err.find("Sanitizer") != std::string::npos ||
                 r.err.find("runtime error:") != std::string::npos)
            why = "sanitizer report: " + r.err.substr(0, 400);
        else if (!t.nested || !t.problem.empty())
            why = t.problem;
        else if (t.eventsAfterEnd)
            why = "events after endDocument";
        else if (!t.complete && !t.stoppedOnError)
            why = "the events stop without an error";
        else if (!t.opensProperly)
            why = "the trace does not open with setDocumentLocator and startDocument";
        if (!why.empty()) {
            tally.failures++;
            // Records the failure and goes on, so one run lists all failing documents.
            ADD_FAILURE() << c.id << " (" << c.file.string() << "): " << why;
            continue;
        }
        if (t.complete) {
            tally.complete++;
        } else {
            // A well-formed document may stop only where the trace tables,
            // which keep no entities, could not supply a declared one.
            bool entityStop = t.firstError.find("not defined") != std::string::npos ||
                              t.firstError.find("; not found") != std::string::npos;
            if (!entityStop) {
                tally.failures++;
                ADD_FAILURE() << c.id << " (" << c.file.string()
                              << "): stopped on an error that is not about an entity: "
                              << t.firstError;
                continue;
            }
            tally.stopped++;
            if (verbose) std::printf("STOPPED %s: %s\n", c.id.c_str(), t.firstError.c_str());
        }
    }
    // With the error code overload, a failed clean-up does not throw and spoil the result.
    fs::remove_all(scratch, ec);
    std::printf(
        "%s: %d well-formed documents traced, %d to their end, %d stopped at an error "
        "(entities the trace handlers do not keep), %d failed\n",
        label, tally.documents, tally.complete, tally.stopped, tally.failures);
    // Keeps the test from passing when the index yields no case to trace.
    EXPECT_GT(tally.documents, 0);
}

TEST(XmlSaxTrace, Sax2EventsNestOverTheSuite) {
    TESSEL_REQUIRE_CONFORMANCE();
    traceSuite("SAX2 trace", {"--sax"});
}

TEST(XmlSaxTrace, Sax1EventsNestOverTheSuite) {
    TESSEL_REQUIRE_CONFORMANCE();
    traceSuite("SAX1 trace", {"--sax", "--sax1"});
}

}  // namespace
