// XPath queries timed with tessel and pugixml on the same files, parse included, with ratios.
//
//   xpath_bench [--runs N] FILE...
//
// Each file (corpus_gen's records shape is what the queries are written
// for) is read from disk, parsed and queried once per run; a figure is the
// best of N runs (default 3) of read + parse + query, the whole work of a
// command-line query. Queries:
//   count      count(//*)
//   predicate  //record[@id='r999999']/name  (the string of the first match)
//   string     string(//record[@status='inactive'][last()]/email)
// Throughput is file bytes per second; a ratio above 1 means tessel is faster.
// The parse alone is timed too, so the query's own share shows: the "query
// ms" columns are the whole figure less the parse.
//
// Each run is a child process forked for it (the whole work of a command-line
// query, freeing and exit included), tessel and pugixml alternating run by
// run so that both meet the same load. Besides wall-clock MB/s it reports
// each side's best cpu time (user + system) and the ratio of those, the
// steadier figure on a shared machine.
//
//   xpath_bench --one tessel|pugixml|tessel-parse|pugixml-parse QUERY FILE
//
// does one run in this process and prints the answer (QUERY is a name above
// or an expression), for timing fresh processes from outside (bench/cpu_pairs.sh).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xpath.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Query {
    const char *name;
    const char *expr;
};

const Query kQueries[] = {
    {"count", "count(//*)"},
    {"predicate", "//record[@id='r999999']/name"},
    {"string", "string(//record[@status='inactive'][last()]/email)"},
};

// The options docprobe parses with when none are given (small text kept with
// its node, large line numbers), so that a run costs what a command-line query does.
constexpr int kParseOptions = XML_PARSE_COMPACT | XML_PARSE_BIG_LINES;

// The answer as text, so the two libraries can be checked against each other.
std::string tesselQuery(const char *file, const char *expr) {
    xmlDocPtr doc = xmlReadFile(file, nullptr, kParseOptions);
    if (doc == nullptr) return "<parse failed>";
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    xmlXPathObjectPtr r = xmlXPathEval(reinterpret_cast<const xmlChar *>(expr), ctxt);
    std::string out = "<no result>";
    if (r != nullptr) {
        xmlChar *s = xmlXPathCastToString(r);
        out = s != nullptr ? reinterpret_cast<const char *>(s) : "";
        xmlFree(s);
    }
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctxt);
    xmlFreeDoc(doc);
    return out;
}

std::string pugiQuery(const char *file, const char *expr) {
    pugi::xml_document doc;
    if (!doc.load_file(file)) return "<parse failed>";
    pugi::xpath_query q(expr);
    char buf[64];
    switch (q.return_type()) {
        case pugi::xpath_type_number: {
            double d = q.evaluate_number(doc);
            std::snprintf(buf, sizeof buf, "%.17g", d);
            return buf;
        }
        case pugi::xpath_type_boolean:
            return q.evaluate_boolean(doc) ? "true" : "false";
        default:
            return q.evaluate_string(doc);
    }
}

std::string tesselParseOnly(const char *file) {
    xmlDocPtr doc = xmlReadFile(file, nullptr, kParseOptions);
    bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok ? "ok" : "<parse failed>";
}

std::string pugiParseOnly(const char *file) {
    pugi::xml_document doc;
    return doc.load_file(file) ? "ok" : "<parse failed>";
}

struct Timing {
    double wall = 1e30;
    double cpu = 1e30;
};

// Runs op in a child, returns its wall and cpu time; the answer comes back through a pipe.
Timing forked(const std::function<std::string()> &op, std::string *answer) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string a = op();
        ssize_t w = write(fds[1], a.data(), a.size());
        _exit(w == static_cast<ssize_t>(a.size()) ? 0 : 1);
    }
    close(fds[1]);
    answer->clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) answer->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Timing t;
    t.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    t.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) *answer = "<child failed>";
    return t;
}

