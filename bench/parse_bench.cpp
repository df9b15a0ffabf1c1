// Parses the same files with tessel, expat and pugixml in one run and reports throughput, ratios
// and tree memory.
//
//   parse_bench [--runs N] FILE...
//
// For every file: tessel's event parse with no content handlers against
// expat without handlers, and tessel's tree build (xmlReadMemory) against
// pugixml's load_buffer with its default flags. Each figure is the best of N
// runs (default 5) over the file already in memory. Then, for files whose
// name starts with "records", the memory a built tree holds, measured in a
// child process through the library's counting allocator.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <expat.h>
#include <pugixml.hpp>

#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/sax2.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

namespace {

using Clock = std::chrono::steady_clock;

// The best time of op over runs; after (untimed) releases what op built.
double bestSeconds(int runs, const std::function<bool()> &op, bool *ok,
                   const std::function<void()> &after = nullptr) {
    double best = 1e30;
    *ok = true;
    for (int i = 0; i < runs; i++) {
        auto t0 = Clock::now();
        bool r = op();
        auto t1 = Clock::now();
        if (after) after();
        *ok = *ok && r;
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// Only what a parse needs to know entities: no content is reported.
xmlSAXHandler eventTable() {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    h.initialized = XML_SAX2_MAGIC;
    h.startDocument = xmlSAX2StartDocument;
    h.endDocument = xmlSAX2EndDocument;
    h.internalSubset = xmlSAX2InternalSubset;
    h.entityDecl = xmlSAX2EntityDecl;
    h.getEntity = xmlSAX2GetEntity;
    h.getParameterEntity = xmlSAX2GetParameterEntity;
    return h;
}

bool tesselEvents(const std::string &data) {
    static xmlSAXHandler table = eventTable();
    xmlParserCtxtPtr ctxt = xmlNewSAXParserCtxt(&table, nullptr);
    if (ctxt == nullptr) return false;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data.data(), static_cast<int>(data.size()), "bench.xml",
                                      nullptr, 0);
    bool ok = ctxt->wellFormed != 0;
    if (doc != nullptr && doc != ctxt->myDoc) xmlFreeDoc(doc);
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return ok;
}

xmlDocPtr builtTree = nullptr;

bool tesselTree(const std::string &data) {
    builtTree = xmlReadMemory(data.data(), static_cast<int>(data.size()), "bench.xml", nullptr, 0);
    return builtTree != nullptr;
}

bool expatParse(const std::string &data) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (p == nullptr) return false;
    bool ok = XML_Parse(p, data.data(), static_cast<int>(data.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

pugi::xml_document *pugiDoc = nullptr;

bool pugiParse(const std::string &data) {
    pugiDoc = new pugi::xml_document;
    return static_cast<bool>(pugiDoc->load_buffer(data.data(), data.size()));
}

double mbps(size_t bytes, double seconds) {
    return bytes / (1024.0 * 1024.0) / seconds;
}

// Peak and retained bytes of a tree build, measured in a child so that the
// counting allocator is in place from the child's first allocation on.
bool treeMemory(const std::string &data, long *peak, long *held) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fds[0]);
        xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
        xmlInitParser();
        long base = xmlMemUsed();
        xmlDocPtr doc =
            xmlReadMemory(data.data(), static_cast<int>(data.size()), "bench.xml", nullptr, 0);
        long result[2] = {xmlMemMaxUsed() - base, xmlMemUsed() - base};
        if (doc == nullptr) result[0] = result[1] = -1;
        ssize_t w = write(fds[1], result, sizeof result);
        _exit(w == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(fds[1]);
    long result[2] = {-1, -1};
    ssize_t r = read(fds[0], result, sizeof result);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (r != static_cast<ssize_t>(sizeof result) || result[0] < 0) return false;
    *peak = result[0];
    *held = result[1];
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: parse_bench [--runs N] FILE...\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const std::string &f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", f.c_str());
            return 1;
        }
        inputs.emplace_back(
            f, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }

    // Memory first, before this process has touched the library.
    std::printf("%-28s %10s %12s %12s\n", "tree memory", "input MB", "peak/input", "held/input");
    for (auto &[name, data] : inputs) {
        std::string base = std::filesystem::path(name).filename().string();
        if (base.rfind("records", 0) != 0) continue;
        long peak = 0, held = 0;
        if (treeMemory(data, &peak, &held))
            std::printf("%-28s %10.1f %11.2fx %11.2fx\n", base.c_str(),
                        data.size() / (1024.0 * 1024.0), static_cast<double>(peak) / data.size(),
                        static_cast<double>(held) / data.size());
        else
            std::printf("%-28s  (tree build failed)\n", base.c_str());
    }

    xmlInitParser();
    std::printf("\n%-22s %8s | %9s %9s %7s | %9s %9s %7s\n", "file", "MB", "tessel-ev", "expat",
                "ratio", "tessel-tr", "pugixml", "ratio");
    for (auto &[name, data] : inputs) {
        std::string base = std::filesystem::path(name).filename().string();
        bool okEv = false, okEx = false, okTr = false, okPu = false;
        double ev = bestSeconds(
            runs, [&] { return tesselEvents(data); }, &okEv);
        double ex = bestSeconds(
            runs, [&] { return expatParse(data); }, &okEx);
        // Trees are freed outside the timed region, for both libraries.
        double tr = bestSeconds(
            runs, [&] { return tesselTree(data); }, &okTr,
            [] {
                xmlFreeDoc(builtTree);
                builtTree = nullptr;
            });
        double pu = bestSeconds(
            runs, [&] { return pugiParse(data); }, &okPu,
            [] {
                delete pugiDoc;
                pugiDoc = nullptr;
            });
        size_t n = data.size();
        std::printf("%-22s %8.1f | %9.1f %9.1f %6.2fx | %9.1f %9.1f %6.2fx%s\n", base.c_str(),
                    n / (1024.0 * 1024.0), mbps(n, ev), mbps(n, ex), ex / ev, mbps(n, tr),
                    mbps(n, pu), pu / tr,
                    (okEv && okEx && okTr && okPu) ? "" : "  (a parser reported an error)");
    }
    std::printf("\nthroughput in MB/s (best of %d); ratio = tessel speed / peer speed\n", runs);
    xmlCleanupParser();
    return 0;
}
