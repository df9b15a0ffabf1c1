// The catalog lookups of ../shared/conformance/catalogs/manifest.tsv, run
// through the default catalog and compared with a committed result list.
#include <gtest/gtest.h>

#include <tessel/catalog.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

// Answers each lookup of the manifest with freshly loaded catalogs and compares the results with
// an expected list kept from an earlier run. The library holds its catalogs and its preference as
// global state, so lookUp clears and sets both around every query. The test fails for a lookup
// that the list marks as passing and that no longer does; other failures are only printed. With
// TESSEL_UPDATE_EXPECTED set, it rewrites the list instead of comparing.
struct Lookup {
    std::string id, catalog, kind, query, expected, systemId, prefer;
};

// Fields are tab-separated and taken as they are: some queries carry
// leading or trailing blanks on purpose.
std::vector<Lookup> readManifest(const std::string &text) {
    std::vector<Lookup> out;
    std::istringstream in(text);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        if (line.empty()) continue;
        std::vector<std::string> f;
        std::size_t start = 0;
        // Empty fields are kept, also one after a trailing tab, so the column positions hold.
        for (;;) {
            std::size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // Rows with fewer than seven fields are left out, because all seven are read below.
        if (f.size() < 7) continue;
        out.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return out;
}

// A scheme needs at least two characters before the colon, so "C:/x" counts as a path. It must
// also start with a letter.
bool hasScheme(const std::string &s) {
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                            s[i] == '-' || s[i] == '.'))
        ++i;
    return i > 1 && i < s.size() && s[i] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

// Local answers are compared as file: URIs, with "file:/x" and
// "file:///x" taken as the same.
std::string asUri(std::string s) {
    if (!hasScheme(s) && !s.empty() && s[0] == '/') return "file://" + s;
    if (s.rfind("file:/", 0) == 0 && s.rfind("file://", 0) != 0) return "file://" + s.substr(5);
    return s;
}

// When no URI can be built, the reference comes back unchanged.
std::string resolvedAgainst(const std::string &ref, const std::string &base) {
    xmlChar *r = xmlBuildURI(reinterpret_cast<const xmlChar *>(ref.c_str()),
                             reinterpret_cast<const xmlChar *>(base.c_str()));
    if (r == nullptr) return ref;
    std::string out(reinterpret_cast<const char *>(r));
    xmlFree(r);
    return out;
}

std::optional<std::string> lookUp(const Lookup &c, const std::filesystem::path &root,
                                  std::string &firstCatalog) {
    // Catalogs left from an earlier lookup could answer this one. The preference is set before the
    // files are loaded.
    xmlCatalogCleanup();
    idmapperSetDefaultPrefer(c.prefer == "system" ? XML_CATA_PREFER_SYSTEM
                                                  : XML_CATA_PREFER_PUBLIC);
    std::istringstream files(c.catalog);
    std::string rel;
    // The field may name several catalogs separated by blanks, loaded in that order. The first one
    // is reported back as the base for relative expected answers.
    while (files >> rel) {
        std::string path = (root / rel).lexically_normal().string();
        if (firstCatalog.empty()) firstCatalog = path;
        xmlLoadCatalog(path.c_str());
    }
    auto q = reinterpret_cast<const xmlChar *>(c.query.c_str());
    // Stays null for a kind that none of the branches knows, which then reads as no match.
    xmlChar *r = nullptr;
    if (c.kind == "system")
        r = idmapperResolveSystem(q);
    else if (c.kind == "public")
        r = idmapperResolvePublic(q);
    else if (c.kind == "external")
        r = idmapperResolve(q, reinterpret_cast<const xmlChar *>(c.systemId.c_str()));
    else if (c.kind == "uri")
        r = idmapperResolveURI(q);
    xmlCatalogCleanup();
    // Puts the global preference back to public, so a "system" row does not affect code that runs
    // later.
    idmapperSetDefaultPrefer(XML_CATA_PREFER_PUBLIC);
    if (r == nullptr) return std::nullopt;
    std::string out(reinterpret_cast<const char *>(r));
    xmlFree(r);
    return out;
}

// Reads pairs separated by blanks, so an id cannot contain one. If an id is repeated, the last
// verdict counts.
std::map<std::string, std::string> readExpected(const std::filesystem::path &p) {
    std::map<std::string, std::string> m;
    std::ifstream in(p);
    std::string id, verdict;
    while (in >> id >> verdict) m[id] = verdict;
    return m;
}

TEST(CatalogConformance, ManifestLookups) {
    TESSEL_REQUIRE_CONFORMANCE();
    const std::filesystem::path root = tessel::test::conformancePath("catalogs");
    auto manifest = tessel::test::readFile(root / "manifest.tsv");
    if (!manifest) GTEST_SKIP() << "no catalogs manifest";
    // Keeps catalogs named in the caller's environment from supplying answers.
    unsetenv("XML_CATALOG_FILES");
    const auto lookups = readManifest(*manifest);
    ASSERT_FALSE(lookups.empty());

    std::vector<std::pair<std::string, bool>> results;
    int passed = 0;
    for (const Lookup &c : lookups) {
        std::string first;
        auto got = lookUp(c, root, first);
        bool pass;
        std::string want;
        if (c.expected == "NONE") {
            pass = !got.has_value();
        } else {
            // An expected "a.dtd" is relative to the directory of the first catalog, so with
            // "/c/cat.xml" it stands for "/c/a.dtd". Answers that already have a scheme are used
            // as they are.
            want = hasScheme(c.expected) ? c.expected : resolvedAgainst(c.expected, first);
            pass = got.has_value() && asUri(*got) == asUri(want);
        }
        if (!pass)
            std::printf("FAIL %s: got %s, want %s\n", c.id.c_str(), got ? got->c_str() : "no match",
                        c.expected == "NONE" ? "no match" : want.c_str());
        passed += pass;
        results.emplace_back(c.id, pass);
    }
    std::printf("Catalog lookups Passed: %d / Failed: %d\n", passed,
                static_cast<int>(results.size()) - passed);

    const auto listPath = tessel::test::expectedPath("catalogs.txt");
    // Records the present verdicts, failures included, and returns before any comparison, so an
    // update run does not report regressions.
    if (std::getenv("TESSEL_UPDATE_EXPECTED") != nullptr) {
        std::ofstream out(listPath);
        for (const auto &[id, pass] : results)
            out << id << '\t' << (pass ? "pass" : "fail") << '\n';
        std::printf("expected results written to %s\n", listPath.string().c_str());
        return;
    }
    const auto expected = readExpected(listPath);
    ASSERT_FALSE(expected.empty()) << "no expected list at " << listPath;
    for (const auto &[id, pass] : results) {
        auto it = expected.find(id);
        // Ids that are new or listed as "fail" do not fail the test. If such a lookup passes, it
        // is printed below as improved, and it is guarded against regressions only after the list
        // is updated.
        if (it != expected.end() && it->second == "pass") {
            EXPECT_TRUE(pass) << id << " passed before and fails now";
        }
        if (pass && (it == expected.end() || it->second != "pass"))
            std::printf("improved: %s (update %s)\n", id.c_str(), listPath.string().c_str());
    }
}

}  // namespace
