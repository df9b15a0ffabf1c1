// Tests of symbol automata for content models: runs with counters,
// expected-symbol queries, wildcards and the determinism check.
#include <gtest/gtest.h>
#include <tessel/xmlautomata.h>
#include <tessel/xmlmemory.h>

#include <string>
#include <vector>

namespace {

// Builds small automata through the xmlAutomata calls, compiles them and pushes symbols one at a
// time, checking what each push returns and whether the run may end there. Model supplies a
// content model that several tests share, and run drives one sequence of names through a compiled
// expression in a fresh context. As the expected values show, a push gives 1 when the run may end
// after it, 0 when more must follow and a negative number when the symbol is refused. The
// determinism tests query the automaton or its compiled form without pushing anything.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

const char *kNs = "urn:t";

// (a, b{2,4}, c?) in namespace urn:t, with b counted.
struct Model {
    xmlAutomataPtr am = xmlNewAutomata();
    xmlRegexpPtr re = nullptr;
    // The addresses of these members, not their values, serve as transition data, so they must
    // live as long as the automaton and the expression built from it.
    int tagA = 1, tagB = 2, tagC = 3;
    Model() {
        xmlAutomataStatePtr s0 = xmlAutomataGetInitState(am);
        // A null target makes the call create the state the transition leads to and return it;
        // passing a state, as the counted transition below does with s2, links to that one
        // instead.
        xmlAutomataStatePtr s1 = xmlAutomataNewTransition2(am, s0, nullptr, X("a"), X(kNs), &tagA);
        xmlAutomataStatePtr s2 = xmlAutomataNewState(am);
        xmlAutomataNewCountTrans2(am, s1, s2, X("b"), X(kNs), 2, 4, &tagB);
        xmlAutomataStatePtr s3 = xmlAutomataNewTransition2(am, s2, nullptr, X("c"), X(kNs), &tagC);
        // Both states are final because c is optional: a, b, b ends in s2 and a, b, b, c ends in
        // s3. A single b is not enough to end, since the counter still stands below 2.
        xmlAutomataSetFinalState(am, s2);
        xmlAutomataSetFinalState(am, s3);
        // Compiling leaves the automaton usable: the determinism test queries it afterwards, and
        // the destructor frees both objects.
        re = xmlAutomataCompile(am);
    }
    ~Model() {
        xmlRegFreeRegexp(re);
        xmlFreeAutomata(am);
    }
};

// Pushes a sequence of local names; returns the last push result, or the
// first refusal, and whether the run may end.
std::pair<int, int> run(xmlRegexpPtr re, const std::vector<const char *> &names,
                        const char *ns = kNs) {
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(re);
    // An empty sequence makes no push, so it reports 0, and only the final flag says whether the
    // model accepts nothing.
    int r = 0;
    for (const char *n : names) {
        r = xmlRegExecPushString2(exec, X(n), ns == nullptr ? nullptr : X(ns), nullptr);
        // Stopping here keeps the refusal in r; a later push would overwrite it.
        if (r < 0) break;
    }
    // Asked even after a refusal, which leaves the run where it stood before the refused symbol.
    int fin = xmlRegExecIsFinal(exec);
    xmlRegFreeExecCtxt(exec);
    return {r, fin};
}

struct RunCase {
    std::vector<const char *> names;
    int last;
    int final;
};

class AutomataRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(AutomataRun, FollowsTheModel) {
    Model m;
    ASSERT_NE(m.re, nullptr);
    auto [r, fin] = run(m.re, GetParam().names);
    EXPECT_EQ(r, GetParam().last);
    EXPECT_EQ(fin, GetParam().final);
}

// With five b's the last push gives -1, yet final is 1, because the run still stands after four,
// within 2 to 4. In a, b, c the c is refused at a count of 1, and final stays 0.
INSTANTIATE_TEST_SUITE_P(
    Automata, AutomataRun,
    ::testing::Values(RunCase{{}, 0, 0}, RunCase{{"a"}, 0, 0}, RunCase{{"a", "b"}, 0, 0},
                      RunCase{{"a", "b", "b"}, 1, 1}, RunCase{{"a", "b", "b", "b", "b"}, 1, 1},
                      RunCase{{"a", "b", "b", "b", "b", "b"}, -1, 1},
                      RunCase{{"a", "b", "b", "c"}, 1, 1}, RunCase{{"a", "b", "c"}, -1, 0},
                      RunCase{{"b"}, -1, 0}, RunCase{{"a", "b", "b", "c", "c"}, -1, 1}));

TEST(Automata, WrongNamespaceIsRefused) {
    Model m;
    EXPECT_EQ(run(m.re, {"a"}, "urn:other").first, -1);
    // A null namespace means "in no namespace" and does not act as a wildcard, so the right local
    // name alone is not enough.
    EXPECT_EQ(run(m.re, {"a"}, nullptr).first, -1);
}

TEST(Automata, DataOfTheTransitionTaken) {
    Model m;
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(m.re);
    void *data = nullptr;
    EXPECT_EQ(xmlRegExecPushString2(exec, X("a"), X(kNs), &data), 0);
    EXPECT_EQ(data, &m.tagA);
    EXPECT_EQ(xmlRegExecPushString2(exec, X("b"), X(kNs), &data), 0);
    EXPECT_EQ(data, &m.tagB);
    xmlRegFreeExecCtxt(exec);
}

TEST(Automata, ExpectedSymbolsAfterARefusal) {
    Model m;
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(m.re);
    // The four b's bring the counter to its maximum of 4, which closes the loop before the query.
    for (const char *n : {"a", "b", "b", "b", "b"})
        xmlRegExecPushString2(exec, X(n), X(kNs), nullptr);
    EXPECT_EQ(xmlRegExecPushString2(exec, X("x"), X(kNs), nullptr), -1);
    const xmlChar *names[8], *nss[8];
    // Starts at a value the test does not expect, so the check for 0 also proves that the call
    // wrote it.
    int more = -1;
    int n = xmlRegExecExpected(exec, names, nss, 8, &more);
    // The fifth b is beyond the counter's maximum: only c may follow.
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(names[0]), "c");
    EXPECT_STREQ(reinterpret_cast<const char *>(nss[0]), kNs);
    EXPECT_EQ(more, 0);
    xmlRegFreeExecCtxt(exec);
}

