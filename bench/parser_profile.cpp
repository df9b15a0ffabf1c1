// A profiling driver for the parser: repeats one kind of parse over one file so that perf or
// callgrind see a single hot path, and reports throughput, tree memory and the peer figure.
//
//   parser_profile MODE FILE [LOOPS]
//
// MODE is one of
//   sax     tessel SAX2 parse, every content handler set to an empty function
//   wf      tessel parse with no content handlers (well-formedness only)
//   tree    tessel tree build (xmlReadMemory), freed outside the timed region
//   free    xmlFreeDoc alone on a parsed tree, the parse outside the timed region
//   expat   expat with empty start/end/character handlers
//   expat0  expat with no handlers
//   pugi    pugixml load_buffer with its default flags
//   mem     peak and retained bytes of a tessel tree, through the counting allocator
//   all     every timed mode above in turn, with the ratios tessel/peer
// LOOPS (default 10) is the number of timed repetitions; the best is reported.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include <expat.h>
#include <pugixml.hpp>

#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/sax2.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

namespace {

using Clock = std::chrono::steady_clock;

void noStartNs(void *, const xmlChar *, const xmlChar *, const xmlChar *, int, const xmlChar **,
               int, int, const xmlChar **) {}
void noEndNs(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}
void noChars(void *, const xmlChar *, int) {}

xmlSAXHandler table(bool content) {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    h.initialized = XML_SAX2_MAGIC;
    h.startDocument = xmlSAX2StartDocument;
    h.endDocument = xmlSAX2EndDocument;
    h.internalSubset = xmlSAX2InternalSubset;
    h.entityDecl = xmlSAX2EntityDecl;
    h.getEntity = xmlSAX2GetEntity;
    h.getParameterEntity = xmlSAX2GetParameterEntity;
    if (content) {
        h.startElementNs = noStartNs;
        h.endElementNs = noEndNs;
        h.characters = noChars;
    }
    return h;
}

bool tesselSax(const std::string &data, bool content) {
    static xmlSAXHandler withContent = table(true);
    static xmlSAXHandler without = table(false);
    xmlParserCtxtPtr ctxt = xmlNewSAXParserCtxt(content ? &withContent : &without, nullptr);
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

void XMLCALL exStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL exEnd(void *, const XML_Char *) {}
void XMLCALL exChars(void *, const XML_Char *, int) {}

bool expatParse(const std::string &data, bool handlers) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (p == nullptr) return false;
    if (handlers) {
        XML_SetElementHandler(p, exStart, exEnd);
        XML_SetCharacterDataHandler(p, exChars);
    }
    bool ok = XML_Parse(p, data.data(), static_cast<int>(data.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

// The thread's CPU time in seconds: on a loaded machine it leaves out the
// time the benchmark spent waiting for a core, which wall time does not.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best CPU time of the last timeMode call (the wall time is returned).
double lastCpu = 0;

template <class Op, class After>
double best(int loops, Op op, After after, bool *ok) {
    double b = 1e30;
    double bc = 1e30;
    *ok = true;
    for (int i = 0; i < loops; i++) {
        auto t0 = Clock::now();
        double c0 = cpuNow();
        bool r = op();
        double c1 = cpuNow();
        auto t1 = Clock::now();
        after();
        *ok = *ok && r;
        b = std::min(b, std::chrono::duration<double>(t1 - t0).count());
        bc = std::min(bc, c1 - c0);
    }
    lastCpu = bc;
    return b;
}

double timeMode(const std::string &mode, const std::string &data, int loops, bool *ok) {
    auto none = [] {};
    if (mode == "sax")
        return best(
            loops, [&] { return tesselSax(data, true); }, none, ok);
    if (mode == "wf")
        return best(
            loops, [&] { return tesselSax(data, false); }, none, ok);
    if (mode == "expat")
        return best(
            loops, [&] { return expatParse(data, true); }, none, ok);
    if (mode == "expat0")
        return best(
            loops, [&] { return expatParse(data, false); }, none, ok);
    if (mode == "tree") {
        xmlDocPtr doc = nullptr;
        return best(
            loops,
            [&] {
                doc = xmlReadMemory(data.data(), static_cast<int>(data.size()), "bench.xml",
                                    nullptr, 0);
                return doc != nullptr;
            },
            [&] {
                xmlFreeDoc(doc);
                doc = nullptr;
            },
            ok);
    }
    if (mode == "free") {
        // Each loop parses untimed first; only the free is measured.
        double b = 1e30;
        double bc = 1e30;
        *ok = true;
        for (int i = 0; i < loops; i++) {
            xmlDocPtr doc =
                xmlReadMemory(data.data(), static_cast<int>(data.size()), "bench.xml", nullptr, 0);
            if (doc == nullptr) {
                *ok = false;
                continue;
            }
            auto t0 = Clock::now();
            double c0 = cpuNow();
            xmlFreeDoc(doc);
            double c1 = cpuNow();
            auto t1 = Clock::now();
            b = std::min(b, std::chrono::duration<double>(t1 - t0).count());
            bc = std::min(bc, c1 - c0);
        }
        lastCpu = bc;
        return b;
    }
    if (mode == "pugi") {
        pugi::xml_document *doc = nullptr;
        return best(
            loops,
            [&] {
                doc = new pugi::xml_document;
                return static_cast<bool>(doc->load_buffer(data.data(), data.size()));
            },
            [&] {
                delete doc;
                doc = nullptr;
            },
            ok);
    }
    *ok = false;
    return 0;
}

double mbps(size_t bytes, double s) {
    return s > 0 ? bytes / (1024.0 * 1024.0) / s : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: parser_profile sax|wf|tree|free|expat|expat0|pugi|mem|all FILE "
                     "[LOOPS]\n");
        return 2;
    }
    std::string mode = argv[1];
    int loops = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    if (mode == "mem") {
        // The counting allocator has to be in place before the library allocates anything.
        xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
        xmlInitParser();
        long base = xmlMemUsed();
        xmlDocPtr doc =
            xmlReadMemory(data.data(), static_cast<int>(data.size()), "bench.xml", nullptr, 0);
        if (doc == nullptr) return 1;
        long peak = xmlMemMaxUsed() - base, held = xmlMemUsed() - base;
        std::printf("%s: input %.1f MB, peak %.2fx, held %.2fx\n", argv[2],
                    data.size() / (1024.0 * 1024.0), static_cast<double>(peak) / data.size(),
                    static_cast<double>(held) / data.size());
        xmlFreeDoc(doc);
        xmlCleanupParser();
        return 0;
    }

    xmlInitParser();
    int rc = 0;
    if (mode == "all") {
        const char *modes[] = {"sax", "expat", "wf", "expat0", "tree", "pugi"};
        double mb[6] = {};
        for (int i = 0; i < 6; i++) {
            bool ok = false;
            double s = timeMode(modes[i], data, loops, &ok);
            mb[i] = mbps(data.size(), s);
            if (!ok) rc = 1;
        }
        std::printf(
            "%-10s sax %7.1f expat %7.1f (%.2fx) | wf %7.1f expat0 %7.1f (%.2fx) | tree "
            "%7.1f pugi %7.1f (%.2fx)%s\n",
            std::strrchr(argv[2], '/') ? std::strrchr(argv[2], '/') + 1 : argv[2], mb[0], mb[1],
            mb[0] / mb[1], mb[2], mb[3], mb[2] / mb[3], mb[4], mb[5], mb[4] / mb[5],
            rc ? "  (a parser reported an error)" : "");
    } else {
        bool ok = false;
        double s = timeMode(mode, data, loops, &ok);
        if (s == 0 && !ok) {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
        std::printf("%s %s: %.1f MB/s (cpu %.1f MB/s)%s\n", mode.c_str(), argv[2],
                    mbps(data.size(), s), mbps(data.size(), lastCpu),
                    ok ? "" : " (error reported)");
        rc = ok ? 0 : 1;
    }
    xmlCleanupParser();
    return rc;
}
