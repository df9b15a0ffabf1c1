// The html5lib tree-construction suite: each case's tree (scripting off),
// whole-document and pushed in chunks, against the committed results.
#include <gtest/gtest.h>
#include <tessel/HTMLparser.h>

#include <filesystem>

#include "html5lib_support.h"
#include "xmlts_results.h"

namespace {

// Builds a tree for each tree-construction case and compares its dump as text. One test sets the
// dump against the tree the suite expects; the other leaves out fragments and checks that feeding
// the input in chunks gives the same dump as parsing it at once. Both take their cases from
// allCases and must check haveSuite first, since iterating over a missing directory throws. These
// options serve the whole and the pushed parse alike, so a difference between those trees comes
// from the feeding.
constexpr int kOptions = HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;

std::vector<html5lib::TreeCase> allCases() {
    std::vector<html5lib::TreeCase> out;
    std::filesystem::path dir = html5lib::suiteDir() / "tree-construction";
    std::vector<std::filesystem::path> files;
    for (auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".dat") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    // Cases marked #script-on expect the tree of a parser with scripting enabled and are left out;
    // unmarked and #script-off cases stay.
    for (auto &f : files)
        for (auto &c : html5lib::readTreeCases(f))
            if (!c.scriptOn) out.push_back(c);
    return out;
}

xmlDocPtr parseWhole(const std::string &data) {
    return htmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, "UTF-8", kOptions);
}

// Feeds pieces of at most chunk bytes, so 10 bytes with a chunk of 7 go in as 7 and 3. The chunk
// must be above zero or the loop would not advance.
xmlDocPtr parsePushed(const std::string &data, size_t chunk) {
    htmlParserCtxtPtr ctxt =
        htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (ctxt == nullptr) return nullptr;
    htmlCtxtUseOptions(ctxt, kOptions);
    for (size_t i = 0; i < data.size(); i += chunk)
        htmlParseChunk(ctxt, data.data() + i, static_cast<int>(std::min(chunk, data.size() - i)),
                       0);
    // The end of input is signalled in a call of its own, so an empty document, for which the loop
    // never runs, is finished as well.
    htmlParseChunk(ctxt, nullptr, 0, 1);
    xmlDocPtr doc = ctxt->myDoc;
    // Detaches the tree from the context before that is freed; the caller now owns the document
    // and must free it.
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
    return doc;
}

bool haveSuite() {
    return std::filesystem::is_directory(html5lib::suiteDir() / "tree-construction");
}

}  // namespace

TEST(Html5libTree, TreeConstruction) {
    if (!haveSuite()) GTEST_SKIP() << "html5lib-tests not found";
    std::vector<xmlts::Outcome> outcomes;
    for (const auto &c : allCases()) {
        bool fragment = !c.fragment.empty();
        xmlDocPtr doc = fragment ? html5lib::parseFragment(c.data, c.fragment) : parseWhole(c.data);
        std::string got = html5lib::dumpTree(doc, fragment);
        xmlFreeDoc(doc);
        bool pass = got == c.document;
        // The part of the id before the colon is the file's stem, which serves as the suite name.
        outcomes.push_back({c.id, fragment ? "fragment" : "document",
                            c.id.substr(0, c.id.find(':')), pass,
                            pass ? "" : "got\n" + got + "\nwant\n" + c.document});
        if (!pass && std::getenv("HTML5LIB_VERBOSE") != nullptr)
            std::printf("FAIL %s\n%s\n--- got\n%s\n--- want\n%s\n", c.id.c_str(), c.data.c_str(),
                        got.c_str(), c.document.c_str());
    }
    xmlts::reportOutcomes(outcomes, "html5lib_tree.txt", "html5lib tree construction");
}

// Push parsing in chunks of 1, 7 and 4096 bytes gives the whole-document tree.
TEST(Html5libTree, PushMatchesWholeParse) {
    if (!haveSuite()) GTEST_SKIP() << "html5lib-tests not found";
    int compared = 0;
    for (const auto &c : allCases()) {
        if (!c.fragment.empty()) continue;
        xmlDocPtr whole = parseWhole(c.data);
        // The reference is the parser's own whole-document tree, not the suite's, so this check
        // also holds for cases whose tree differs from the expected one.
        std::string want = html5lib::dumpTree(whole, false);
        xmlFreeDoc(whole);
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
            xmlDocPtr pushed = parsePushed(c.data, chunk);
            EXPECT_EQ(html5lib::dumpTree(pushed, false), want) << c.id << " chunk " << chunk;
            xmlFreeDoc(pushed);
        }
        ++compared;
    }
    // Without a minimum, a suite that yielded no cases would pass with nothing compared.
    EXPECT_GT(compared, 1000);
}