TEST(Automata, LargeCountsCostNoStates) {
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr end = xmlAutomataNewState(am);
    xmlAutomataNewCountTrans2(am, xmlAutomataGetInitState(am), end, X("item"), nullptr, 100000,
                              100000, nullptr);
    xmlAutomataSetFinalState(am, end);
    xmlRegexpPtr re = xmlAutomataCompile(am);
    EXPECT_EQ(xmlRegexpIsDeterminist(re), 1);
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(re);
    int r = 0;
    // Leaves the run one symbol short of the exact count. The loop ends early on a refusal, so r
    // would still hold it for the check below; after that, push 100000 completes the count and
    // push 100001 is refused.
    for (int i = 0; i < 99999 && r >= 0; ++i) r = xmlRegExecPushString(exec, X("item"), nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(xmlRegExecIsFinal(exec), 0);
    EXPECT_EQ(xmlRegExecPushString(exec, X("item"), nullptr), 1);
    EXPECT_EQ(xmlRegExecPushString(exec, X("item"), nullptr), -1);
    xmlRegFreeExecCtxt(exec);
    xmlRegFreeRegexp(re);
    xmlFreeAutomata(am);
}

TEST(Automata, Wildcards) {
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr s0 = xmlAutomataGetInitState(am);
    // Matches a symbol whose namespace is neither kNs nor absent, whatever its local name.
    xmlAutomataStatePtr s1 = xmlAutomataNewNegTrans(am, s0, nullptr, X(kNs), nullptr);
    // The name "*" stands for any local name, while the namespace must still be kNs.
    xmlAutomataStatePtr s2 = xmlAutomataNewTransition2(am, s1, nullptr, X("*"), X(kNs), nullptr);
    xmlAutomataStatePtr s3 = xmlAutomataNewAnyTrans(am, s2, nullptr, nullptr);
    xmlAutomataSetFinalState(am, s3);
    xmlRegexpPtr re = xmlAutomataCompile(am);
    xmlRegExecCtxtPtr exec = xmlRegNewExecCtxt(re);
    EXPECT_EQ(xmlRegExecPushString(exec, X("p"), nullptr), -1);  // ##other excludes no namespace
    EXPECT_EQ(xmlRegExecPushString2(exec, X("p"), X(kNs), nullptr), -1);
    // The same context goes on after two refusals: neither moved the run out of s0, so this push
    // can still take the first transition.
    EXPECT_EQ(xmlRegExecPushString2(exec, X("p"), X("urn:else"), nullptr), 0);
    EXPECT_EQ(xmlRegExecPushString2(exec, X("anything"), X(kNs), nullptr), 0);
    EXPECT_EQ(xmlRegExecPushString(exec, X("z"), nullptr), 1);
    xmlRegFreeExecCtxt(exec);
    xmlRegFreeRegexp(re);
    xmlFreeAutomata(am);
}

TEST(Automata, DeterminismNamesTheCompetingTransitions) {
    int one = 1, two = 2;
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr s0 = xmlAutomataGetInitState(am);
    // Puts the two e transitions on different states that are both reachable before any symbol is
    // read, so the check has to follow epsilon edges to see that they compete.
    xmlAutomataStatePtr mid = xmlAutomataNewEpsilon(am, s0, nullptr);
    xmlAutomataNewTransition2(am, s0, nullptr, X("e"), nullptr, &one);
    xmlAutomataNewTransition2(am, mid, nullptr, X("e"), nullptr, &two);
    void *d1 = nullptr, *d2 = nullptr;
    EXPECT_EQ(xmlAutomataIsDeterminist(am, &d1, &d2), 0);
    // The order in which the pair is reported is left open, so either one is accepted.
    EXPECT_TRUE((d1 == &one && d2 == &two) || (d1 == &two && d2 == &one));
    xmlFreeAutomata(am);

    Model m;
    EXPECT_EQ(xmlAutomataIsDeterminist(m.am, nullptr, nullptr), 1);
}

// (e{n,m}, e): the second e competes with the loop unless the count is exact.
int countedThenSame(int min, int max) {
    int loop = 1, after = 2;
    xmlAutomataPtr am = xmlNewAutomata();
    xmlAutomataStatePtr mid = xmlAutomataNewState(am);
    xmlAutomataNewCountTrans2(am, xmlAutomataGetInitState(am), mid, X("e"), nullptr, min, max,
                              &loop);
    xmlAutomataStatePtr end = xmlAutomataNewTransition2(am, mid, nullptr, X("e"), nullptr, &after);
    xmlAutomataSetFinalState(am, end);
    int r = xmlAutomataIsDeterminist(am, nullptr, nullptr);
    xmlFreeAutomata(am);
    return r;
}

TEST(Automata, ExactCountsDoNotCompeteWithWhatFollows) {
    // With {2,2} each e has one reading: the first two belong to the loop and the third to what
    // follows. With {1,2} the second e could be either, and with a minimum of 0 even the first
    // could.
    EXPECT_EQ(countedThenSame(2, 2), 1);
    EXPECT_EQ(countedThenSame(1, 2), 0);
    EXPECT_EQ(countedThenSame(0, XML_AUTOMATA_UNBOUNDED), 0);
}

// A repeated group (a, b){2,3} built from the counter primitives: the edge
// into an iteration counts it, so a fourth is refused at its first symbol,
// and the exit checks the count.
TEST(Automata, CountedGroup) {
    xmlAutomataPtr am = xmlNewAutomata();
    int c = xmlAutomataNewCounter(am, 2, 3);
    xmlAutomataStatePtr loop = xmlAutomataNewEpsilon(am, xmlAutomataGetInitState(am), nullptr);
    // Taking this edge adds one to counter c; the b edge back to loop leaves it alone, so c holds
    // the number of iterations begun.
    xmlAutomataStatePtr body = xmlAutomataNewCountedTrans(am, loop, nullptr, c);
    xmlAutomataStatePtr s1 = xmlAutomataNewTransition2(am, body, nullptr, X("a"), nullptr, nullptr);
    xmlAutomataNewTransition2(am, s1, loop, X("b"), nullptr, nullptr);
    // This edge reads no symbol and is open only while c is between 2 and 3, so after one a, b the
    // run cannot reach end.
    xmlAutomataStatePtr end = xmlAutomataNewCounterTrans(am, loop, nullptr, c);
    xmlAutomataSetFinalState(am, end);
    xmlRegexpPtr re = xmlAutomataCompile(am);
    EXPECT_EQ(run(re, {"a", "b"}, nullptr).second, 0);
    EXPECT_EQ(run(re, {"a", "b", "a", "b"}, nullptr).second, 1);
    EXPECT_EQ(run(re, {"a", "b", "a", "b", "a", "b"}, nullptr).second, 1);
    EXPECT_EQ(run(re, {"a", "b", "a", "b", "a", "b", "a"}, nullptr).first, -1);
    // The count is already 2 here, but the run stands inside the second iteration, waiting for b,
    // so it may not end.
    EXPECT_EQ(run(re, {"a", "b", "a"}, nullptr).second, 0);
    EXPECT_EQ(xmlRegexpIsDeterminist(re), 1);
    xmlRegFreeRegexp(re);
    xmlFreeAutomata(am);
}

// ((a, b){n,m}, a): the same with a group counted through the primitives.
int groupThenSame(int min, int max) {
    int first = 1, after = 2;
    xmlAutomataPtr am = xmlNewAutomata();
    int c = xmlAutomataNewCounter(am, min, max);
    xmlAutomataStatePtr loop = xmlAutomataNewEpsilon(am, xmlAutomataGetInitState(am), nullptr);
    xmlAutomataStatePtr body = xmlAutomataNewCountedTrans(am, loop, nullptr, c);
    xmlAutomataStatePtr s1 = xmlAutomataNewTransition2(am, body, nullptr, X("a"), nullptr, &first);
    xmlAutomataNewTransition2(am, s1, loop, X("b"), nullptr, nullptr);
    xmlAutomataStatePtr out = xmlAutomataNewCounterTrans(am, loop, nullptr, c);
    // This a competes with the a that opens another iteration whenever the counter allows both
    // entering the group and leaving it.
    xmlAutomataSetFinalState(am,
                             xmlAutomataNewTransition2(am, out, nullptr, X("a"), nullptr, &after));
    int r = xmlAutomataIsDeterminist(am, nullptr, nullptr);
    xmlFreeAutomata(am);
    return r;
}

TEST(Automata, ExactGroupCountsDoNotCompeteWithWhatFollows) {
    // For {2,2}, after one a, b only the loop is open and after two only the exit. For {1,2}, both
    // are open after the first a, b, so the next a is ambiguous.
    EXPECT_EQ(groupThenSame(2, 2), 1);
    EXPECT_EQ(groupThenSame(1, 2), 0);
}

TEST(Automata, ArgumentsAreChecked) {
    EXPECT_EQ(xmlAutomataGetInitState(nullptr), nullptr);
    EXPECT_EQ(xmlAutomataSetFinalState(nullptr, nullptr), -1);
    EXPECT_EQ(xmlAutomataNewCounter(nullptr, 0, 1), -1);
    xmlAutomataPtr am = xmlNewAutomata();
    EXPECT_EQ(xmlAutomataNewCounter(am, 3, 2), -1);
    // No counter exists in this automaton, as the only attempt to create one was refused, so index
    // 7 names nothing.
    EXPECT_EQ(xmlAutomataNewCountedTrans(am, xmlAutomataGetInitState(am), nullptr, 7), nullptr);
    EXPECT_EQ(xmlAutomataNewTransition2(am, nullptr, nullptr, X("a"), nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlRegNewExecCtxt(nullptr), nullptr);
    xmlRegexpPtr chars = xmlRegexpCompile(X("a"));
    // An expression compiled from a character pattern cannot be run on symbols; a context needs
    // one compiled from an automaton.
    EXPECT_EQ(xmlRegNewExecCtxt(chars), nullptr);
    xmlRegFreeRegexp(chars);
    // A misuse gives -2, which keeps it apart from the -1 of a refused symbol.
    EXPECT_EQ(xmlRegExecPushString(nullptr, X("a"), nullptr), -2);
    EXPECT_EQ(xmlRegExecIsFinal(nullptr), -1);
    xmlFreeAutomata(am);
}

}  // namespace
