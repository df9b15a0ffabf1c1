// XInclude of a document made of many included parts, beside a plain parse of
// the same bytes in one file, at three part counts to show the cost is linear.
//
//   xinclude_bench [--mb N] [--parts N] [--runs N]
//
// Writes, in a fresh temporary folder, `parts` files of about mb/parts
// megabytes each (records with attributes and text) and a main document
// including every one of them, plus one file holding the same records
// inline. Each figure is the best of N runs (default 3) of the whole job:
// read the main document and process its inclusions (markers off, base
// fix-up on), against reading the inline file. The same total size is then
// split into a quarter and a half as many parts: time per byte should stay
// flat as the part count grows, which is what "linear in the parts" means
// here (each part is read once, and nothing walks the tree once per part).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xinclude.h>

namespace {

using Clock = std::chrono::steady_clock;

double bestSeconds(int runs, const std::function<bool()> &op) {
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        auto t0 = Clock::now();
        if (!op()) {
            std::fprintf(stderr, "run failed\n");
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

std::string records(std::size_t bytes, std::size_t first) {
    std::string s;
    s.reserve(bytes + 256);
    for (std::size_t i = first; s.size() < bytes; i++) {
        s += "<record id=\"r" + std::to_string(i) + "\" kind=\"k" + std::to_string(i % 7) +
             "\"><name>Record " + std::to_string(i) +
             "</name><text>Some text &amp; more text for the record.</text></record>\n";
    }
    return s;
}

struct Layout {
    std::filesystem::path main, inlined;
    std::size_t bytes = 0;
};

Layout writeLayout(const std::filesystem::path &dir, double mb, int parts) {
    std::filesystem::create_directories(dir);
    Layout l;
    l.main = dir / "main.xml";
    l.inlined = dir / "inline.xml";
    std::ofstream mainFile(l.main), inlineFile(l.inlined);
    mainFile << "<doc xmlns:xi=\"http://www.w3.org/2001/XInclude\">\n";
    inlineFile << "<doc>\n";
    std::size_t each = static_cast<std::size_t>(mb * 1e6 / parts);
    for (int p = 0; p < parts; p++) {
        std::string body = records(each, static_cast<std::size_t>(p) * 100000);
        std::string name = "part" + std::to_string(p) + ".xml";
        std::ofstream(dir / name) << "<part>\n" << body << "</part>\n";
        mainFile << "<xi:include href=\"" << name << "\"/>\n";
        inlineFile << "<part>\n" << body << "</part>\n";
        l.bytes += body.size();
    }
    mainFile << "</doc>\n";
    inlineFile << "</doc>\n";
    return l;
}

}  // namespace

int main(int argc, char **argv) {
    double mb = 100;
    int parts = 1000, runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mb") == 0) mb = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--parts") == 0) parts = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessel-xinclude-bench-" + std::to_string(getpid()));
    std::printf("%-8s %10s %12s %12s %12s %8s\n", "parts", "MB", "inline s", "xinclude s",
                "ns/byte", "ratio");
    for (int n : {parts / 4, parts / 2, parts}) {
        if (n < 1) continue;
        Layout l = writeLayout(root / std::to_string(n), mb, n);
        double plain = bestSeconds(runs, [&] {
            xmlDocPtr d = xmlReadFile(l.inlined.c_str(), nullptr, 0);
            xmlFreeDoc(d);
            return d != nullptr;
        });
        double inc = bestSeconds(runs, [&] {
            xmlDocPtr d = xmlReadFile(l.main.c_str(), nullptr, 0);
            if (d == nullptr) return false;
            int k = xmlXIncludeProcessFlags(d, XML_PARSE_NOXINCNODE);
            xmlFreeDoc(d);
            return k == n;
        });
        std::printf("%-8d %10.1f %12.3f %12.3f %12.2f %8.2f\n", n, l.bytes / 1e6, plain, inc,
                    inc * 1e9 / l.bytes, plain / inc);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
