// Serialises one large generated tree with tessel and pugixml in the same run and reports
// throughput, ratios and canonicalisation speed.
//
//   save_bench [--mb N] [--runs N]
//
// The document (default 100 MB) is generated in memory: records with
// attributes, namespaced elements, text with markup characters to escape,
// Latin, Greek and Japanese text, comments and a little nesting. Both
// libraries parse it once; then each figure is the best of N runs (default
// 3) of writing the whole tree, timed without the parse:
//   - into memory: xmlDocDumpMemory against pugixml's save into a string;
//   - into a sink that only counts bytes: a save context on write callbacks
//     against pugixml's save to a counting xml_writer;
//   - indented (XML_SAVE_FORMAT against format_indent), into the sink;
//   - canonical XML 1.0 and exclusive canonical XML into memory (no peer).
// Throughput is output bytes per second; a ratio above 1 means tessel is faster.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <pugixml.hpp>

#include <tessel/c14n.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

namespace {

using Clock = std::chrono::steady_clock;

double bestSeconds(int runs, const std::function<std::size_t()> &op, std::size_t *bytes) {
    double best = 1e30;
    *bytes = 0;
    for (int i = 0; i < runs; i++) {
        auto t0 = Clock::now();
        std::size_t n = op();
        auto t1 = Clock::now();
        *bytes = n;
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// A deterministic document of about mb megabytes.
std::string generate(std::size_t mb) {
    static const char *const kWords[] = {"alpha",
                                         "beta",
                                         "gamma & delta",
                                         "x < y",
                                         "caf\xC3\xA9",
                                         "\xCE\xB1\xCE\xB2\xCE\xB3",
                                         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                         "\"quoted\"",
                                         "tab\there",
                                         "plain words"};
    std::string out;
    out.reserve(mb * 1024 * 1024 + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<catalog xmlns=\"urn:example:catalog\" xmlns:m=\"urn:example:meta\">\n";
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // Words go in escaped, as a document would carry them.
    auto word = [&out](const char *w) {
        for (const char *p = w; *p != 0; ++p) {
            if (*p == '&')
                out += "&amp;";
            else if (*p == '<')
                out += "&lt;";
            else
                out += *p;
        }
    };
    char num[32];
    for (std::size_t i = 0; out.size() < mb * 1024 * 1024; ++i) {
        std::snprintf(num, sizeof num, "%zu", i);
        out += "  <record id=\"r";
        out += num;
        out += "\" m:rev=\"";
        out += std::to_string(next() % 100);
        out += "\" status=\"";
        out += (i % 3 == 0) ? "active" : "archived &amp; kept";
        out += "\">\n    <title>";
        word(kWords[next() % 10]);
        out += " ";
        word(kWords[next() % 10]);
        out += "</title>\n    <m:tags><m:tag>";
        word(kWords[next() % 10]);
        out += "</m:tag><m:tag>";
        word(kWords[next() % 10]);
        out += "</m:tag></m:tags>\n    <body>";
        for (int w = 0; w < 12; ++w) {
            word(kWords[next() % 10]);
            out += w % 4 == 3 ? "\n" : " ";
        }
        out += "<em>note</em> end</body>\n";
        if (i % 16 == 0) out += "    <!-- checked -->\n";
        out += "    <price currency=\"EUR\">";
        out += std::to_string(next() % 1000);
        out += ".50</price>\n  </record>\n";
    }
    out += "</catalog>\n";
    return out;
}

struct CountingSink : pugi::xml_writer {
    std::size_t bytes = 0;
    void write(const void *, size_t size) override { bytes += size; }
};

struct StringSink : pugi::xml_writer {
    std::string data;
    void write(const void *p, size_t size) override {
        data.append(static_cast<const char *>(p), size);
    }
};

int countBytes(void *ctx, const char *, int len) {
    *static_cast<std::size_t *>(ctx) += static_cast<std::size_t>(len);
    return len;
}

std::size_t tesselToSink(xmlDocPtr doc, int options) {
    std::size_t bytes = 0;
    xmlSaveCtxtPtr ctxt = xmlSaveToIO(countBytes, nullptr, &bytes, nullptr, options);
    if (ctxt == nullptr) return 0;
    long r = xmlSaveDoc(ctxt, doc);
    if (xmlSaveClose(ctxt) < 0 || r < 0) return 0;
    return bytes;
}

std::size_t tesselToMemory(xmlDocPtr doc) {
    xmlChar *mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    if (mem == nullptr) return 0;
    xmlFree(mem);
    return static_cast<std::size_t>(size);
}

std::size_t tesselCanonical(xmlDocPtr doc, int mode) {
    xmlChar *mem = nullptr;
    int size = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, 1, &mem);
    if (size < 0) return 0;
    xmlFree(mem);
    return static_cast<std::size_t>(size);
}

void row(const char *what, double seconds, std::size_t bytes) {
    std::printf("  %-34s %8.1f ms %9.1f MB/s  (%zu bytes)\n", what, seconds * 1e3,
                static_cast<double>(bytes) / seconds / 1e6, bytes);
}

}  // namespace

int main(int argc, char **argv) {
    std::size_t mb = 100;
    int runs = 3;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
            mb = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: save_bench [--mb N] [--runs N]\n");
            return 2;
        }
    }
    std::string source = generate(mb);
    std::printf("document: %.1f MB generated, best of %d runs\n",
                static_cast<double>(source.size()) / 1e6, runs);

