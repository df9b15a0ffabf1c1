// Test helpers for patterns: both matchers run over a tree in document order, and random patterns
// from the grammar.
#ifndef TESSEL_TEST_UNIT_PATTERN_WALK_H
#define TESSEL_TEST_UNIT_PATTERN_WALK_H

#include <tessel/pattern.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <random>
#include <string>
#include <vector>

namespace patternwalk {

struct Result {
    std::string treeMatches;    // paths of elements xmlPatternMatch accepts, space-separated
    std::string disagreements;  // paths where the stream matcher said otherwise
    int errors = 0;             // negative answers from either matcher
};

// Walks doc's elements in document order (an explicit stack), asking the
// tree matcher about each and feeding the stream matcher the same events.
inline Result run(xmlPatternPtr p, xmlDocPtr doc) {
    Result r;
    xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
    if (s == nullptr || xmlStreamPush(s, nullptr, nullptr) < 0) {
        r.errors++;
        xmlFreeStreamCtxt(s);
        return r;
    }
    auto path = [](xmlNodePtr n) {
        xmlChar *c = xmlGetNodePath(n);
        std::string out = c ? reinterpret_cast<const char *>(c) : "?";
        xmlFree(c);
        return out;
    };
    xmlNodePtr n = xmlDocGetRootElement(doc);
    while (n != nullptr) {
        int tree = xmlPatternMatch(p, n);
        int stream = xmlStreamPush(s, n->name, n->ns ? n->ns->href : nullptr);
        if (tree < 0 || stream < 0) r.errors++;
        if (tree == 1) r.treeMatches += (r.treeMatches.empty() ? "" : " ") + path(n);
        if (tree != stream) r.disagreements += path(n) + " ";
        xmlNodePtr child = n->children;
        while (child != nullptr && child->type != XML_ELEMENT_NODE) child = child->next;
        if (child != nullptr) {
            n = child;
            continue;
        }
        // Up until a following element sibling exists, popping as we leave.
        for (;;) {
            if (xmlStreamPop(s) < 0) r.errors++;
            xmlNodePtr next = n->next;
            while (next != nullptr && next->type != XML_ELEMENT_NODE) next = next->next;
            if (next != nullptr) {
                n = next;
                break;
            }
            n = n->parent;
            if (n == nullptr || n->type != XML_ELEMENT_NODE) {
                n = nullptr;
                break;
            }
        }
    }
    xmlFreeStreamCtxt(s);
    return r;
}

// A pattern drawn from the grammar: unions of absolute or relative paths of
// child and descendant steps, each step one of names (which may hold
// wildcards, prefixed names and ".").
inline std::string randomPattern(std::mt19937 &rng, const std::vector<std::string> &names) {
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % static_cast<unsigned>(n)); };
    std::string out;
    size_t paths = 1 + pick(3);
    for (size_t i = 0; i < paths; i++) {
        if (i > 0) out += "|";
        static const char *const starts[] = {"", "/", "//", ".//"};
        out += starts[pick(4)];
        size_t steps = 1 + pick(4);
        for (size_t j = 0; j < steps; j++) {
            if (j > 0) out += pick(3) == 0 ? "//" : "/";
            out += names[pick(names.size())];
        }
    }
    return out;
}

inline std::string randomPattern(std::mt19937 &rng) {
    static const std::vector<std::string> names = {"a",   "b",   "c",   "r",   "*", "p:*",
                                                   "p:b", "d:*", "d:r", "d:a", "."};
    return randomPattern(rng, names);
}

}  // namespace patternwalk

#endif
