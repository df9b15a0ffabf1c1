// Allocation-failure sweeps over compiling and running expressions and
// automata: every refused allocation must fail cleanly, without a leak.
#include <gtest/gtest.h>
#include <tessel/xmlautomata.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlregexp.h>

#include <cstring>

#include "fault.h"

namespace {

// Hands small jobs to sweepAllocationFaults, each of which builds an expression, runs it and
// returns true only if the result is the expected one. The pattern jobs share compileAndMatch,
// while the automaton job builds its states by hand and pushes symbols. Each job frees what it
// created on failure as well as on success, and error output is silenced for the length of a
// sweep.
void quiet(void *, const char *, ...) {}

const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

bool compileAndMatch(const char *pattern, const char *input, int want) {
    xmlRegexpPtr re =
        xmlRegexpCompileEx(X(pattern), std::strlen(pattern), nullptr, nullptr, nullptr);
    if (re == nullptr) return false;
    int r = xmlRegexpExec(re, X(input));
    xmlRegFreeRegexp(re);
    // An error result of -1 also differs from want, which is 1 in each case, so a failed match
    // counts as a failed job.
    return r == want;
}

class RegexpFaults : public ::testing::TestWithParam<tessel::test::FaultCase> {};

TEST_P(RegexpFaults, FailCleanly) {
    xmlSetGenericErrorFunc(nullptr, quiet);
    tessel::test::sweepAllocationFaults(GetParam());
    // Ends the silencing, so that quiet does not stay installed for later tests.
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Regexp, RegexpFaults,
    ::testing::Values(
        tessel::test::FaultCase{"literal", [] { return compileAndMatch("abc", "abc", 1); }},
        tessel::test::FaultCase{"classes",
                                [] { return compileAndMatch("[a-z-[aeiou]]+\\d{2}", "xyz12", 1); }},
        tessel::test::FaultCase{
            "category", [] { return compileAndMatch("\\p{Lu}\\P{IsBasicLatin}", "A\xc3\xa9", 1); }},
        tessel::test::FaultCase{"counted",
                                [] { return compileAndMatch("(a|b){2,5}c", "ababc", 1); }},
        tessel::test::FaultCase{"deferred",
                                [] { return compileAndMatch("x{0,2147483648}", "xx", 1); }},
        tessel::test::FaultCase{
            "automaton",
            [] {
                xmlAutomataPtr am = xmlNewAutomata();
                if (am == nullptr) return false;
                xmlAutomataStatePtr s0 = xmlAutomataGetInitState(am);
                xmlAutomataStatePtr s1 =
                    xmlAutomataNewTransition2(am, s0, nullptr, X("a"), X("urn:x"), nullptr);
                // Once a step fails, the later ones are skipped by these null checks rather than
                // by returning, so control still reaches the frees below.
                xmlAutomataStatePtr s2 = s1 == nullptr ? nullptr : xmlAutomataNewState(am);
                bool built = s2 != nullptr &&
                             xmlAutomataNewCountTrans2(am, s1, s2, X("b"), nullptr, 1, 3,
                                                       nullptr) != nullptr &&
                             xmlAutomataSetFinalState(am, s2) == 0;
                xmlRegexpPtr re = built ? xmlAutomataCompile(am) : nullptr;
                xmlRegExecCtxtPtr exec = re != nullptr ? xmlRegNewExecCtxt(re) : nullptr;
                // With b counted 1 to 3, a gives 0 because a b must follow, and the first b gives
                // 1.
                bool ok = exec != nullptr &&
                          xmlRegExecPushString2(exec, X("a"), X("urn:x"), nullptr) == 0 &&
                          xmlRegExecPushString(exec, X("b"), nullptr) == 1;
                // Reached with null pointers too when building or compiling failed; only a failed
                // xmlNewAutomata returns earlier, with nothing to free.
                xmlRegFreeExecCtxt(exec);
                xmlRegFreeRegexp(re);
                xmlFreeAutomata(am);
                return ok;
            }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