    xmlDocPtr doc = xmlReadMemory(source.data(), static_cast<int>(source.size()), "bench.xml",
                                  nullptr, XML_PARSE_HUGE);
    pugi::xml_document pdoc;
    // White space-only text is kept, as tessel keeps it: the same tree on both sides.
    pugi::xml_parse_result pr =
        pdoc.load_buffer(source.data(), source.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (doc == nullptr || !pr) {
        std::fprintf(stderr, "the generated document does not parse (tessel %s, pugixml %s)\n",
                     doc != nullptr ? "ok" : "failed", pr ? "ok" : pr.description());
        return 1;
    }

    std::size_t tb = 0, pb = 0;
    std::printf("into memory\n");
    double tMem = bestSeconds(
        runs, [&] { return tesselToMemory(doc); }, &tb);
    row("tessel xmlDocDumpMemory", tMem, tb);
    double pMem = bestSeconds(
        runs,
        [&] {
            StringSink s;
            pdoc.save(s, "", pugi::format_raw);
            return s.data.size();
        },
        &pb);
    row("pugixml save (format_raw)", pMem, pb);
    double memRatio = pMem / tMem;

    std::printf("into a counting sink\n");
    double tSink = bestSeconds(
        runs, [&] { return tesselToSink(doc, 0); }, &tb);
    row("tessel xmlSaveDoc", tSink, tb);
    double pSink = bestSeconds(
        runs,
        [&] {
            CountingSink s;
            pdoc.save(s, "", pugi::format_raw);
            return s.bytes;
        },
        &pb);
    row("pugixml save (format_raw)", pSink, pb);
    double sinkRatio = pSink / tSink;

    std::printf("indented, into a counting sink\n");
    double tFmt = bestSeconds(
        runs, [&] { return tesselToSink(doc, XML_SAVE_FORMAT); }, &tb);
    row("tessel xmlSaveDoc XML_SAVE_FORMAT", tFmt, tb);
    double pFmt = bestSeconds(
        runs,
        [&] {
            CountingSink s;
            pdoc.save(s, "  ", pugi::format_indent);
            return s.bytes;
        },
        &pb);
    row("pugixml save (format_indent)", pFmt, pb);
    double fmtRatio = pFmt / tFmt;

    std::printf("canonical XML into memory\n");
    double tC14n = bestSeconds(
        runs, [&] { return tesselCanonical(doc, XML_C14N_1_0); }, &tb);
    row("tessel c14n 1.0 with comments", tC14n, tb);
    double tExc = bestSeconds(
        runs, [&] { return tesselCanonical(doc, XML_C14N_EXCLUSIVE_1_0); }, &tb);
    row("tessel exclusive c14n", tExc, tb);

    std::printf("ratio (pugixml time / tessel time): memory %.2fx, sink %.2fx, indented %.2fx\n",
                memRatio, sinkRatio, fmtRatio);
    xmlFreeDoc(doc);
    return 0;
}
