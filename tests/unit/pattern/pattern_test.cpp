// Patterns: hand-checked matches (prefixes included), refusals, attributes, and the tree and stream
// matchers agreeing on random patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <tessel/error.h>
#include <tessel/parser.h>
#include <tessel/pattern.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "fault.h"
#include "pattern_walk.h"

namespace {

// The same local names recur in different namespaces: b stands in urn:d, in urn:p and, below
// xmlns='', in none. There is no white space between the tags, so tests can reach elements through
// children and next without skipping text.
const char *kDoc =
    "<r xmlns:p='urn:p' xmlns='urn:d'>"
    "<a id='1'><b/><p:b p:k='v'/></a>"
    "<b xmlns=''><a><b/></a><c/></b>"
    "<p:c><p:b/><b/></p:c>"
    "</r>";

// Pairs of namespace URI and prefix, URI first, closed by a null pair. The document's default
// namespace needs the prefix d here, because a pattern name without a prefix means no namespace.
const xmlChar *kBindings[] = {BAD_CAST "urn:p", BAD_CAST "p", BAD_CAST "urn:d",
                              BAD_CAST "d",     nullptr,      nullptr};

void quiet(void *, const char *, ...) {}

// One pattern and the exact string that patternwalk::run must produce, paths joined by single
// spaces, so order counts too. For d:b it is the first child of the first a, then the second child
// of p:c; the p:b elements and the b elements without a namespace stay out.
struct MatchCase {
    const char *pattern;
    const char *matches;  // paths of the matching elements, in document order
};

// Element paths as xmlGetNodePath writes them: "*" steps, with a position
// among the element siblings, for namespaced elements without a prefix.
// clang-format off
const MatchCase kMatches[] = {
    // Names without a prefix are in no namespace: only the b that undeclares
    // the default namespace, and what it holds.
    {"b", "/*/b /*/b/a/b"},
    {"d:b", "/*/*[1]/*[1] /*/p:c/*[2]"},
    {"d:*", "/* /*/*[1] /*/*[1]/*[1] /*/p:c/*[2]"},
    {"p:b", "/*/*[1]/p:b /*/p:c/p:b"},
    {"p:*", "/*/*[1]/p:b /*/p:c /*/p:c/p:b"},
    {"a/b", "/*/b/a/b"},
    {"/d:r/b", "/*/b"},
    {"/d:r/b/a", "/*/b/a"},
    {"//b", "/*/b /*/b/a/b"},
    {".//c", "/*/b/c"},
    {"b//b", "/*/b/a/b"},
    {"d:r//p:b", "/*/*[1]/p:b /*/p:c/p:b"},
    {"p:c/*", "/*/p:c/p:b /*/p:c/*[2]"},
    {"c|p:c", "/*/b/c /*/p:c"},
    {"/", ""},
    {"@id", ""},
    {"./b/.", "/*/b /*/b/a/b"},
    {"/*", "/*"},
    {"/*/*/*/*", "/*/b/a/b"},
};
// clang-format on

xmlDocPtr parse(const char *text) {
    return xmlReadMemory(text, static_cast<int>(std::strlen(text)), "p.xml", nullptr, 0);
}

// Each pattern is checked twice: the tree matcher against the written paths, and the stream
// matcher against the tree matcher through the disagreements string.
TEST(Pattern, HandCheckedMatches) {
    xmlDocPtr doc = parse(kDoc);
    ASSERT_NE(doc, nullptr);
    for (const MatchCase &m : kMatches) {
        xmlPatternPtr p = xmlPatterncompile(BAD_CAST m.pattern, nullptr, 0, kBindings);
        ASSERT_NE(p, nullptr) << m.pattern;
        patternwalk::Result r = patternwalk::run(p, doc);
        EXPECT_EQ(r.treeMatches, m.matches) << m.pattern;
        EXPECT_EQ(r.disagreements, "") << m.pattern;
        xmlFreePattern(p);
    }
    xmlFreeDoc(doc);
}

TEST(Pattern, AttributesMatchOnTheTreeAndTheStream) {
    xmlDocPtr doc = parse(kDoc);
    xmlNodePtr a = xmlDocGetRootElement(doc)->children;
    xmlAttrPtr id = a->properties;
    // The first child of a is the b in urn:d; its next sibling is p:b, which carries p:k.
    xmlAttrPtr k = a->children->next->properties;
    // The numbers are the expected answers for id and k. For instance d:a/@id accepts id, while
    // a/@id does not, because the a in the document is in urn:d.
    struct {
        const char *pattern;
        int id, k;
    } cases[] = {{"@id", 1, 0},  {"@*", 1, 1},   {"d:a/@id", 1, 0}, {"a/@id", 0, 0},
                 {"@p:k", 0, 1}, {"@p:*", 0, 1}, {"d:r//@*", 1, 1}, {"p:b/@p:k", 0, 1}};
    for (auto &c : cases) {
        xmlPatternPtr p = xmlPatterncompile(BAD_CAST c.pattern, nullptr, 0, kBindings);
        ASSERT_NE(p, nullptr) << c.pattern;
        EXPECT_EQ(xmlPatternMatch(p, reinterpret_cast<xmlNodePtr>(id)), c.id) << c.pattern;
        EXPECT_EQ(xmlPatternMatch(p, reinterpret_cast<xmlNodePtr>(k)), c.k) << c.pattern;
        xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
        // The push with null names stands for the document and has to come before the elements.
        ASSERT_EQ(xmlStreamPush(s, nullptr, nullptr), 0);
        xmlStreamPush(s, BAD_CAST "r", BAD_CAST "urn:d");
        xmlStreamPush(s, BAD_CAST "a", BAD_CAST "urn:d");
        // An attribute is not popped afterwards: the next push is again a child of a.
        EXPECT_EQ(xmlStreamPushAttr(s, BAD_CAST "id", nullptr), c.id) << c.pattern;
        xmlStreamPush(s, BAD_CAST "b", BAD_CAST "urn:d");
        // Leaving the first b before p:b is pushed makes the two siblings, as in the tree. Without
        // this pop k would be tested one level too deep.
        xmlStreamPop(s);
        xmlStreamPush(s, BAD_CAST "b", BAD_CAST "urn:p");
        EXPECT_EQ(xmlStreamPushAttr(s, BAD_CAST "k", BAD_CAST "urn:p"), c.k) << c.pattern;
        xmlFreeStreamCtxt(s);
        xmlFreePattern(p);
    }
    xmlFreeDoc(doc);
}

TEST(Pattern, RefusesWhatIsOutsideTheSubset) {
    struct {
        const char *pattern;
        int code;
    } cases[] = {
        {"", XML_PATTERN_SYNTAX},
        {"a/", XML_PATTERN_SYNTAX},
        {"a||b", XML_PATTERN_SYNTAX},
        {"a b", XML_PATTERN_SYNTAX},
        {"1a", XML_PATTERN_SYNTAX},
        {"a[1]", XML_PATTERN_UNSUPPORTED},
        {"..", XML_PATTERN_UNSUPPORTED},
        {"a/..", XML_PATTERN_UNSUPPORTED},
        {"child::a", XML_PATTERN_UNSUPPORTED},
        {"text()", XML_PATTERN_UNSUPPORTED},
        {"@a/b", XML_PATTERN_UNSUPPORTED},
        {"q:a", XML_PATTERN_UNBOUND_PREFIX},
        {"a:*", XML_PATTERN_UNBOUND_PREFIX},
    };
    for (auto &c : cases) {
        // Clearing the last error first ensures that the code checked below was set by this
        // compile and not by an earlier case.
        xmlResetLastError();
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlPatternPtr p = xmlPatterncompile(BAD_CAST c.pattern, nullptr, 0, kBindings);
        // Only the printed message is silenced; the error record is still there for
        // xmlGetLastError.
        xmlSetGenericErrorFunc(nullptr, nullptr);
        EXPECT_EQ(p, nullptr) << c.pattern;
        xmlErrorPtr e = xmlGetLastError();
        ASSERT_NE(e, nullptr) << c.pattern;
        EXPECT_EQ(e->domain, XML_FROM_PATTERN) << c.pattern;
        EXPECT_EQ(e->code, c.code) << c.pattern << ": " << e->message;
        xmlFreePattern(p);
    }
    EXPECT_EQ(xmlPatterncompile(nullptr, nullptr, 0, nullptr), nullptr);
    // Misuse answers -1, which keeps it apart from 0, the answer for no match.
    EXPECT_EQ(xmlPatternMatch(nullptr, nullptr), -1);
    EXPECT_EQ(xmlStreamPush(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(xmlStreamPop(nullptr), -1);
    EXPECT_EQ(xmlPatternGetStreamCtxt(nullptr), nullptr);
}

TEST(Pattern, StreamMatcherRejectsBadSequences) {
    xmlPatternPtr p = xmlPatterncompile(BAD_CAST "a", nullptr, 0, nullptr);
    xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(p);
    EXPECT_EQ(xmlStreamPop(s), -1);  // nothing pushed
    EXPECT_EQ(xmlStreamPush(s, nullptr, nullptr), 0);
    EXPECT_EQ(xmlStreamPush(s, nullptr, nullptr), -1);  // a second document
    // The pattern a is relative, so it already matches at the root element, and the push answers
    // 1.
    EXPECT_EQ(xmlStreamPush(s, BAD_CAST "a", nullptr), 1);
    // Two pops undo the two accepted pushes, the element and then the document. The refused second
    // document left nothing behind, so the third pop fails.
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);
    EXPECT_EQ(xmlStreamPop(s), -1);
    xmlFreeStreamCtxt(s);
    xmlFreePattern(p);
}

TEST(Pattern, RandomPatternsTreeAndStreamAgree) {
    const char *docs[] = {kDoc, "<a><a><a><b/><a/></a></a><b><a/></b></a>",
                          "<x:a xmlns:x='urn:p'><a><x:a><a/></x:a></a></x:a>"};
    // The fixed seed makes a failing pattern reproducible. The generator is shared by the three
    // documents, so each is tested with the next 400 patterns of one sequence rather than the same
    // ones again.
    std::mt19937 rng(14);
    for (const char *text : docs) {
        xmlDocPtr doc = parse(text);
        ASSERT_NE(doc, nullptr);
        for (int i = 0; i < 400; i++) {
            std::string pat = patternwalk::randomPattern(rng);
            // randomPattern uses the prefixes p and d, so the bindings must define both, or the
            // compile would be refused.
            xmlPatternPtr p = xmlPatterncompile(BAD_CAST pat.c_str(), nullptr, 0, kBindings);
            ASSERT_NE(p, nullptr) << pat;
            EXPECT_EQ(patternwalk::run(p, doc).disagreements, "") << pat;
            xmlFreePattern(p);
        }
        xmlFreeDoc(doc);
    }
}

TEST(PatternFaults, CompileAndMatchFailCleanly) {
    // Parsed before the sweep, so that only compiling and matching are exposed to refused
    // allocations.
    xmlDocPtr doc = parse(kDoc);
    tessel::test::sweepAllocationFaults("compile and match", [doc] {
        // The union joins a descendant step, a child step and an attribute, so one compile covers
        // all three forms.
        xmlPatternPtr p = xmlPatterncompile(BAD_CAST "d:r//p:b|a/b|@id", nullptr, 0, kBindings);
        if (p == nullptr) return false;
        patternwalk::Result r = patternwalk::run(p, doc);
        xmlFreePattern(p);
        // Success is judged by the error count alone; the collected paths play no part.
        return r.errors == 0;
    });
    xmlFreeDoc(doc);
}

}  // namespace
