// Times XPath queries with tessel and pugixml on the same files in the same run, parse included,
// and reports throughput and ratios.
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

// The answer as text, so the two libraries can be checked against each other.
std::string tesselQuery(const char *file, const char *expr) {
    xmlDocPtr doc = xmlReadFile(file, nullptr, 0);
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
    xmlDocPtr doc = xmlReadFile(file, nullptr, 0);
    bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok ? "ok" : "<parse failed>";
}

std::string pugiParseOnly(const char *file) {
    pugi::xml_document doc;
    return doc.load_file(file) ? "ok" : "<parse failed>";
}

double bestSeconds(int runs, const std::function<std::string()> &op, std::string *answer) {
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        auto t0 = Clock::now();
        *answer = op();
        auto t1 = Clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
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

int main(int argc, char **argv) {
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
        std::fprintf(stderr, "usage: xpath_bench [--runs N] FILE...\n");
        return 2;
    }
    std::printf("%-20s %-10s %12s %12s %8s %14s %14s  %s\n", "file", "query", "tessel MB/s",
                "pugixml MB/s", "ratio", "tessel query", "pugixml query", "answers agree");
    int status = 0;
    for (const char *file : files) {
        long size = fileSize(file);
        if (size <= 0) {
            std::fprintf(stderr, "cannot read %s\n", file);
            return 1;
        }
        double mb = static_cast<double>(size) / 1e6;
        std::string ignored;
        double tParse = bestSeconds(runs, [&] { return tesselParseOnly(file); }, &ignored);
        double pParse = bestSeconds(runs, [&] { return pugiParseOnly(file); }, &ignored);
        for (const Query &q : kQueries) {
            std::string a, b;
            double t = bestSeconds(runs, [&] { return tesselQuery(file, q.expr); }, &a);
            double p = bestSeconds(runs, [&] { return pugiQuery(file, q.expr); }, &b);
            bool agree = a == b;
            if (!agree) status = 1;
            const char *base = std::strrchr(file, '/');
            std::printf("%-20s %-10s %12.1f %12.1f %7.2fx %11.0f ms %11.0f ms  %s\n",
                        base != nullptr ? base + 1 : file, q.name, mb / t, mb / p, p / t,
                        (t - tParse) * 1e3, (p - pParse) * 1e3,
                        agree ? "yes" : ("no: [" + a + "] vs [" + b + "]").c_str());
        }
    }
    return status;
}
