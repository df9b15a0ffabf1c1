// HTML parse throughput: tessel's HTML parser beside gumbo on the same bytes
// (tree built and freed each time), over the pages named on the command
// line and a generated page of a given size, printing MB/s and the ratio.
//
//   html_bench [--generated MB] [page.html ...]
#include <gumbo.h>
#include <tessel/HTMLparser.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A page mixing what real pages hold: nested blocks, links with
// attributes, tables, character references, inline formatting left open,
// comments and scripts.
std::string generatedPage(size_t bytes) {
    std::string out =
        "<!DOCTYPE html><html><head><meta charset=utf-8><title>Generated</title>"
        "<style>p{margin:0}</style></head><body>\n";
    const char *block =
        "<div class=\"row item\" id=\"r%zu\"><h2>Section %zu &amp; more</h2>\n"
        "<p>Some <b>bold</b> and <i>italic <a href=\"/path/to/page?id=%zu&amp;x=1\" "
        "title=\"Link %zu\">text</a></i> with &eacute;&nbsp;&#x263A; refs.<br>\n"
        "<ul><li>one<li>two<li>three</ul>\n"
        "<table><tr><td>cell<td>cell 2</tr><tr><td colspan=2>wide</table>\n"
        "<!-- a comment --><script>var x = %zu < 3 && true;</script>\n"
        "<p>Unclosed <em>emphasis <strong>strong</em> tail</strong></div>\n";
    char buf[2048];
    for (size_t i = 0; out.size() < bytes; ++i) {
        std::snprintf(buf, sizeof buf, block, i, i, i, i, i);
        out += buf;
    }
    out += "</body></html>\n";
    return out;
}

double seconds(const std::chrono::steady_clock::time_point &start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
double best(int runs, F f) {
    double b = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t = std::chrono::steady_clock::now();
        f();
        b = std::min(b, seconds(t));
    }
    return b;
}

void compare(const std::string &name, const std::string &data) {
    int runs = data.size() > (50u << 20) ? 2 : data.size() > (1u << 20) ? 5 : 50;
    double tessel = best(runs, [&] {
        xmlDocPtr doc = htmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, "UTF-8",
                                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        xmlFreeDoc(doc);
    });
    double gumbo = best(runs, [&] {
        GumboOutput *out =
            gumbo_parse_with_options(&kGumboDefaultOptions, data.data(), data.size());
        gumbo_destroy_output(&kGumboDefaultOptions, out);
    });
    double mb = static_cast<double>(data.size()) / (1 << 20);
    std::printf("%-40s %9.2f MB  tessel %8.1f MB/s  gumbo %8.1f MB/s  ratio %.2fx\n", name.c_str(),
                mb, mb / tessel, mb / gumbo, gumbo / tessel);
}

}  // namespace

int main(int argc, char **argv) {
    size_t generated = 100;
    std::vector<std::string> pages;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--generated") == 0 && i + 1 < argc)
            generated = static_cast<size_t>(std::atol(argv[++i]));
        else
            pages.push_back(argv[i]);
    }
    std::string all;
    for (const std::string &p : pages) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string data = ss.str();
        if (data.empty()) continue;
        all += data;
        compare(p.substr(p.find_last_of('/') + 1), data);
    }
    if (!all.empty()) compare("(all pages, concatenated)", all);
    if (generated > 0) compare("generated page", generatedPage(generated << 20));
    return 0;
}
