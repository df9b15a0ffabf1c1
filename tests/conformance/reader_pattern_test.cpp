// Random patterns over the W3C suite's documents: the tree matcher and the stream matcher never
// disagree.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include <tessel/parser.h>
#include <tessel/pattern.h>
#include <tessel/tree.h>

#include "../unit/pattern/pattern_walk.h"
#include "fixtures.h"
#include "xmlts.h"

namespace {

// The document's element names (prefixed as written when the root declares
// the prefix), wildcards and ".", as the steps random patterns draw from.
std::vector<std::string> stepsOf(xmlDocPtr doc, std::vector<const xmlChar *> &bindings) {
    // A sorted set drops duplicates and fixes the order of the steps, so the seeded generator
    // draws the same patterns from the same documents on each run.
    std::set<std::string> names = {"*", "."};
    xmlNodePtr root = xmlDocGetRootElement(doc);
    std::set<std::string> bound;
    // Each prefix adds two pointers, so the limit of 20 admits at most ten prefixes. The pointers
    // belong to the document's tree, so bindings may be used only until the document is freed.
    for (xmlNsPtr ns = root ? root->nsDef : nullptr; ns != nullptr && bindings.size() < 20;
         ns = ns->next) {
        if (ns->prefix == nullptr) continue;
        bindings.push_back(ns->href);
        bindings.push_back(ns->prefix);
        bound.insert(reinterpret_cast<const char *>(ns->prefix));
        names.insert(std::string(reinterpret_cast<const char *>(ns->prefix)) + ":*");
    }
    // The compiler reads the array as URI and prefix pairs up to a null pair, so the terminator is
    // needed even when the root declares no prefix.
    bindings.push_back(nullptr);
    bindings.push_back(nullptr);
    long count = 0;
    // The cap counts visited nodes of every type, not just elements, which bounds the walk on
    // large documents.
    for (xmlNodePtr n = root; n != nullptr && count < 2000; count++) {
        if (n->type == XML_ELEMENT_NODE) {
            std::string local = reinterpret_cast<const char *>(n->name);
            if (n->ns != nullptr && n->ns->prefix != nullptr &&
                bound.count(reinterpret_cast<const char *>(n->ns->prefix)))
                names.insert(std::string(reinterpret_cast<const char *>(n->ns->prefix)) + ":" +
                             local);
            else if (xmlValidateNCName(n->name, 0) == 0)
                names.insert(local);
        }
        if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
            n = n->children;
            continue;
        }
        // Climbs until an ancestor has a next sibling. Reaching a parent that is not an element,
        // such as the document node, ends the walk.
        while (n != nullptr && n->next == nullptr) {
            n = n->parent;
            if (n != nullptr && n->type != XML_ELEMENT_NODE) n = nullptr;
        }
        if (n != nullptr) n = n->next;
    }
    return {names.begin(), names.end()};
}

TEST(ReaderConformance, RandomPatternsAgreeOnSuiteDocuments) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::vector<xmlts::Case> cases = xmlts::loadIndex(tessel::test::conformancePath("xmlts"));
    // One generator serves all documents, so skipping or adding a case changes the patterns drawn
    // for the cases after it.
    std::mt19937 rng(1414);
    long documents = 0, patterns = 0;
    std::string disagreements;
    for (const xmlts::Case &c : cases) {
        if (!xmlts::appliesToFifthEdition(c) || c.type == "not-wf") continue;
        xmlts::DiagnosticCollector quiet;
        xmlDocPtr doc = xmlReadFile(c.file.string().c_str(), nullptr, xmlts::optionsFor(c));
        if (doc == nullptr) continue;
        documents++;
        std::vector<const xmlChar *> bindings;
        std::vector<std::string> steps = stepsOf(doc, bindings);
        for (int i = 0; i < 8; i++) {
            std::string pat = patternwalk::randomPattern(rng, steps);
            xmlPatternPtr p =
                xmlPatterncompile(BAD_CAST pat.c_str(), doc->dict, 0, bindings.data());
            if (p == nullptr) continue;
            patterns++;
            patternwalk::Result r = patternwalk::run(p, doc);
            if (!r.disagreements.empty() || r.errors != 0)
                disagreements += c.id + " " + pat + ": " + r.disagreements + "\n";
            xmlFreePattern(p);
        }
        xmlFreeDoc(doc);
    }
    std::printf("%ld documents, %ld patterns\n", documents, patterns);
    // Documents that fail to parse and patterns that fail to compile are skipped silently, so this
    // floor keeps the test from passing with little compared.
    EXPECT_GT(patterns, 1000);
    EXPECT_EQ(disagreements, "");
}

}  // namespace
