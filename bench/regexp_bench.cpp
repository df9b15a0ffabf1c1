// Regular expression matching throughput of tessel beside RE2 (a
// backtracking-free peer) on the text content of corpus files, with each
// pattern translated to RE2's syntax; the match counts must agree.
#include <re2/re2.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlregexp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An XML Schema pattern and the same language in RE2's syntax (anchored by
// FullMatch). \d of XML Schema is every decimal digit, so it becomes \p{Nd}.
struct Pattern {
    const char *name;
    const char *xsd;
    const char *re2;
};

// In a schema pattern "." matches neither \n nor \r, while RE2's "." by default leaves out only
// \n, so each "." is spelled [^\n\r] on the RE2 side. Without that, a text containing \r could be
// counted by one engine and not the other.
constexpr Pattern kPatterns[] = {
    {"words", "\\p{L}+( \\p{L}+)*", "\\p{L}+( \\p{L}+)*"},
    {"number", "[+\\-]?\\d+(\\.\\d+)?", "[+\\-]?\\p{Nd}+(\\.\\p{Nd}+)?"},
    {"date", "\\d{4}-\\d{2}-\\d{2}", "\\p{Nd}{4}-\\p{Nd}{2}-\\p{Nd}{2}"},
    {"has_digit", ".*[0-9].*", "[^\\n\\r]*[0-9][^\\n\\r]*"},
    {"sentence", "[A-Z][^.]*\\.( [A-Z][^.]*\\.)*", "[A-Z][^.]*\\.( [A-Z][^.]*\\.)*"},
    {"any", ".*", "[^\\n\\r]*"},
    {"nested", "((a|e|i|o|u)|[^aeiou])*x.{0,3}", "((a|e|i|o|u)|[^aeiou])*x[^\\n\\r]{0,3}"},
};

// Appends a copy of each text node under root that holds more than spaces, tabs and line breaks,
// in document order. A null root adds nothing.
void collectText(xmlNodePtr root, std::vector<std::string> &out) {
    // Iterative walk: corpus files nest deeply.
    xmlNodePtr n = root;
    while (n != nullptr) {
        if (n->type == XML_TEXT_NODE && n->content != nullptr) {
            std::string s(reinterpret_cast<const char *>(n->content));
            if (s.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(s);
        }
        if (n->children != nullptr && n->type == XML_ELEMENT_NODE) {
            n = n->children;
            continue;
        }
        // With no sibling to go to, climb to the nearest ancestor that has one. In
        // <r><a>x</a><b/></r> the walk goes from x up to a and then across to b. Coming back to
        // root ends it.
        while (n != nullptr && n->next == nullptr) {
            n = n->parent;
            if (n == root || n == nullptr) return;
        }
        if (n != nullptr) n = n->next;
    }
}

template <class F>
double best(int runs, F &&f) {
    double b = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        b = std::min(b, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return b;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 3;
    std::vector<std::string> texts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            continue;
        }
        // XML_PARSE_HUGE lifts the parser's built-in limits, such as the one on nesting depth.
        xmlDocPtr doc = xmlReadFile(argv[i], nullptr, XML_PARSE_HUGE);
        if (doc == nullptr) {
            std::fprintf(stderr, "cannot parse %s\n", argv[i]);
            return 1;
        }
        // The strings are copies, so the document can be freed before matching starts.
        collectText(xmlDocGetRootElement(doc), texts);
        xmlFreeDoc(doc);
    }
    // Also reached when files were given but held no text beyond white space.
    if (texts.empty()) {
        std::fprintf(stderr, "usage: regexp_bench [--runs N] FILE.xml...\n");
        return 2;
    }
    double bytes = 0;
    for (const auto &t : texts) bytes += static_cast<double>(t.size());
    std::printf("%zu text nodes, %.1f MB\n", texts.size(), bytes / 1e6);
    std::printf("%-10s %8s %12s %12s %8s\n", "pattern", "matches", "tessel MB/s", "RE2 MB/s",
                "ratio");
    bool agree = true;
    for (const Pattern &p : kPatterns) {
        // Both engines compile outside the timed region, so the figures cover matching alone.
        xmlRegexpPtr re = xmlRegexpCompile(reinterpret_cast<const xmlChar *>(p.xsd));
        RE2 peer(p.re2);
        if (re == nullptr || !peer.ok()) {
            std::fprintf(stderr, "pattern %s does not compile\n", p.name);
            return 1;
        }
        long ours = 0, theirs = 0;
        double t = best(runs, [&] {
            // Reset in each run, so the count is that of one pass over the texts and not the sum
            // of all runs.
            ours = 0;
            for (const auto &s : texts)
                ours += xmlRegexpExecLen(re, reinterpret_cast<const xmlChar *>(s.data()), s.size(),
                                         nullptr) == 1;
        });
        double r = best(runs, [&] {
            theirs = 0;
            for (const auto &s : texts) theirs += RE2::FullMatch(s, peer);
        });
        // The ratio divides times, peer over tessel: 1.0 s against 0.5 s prints 2.00, tessel being
        // twice as fast.
        std::printf("%-10s %8ld %12.1f %12.1f %8.2f%s\n", p.name, ours, bytes / t / 1e6,
                    bytes / r / 1e6, r / t, ours == theirs ? "" : "  (counts differ)");
        // A mismatch doesn't stop the loop; the remaining patterns still run, and the exit status
        // becomes 1.
        agree = agree && ours == theirs;
        xmlRegFreeRegexp(re);
    }
    return agree ? 0 : 1;
}