// Best of runs for two operations run alternately.
void bestPair(int runs, const std::function<std::string()> &a,
              const std::function<std::string()> &b, Timing *ta, Timing *tb, std::string *answerA,
              std::string *answerB) {
    for (int i = 0; i < runs; i++) {
        Timing x = forked(a, answerA);
        Timing y = forked(b, answerB);
        ta->wall = std::min(ta->wall, x.wall);
        ta->cpu = std::min(ta->cpu, x.cpu);
        tb->wall = std::min(tb->wall, y.wall);
        tb->cpu = std::min(tb->cpu, y.cpu);
    }
}

long fileSize(const char *file) {
    FILE *f = std::fopen(file, "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

}  // namespace

// One run in this process; the answer goes to standard output.
int runOne(const char *lib, const char *query, const char *file) {
    const char *expr = query;
    for (const Query &q : kQueries)
        if (std::strcmp(q.name, query) == 0) expr = q.expr;
    std::string answer;
    if (std::strcmp(lib, "tessel") == 0) {
        answer = tesselQuery(file, expr);
    } else if (std::strcmp(lib, "pugixml") == 0) {
        answer = pugiQuery(file, expr);
    } else if (std::strcmp(lib, "tessel-parse") == 0) {
        answer = tesselParseOnly(file);
    } else if (std::strcmp(lib, "pugixml-parse") == 0) {
        answer = pugiParseOnly(file);
    } else {
        std::fprintf(stderr, "xpath_bench: unknown library %s\n", lib);
        return 2;
    }
    std::printf("%s\n", answer.c_str());
    return answer.empty() || answer[0] != '<' ? 0 : 1;
}

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--one") == 0) return runOne(argv[2], argv[3], argv[4]);
    int runs = 3;
    std::vector<const char *> files;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: xpath_bench [--runs N] FILE...\n"
                     "       xpath_bench --one LIBRARY QUERY FILE\n");
        return 2;
    }
    std::printf("%-20s %-10s %12s %12s %8s %10s %10s %9s %14s %14s  %s\n", "file", "query",
                "tessel MB/s", "pugixml MB/s", "ratio", "tessel cpu", "pugi cpu", "cpu ratio",
                "tessel query", "pugixml query", "answers agree");
    int status = 0;
    for (const char *file : files) {
        long size = fileSize(file);
        if (size <= 0) {
            std::fprintf(stderr, "cannot read %s\n", file);
            return 1;
        }
        double mb = static_cast<double>(size) / 1e6;
        std::string ignoredA, ignoredB;
        Timing tParse, pParse;
        bestPair(
            runs, [&] { return tesselParseOnly(file); }, [&] { return pugiParseOnly(file); },
            &tParse, &pParse, &ignoredA, &ignoredB);
        const char *base = std::strrchr(file, '/');
        std::printf("%-20s %-10s %12.1f %12.1f %7.2fx %9.2fs %9.2fs %8.2fx\n",
                    base != nullptr ? base + 1 : file, "parse", mb / tParse.wall, mb / pParse.wall,
                    pParse.wall / tParse.wall, tParse.cpu, pParse.cpu, pParse.cpu / tParse.cpu);
        for (const Query &q : kQueries) {
            std::string a, b;
            Timing t, p;
            bestPair(
                runs, [&] { return tesselQuery(file, q.expr); },
                [&] { return pugiQuery(file, q.expr); }, &t, &p, &a, &b);
            bool agree = a == b;
            if (!agree) status = 1;
            std::printf(
                "%-20s %-10s %12.1f %12.1f %7.2fx %9.2fs %9.2fs %8.2fx %11.0f ms %11.0f ms  %s\n",
                base != nullptr ? base + 1 : file, q.name, mb / t.wall, mb / p.wall,
                p.wall / t.wall, t.cpu, p.cpu, p.cpu / t.cpu, (t.wall - tParse.wall) * 1e3,
                (p.wall - pParse.wall) * 1e3,
                agree ? "yes" : ("no: [" + a + "] vs [" + b + "]").c_str());
        }
    }
    return status;
}
