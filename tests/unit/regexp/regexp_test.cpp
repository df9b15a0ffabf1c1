// Tests of XML Schema regular expressions: matching, refusals with their
// positions, Unicode classes, determinism, linear work and size limits.
#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlregexp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

void quiet(void *, const char *, ...) {}

const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

struct Regexp {
    xmlRegexpPtr re;
    explicit Regexp(const std::string &p)
        : re(xmlRegexpCompileEx(X(p.c_str()), p.size(), nullptr, nullptr, nullptr)) {}
    ~Regexp() { xmlRegFreeRegexp(re); }
    int match(const std::string &s, size_t *steps = nullptr) const {
        return xmlRegexpExecLen(re, X(s.c_str()), s.size(), steps);
    }
};

struct MatchCase {
    const char *pattern;
    const char *input;
    int expected;
};

class RegexpMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexpMatch, WholeInput) {
    const MatchCase &c = GetParam();
    Regexp r(c.pattern);
    ASSERT_NE(r.re, nullptr) << c.pattern;
    EXPECT_EQ(r.match(c.input), c.expected) << c.pattern << " on '" << c.input << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Regexp, RegexpMatch,
    ::testing::Values(
        // Anchored at both ends.
        MatchCase{"abc", "abc", 1}, MatchCase{"abc", "xabc", 0}, MatchCase{"abc", "abcx", 0},
        MatchCase{"a|bc", "bc", 1}, MatchCase{"a|bc", "abc", 0}, MatchCase{"", "", 1},
        MatchCase{"(ab)*", "ababab", 1}, MatchCase{"(ab)+", "", 0}, MatchCase{"a?b", "b", 1},
        MatchCase{"a{2,3}", "a", 0}, MatchCase{"a{2,3}", "aaa", 1}, MatchCase{"a{2,3}", "aaaa", 0},
        MatchCase{"a{2,}", "aaaaaa", 1}, MatchCase{"a{0}", "", 1}, MatchCase{"(a|b){3}", "bab", 1},
        // Classes, ranges, negation and subtraction.
        MatchCase{"[a-z]+", "hello", 1}, MatchCase{"[^a-z]", "Q", 1}, MatchCase{"[^a-z]", "q", 0},
        MatchCase{"[a-z-[aeiou]]+", "xyz", 1}, MatchCase{"[a-z-[aeiou]]+", "xaz", 0},
        MatchCase{"[-a]", "-", 1}, MatchCase{"[a-]", "-", 1}, MatchCase{"[\\-\\[\\]]+", "-[]", 1},
        MatchCase{"[^\\s]", " ", 0},
        // Escapes.
        MatchCase{"\\d+", "0123", 1}, MatchCase{"\\d", "\xd9\xa3", 1}, MatchCase{"\\D", "5", 0},
        MatchCase{"\\s\\S", "\tx", 1}, MatchCase{"\\w", "_", 0}, MatchCase{"\\w", "a", 1},
        MatchCase{"\\W", "!", 1}, MatchCase{"\\i\\c*", "_x.1-", 1}, MatchCase{"\\i", "1", 0},
        MatchCase{"\\C", "a", 0},
        MatchCase{"\\c", "\xed\x9e\xa3", 1},  // U+D7A3, the last name range
        MatchCase{"\\i", "\xe9\xbe\xa5", 1}, MatchCase{"\\i", "\xe9\xbe\xa6", 0},
        MatchCase{"\\n\\r\\t", "\n\r\t", 1}, MatchCase{".", "\n", 0}, MatchCase{"\\.", "x", 0},
        // A '-' closing a positive group before a subtraction.
        MatchCase{"[a-z--[b-z]]", "a", 1}, MatchCase{"[a-z--[b-z]]", "-", 1},
        MatchCase{"[a-z--[b-z]]", "b", 0}, MatchCase{"[ab--[b]]", "a", 1},
        MatchCase{"[\\d--[5]]", "-", 1}, MatchCase{"[\\d--[5]]", "5", 0},
        // Name characters as XML 1.0 before its fifth edition defines them.
        MatchCase{"\\c", "\xcd\x86", 0},  // U+0346, a name character only since the fifth
        // General categories of Unicode 4.0.0; blocks of Unicode 3.1.
        MatchCase{"\\p{Lu}", "A", 1}, MatchCase{"\\p{Lu}", "a", 0},
        MatchCase{"\\p{L}", "\xc3\xa9", 1}, MatchCase{"\\P{N}", "7", 0},
        MatchCase{"\\p{Sc}", "$", 1}, MatchCase{"\\p{Zs}", " ", 1},
        MatchCase{"\\p{Cn}", "\xcd\xb8", 1},      // U+0378 unassigned
        MatchCase{"\\p{Lu}", "\xc8\xa0", 1},      // U+0220, assigned in 3.2
        MatchCase{"\\w", "\xe1\x9c\x80", 1},      // U+1700 Tagalog, assigned in 3.2
        MatchCase{"\\p{Cf}", "\xd8\x80", 1},      // U+0600, assigned in 4.0
        MatchCase{"\\p{Cn}", "\xc8\xb7", 1},      // U+0237, assigned only in 4.1
        MatchCase{"\\d", "\xe1\x8d\xa9", 1},      // U+1369 Ethiopic one: Nd until 4.1
        MatchCase{"\\D", "\xe1\x8d\xb1", 0},      // U+1371 Ethiopic nine, likewise
        MatchCase{"\\p{Lm}", "\xcb\x86", 1},      // U+02C6: Sk until 4.0
        MatchCase{"\\p{Cf}", "\xc2\xad", 1},      // U+00AD soft hyphen: Pd until 4.0
        MatchCase{"\\p{Zs}", "\xe2\x80\x8b", 1},  // U+200B: Cf only from 4.0.1
        MatchCase{"\\p{Ll}", "\xe1\xb5\xa2", 1},  // U+1D62: Lm after 4.0
        MatchCase{"\\p{Sm}", "\xe2\x8c\x88", 1},  // U+2308 left ceiling: Ps after 4.0
        MatchCase{"\\p{Lo}", "\xe1\x83\x90", 1},  // U+10D0 Georgian an: Ll after 4.0
        MatchCase{"\\p{IsBasicLatin}+", "plain", 1}, MatchCase{"\\p{IsGreek}", "\xce\xb1", 1},
        MatchCase{"\\P{IsBasicLatin}", "a", 0},
        MatchCase{"\\p{IsPrivateUse}", "\xf3\xb0\x80\x80", 1},  // U+F0000, second range
        // Bad UTF-8 in the input is an error, not a mismatch.
        MatchCase{"a", "\xff", -1}));

struct RefusalCase {
    const char *pattern;
    int position;
};

class RegexpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RegexpRefusal, NamesThePosition) {
    const RefusalCase &c = GetParam();
    std::string p = c.pattern;
    char *msg = nullptr;
    int pos = -1, code = 0;
    xmlRegexpPtr re = xmlRegexpCompileEx(X(p.c_str()), p.size(), &msg, &pos, &code);
    EXPECT_EQ(re, nullptr) << p;
    xmlRegFreeRegexp(re);
    EXPECT_EQ(pos, c.position) << p << ": " << (msg ? msg : "");
    EXPECT_EQ(code, XML_REGEXP_COMPILE_ERROR);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(std::string(msg).rfind("at position " + std::to_string(c.position) + ": ", 0), 0u)
        << msg;
    xmlFree(msg);
}

INSTANTIATE_TEST_SUITE_P(
    Regexp, RegexpRefusal,
    ::testing::Values(RefusalCase{"ab)", 2}, RefusalCase{"(ab", 3}, RefusalCase{"a**", 2},
                      RefusalCase{"x{3,2}", 5}, RefusalCase{"[a-]b]", 5}, RefusalCase{"[z-a]", 4},
                      RefusalCase{"\\p{Foo}", 3}, RefusalCase{"\\q", 1}, RefusalCase{"[a-b-c]", 4},
                      RefusalCase{"[]", 1}, RefusalCase{"\\p{Cs}", 3}, RefusalCase{"a{", 2},
                      RefusalCase{"\\p{IsHighSurrogates}", 3}, RefusalCase{"[a--b]", 3}));

TEST(Regexp, UnknownNamesAreQuoted) {
    const std::pair<const char *, const char *> cases[] = {
        {"\\p{IsHighSurrogates}",
         "unknown block 'IsHighSurrogates' (block escapes name the Unicode 3.1"},
        {"\\P{IsCyrillicSupplementary}", "unknown block 'IsCyrillicSupplementary'"},
        {"\\p{Cs}", "unknown character category 'Cs'"},
        {"[\\p{Xx}]", "unknown character category 'Xx'"}};
    for (const auto &[pattern, words] : cases) {
        char *msg = nullptr;
        xmlRegexpPtr re =
            xmlRegexpCompileEx(X(pattern), std::strlen(pattern), &msg, nullptr, nullptr);
        EXPECT_EQ(re, nullptr) << pattern;
        xmlRegFreeRegexp(re);
        ASSERT_NE(msg, nullptr) << pattern;
        EXPECT_NE(std::string(msg).find(words), std::string::npos) << msg;
        xmlFree(msg);
    }
}

TEST(Regexp, CompileReportsThroughTheErrorChannel) {
    xmlResetLastError();
    xmlSetGenericErrorFunc(nullptr, quiet);
    EXPECT_EQ(xmlRegexpCompile(X("a(b")), nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xmlErrorPtr err = xmlGetLastError();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->domain, XML_FROM_REGEXP);
    EXPECT_EQ(err->code, XML_REGEXP_COMPILE_ERROR);
    EXPECT_NE(std::string(err->message).find("at position 3"), std::string::npos) << err->message;
}

TEST(Regexp, ArgumentsAreChecked) {
    EXPECT_EQ(xmlRegexpCompile(nullptr), nullptr);
    EXPECT_EQ(xmlRegexpExec(nullptr, X("a")), -1);
    Regexp r("a");
    EXPECT_EQ(xmlRegexpExec(r.re, nullptr), -1);
    EXPECT_EQ(xmlRegexpIsDeterminist(nullptr), -1);
    xmlRegFreeRegexp(nullptr);
    xmlRegexpPrint(nullptr, r.re);
}

struct DeterminismCase {
    const char *pattern;
    int deterministic;
};

class RegexpDeterminism : public ::testing::TestWithParam<DeterminismCase> {};

TEST_P(RegexpDeterminism, Judged) {
    Regexp r(GetParam().pattern);
    ASSERT_NE(r.re, nullptr);
    EXPECT_EQ(xmlRegexpIsDeterminist(r.re), GetParam().deterministic) << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(Regexp, RegexpDeterminism,
                         ::testing::Values(DeterminismCase{"(a|b)*c", 1}, DeterminismCase{"a|a", 0},
                                           DeterminismCase{"a*a", 0}, DeterminismCase{"ab|ac", 0},
                                           DeterminismCase{"a{3}b", 1},
                                           DeterminismCase{"[a-c]|[c-e]", 0},
                                           DeterminismCase{"x{0,2147483648}y", 1},
                                           DeterminismCase{"\\W{3000}", 1},
                                           DeterminismCase{"(\\W|\\d)?\\d", 0}));

// The work a match takes, counted in automaton steps, for inputs of n and 2n
// characters: twice the input may cost at most a little over twice the work.
struct LinearCase {
    const char *pattern;
    const char *unit;
    const char *tail;
};

class RegexpLinear : public ::testing::TestWithParam<LinearCase> {};

TEST_P(RegexpLinear, WorkGrowsLinearly) {
    const LinearCase &c = GetParam();
    Regexp r(c.pattern);
    ASSERT_NE(r.re, nullptr);
    auto steps = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += c.unit;
        s += c.tail;
        // A fresh expression each time, so cached states from a shorter run
        // do not flatter the longer one.
        Regexp fresh(c.pattern);
        size_t work = 0;
        EXPECT_GE(fresh.match(s, &work), 0);
        return static_cast<double>(work);
    };
    double small = steps(20000), large = steps(40000), larger = steps(80000);
    EXPECT_LE(large, 2.2 * small + 1000) << c.pattern;
    EXPECT_LE(larger, 2.2 * large + 1000) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(Regexp, RegexpLinear,
                         ::testing::Values(LinearCase{"(a|aa)*b", "a", ""},
                                           LinearCase{"(a*)*b", "a", ""},
                                           LinearCase{"a{0,1000}a{1000}", "a", ""},
                                           LinearCase{"(a|b|ab)*c", "ab", "c"},
                                           LinearCase{"(x+x+)+y", "x", ""},
                                           LinearCase{"([a-z]{1,3}\\d?)*!", "ab1", "!"}));

TEST(RegexpLimits, LargeCountsCompileWithinTheLimit) {
    // Within the limit: expanded up front.
    Regexp within("a{0,1000}a{1000}");
    ASSERT_NE(within.re, nullptr);
    EXPECT_EQ(within.match(std::string(1500, 'a')), 1);
    EXPECT_EQ(within.match(std::string(999, 'a')), 0);
    EXPECT_EQ(within.match(std::string(2001, 'a')), 0);
    // Past it: kept symbolic and expanded per input, with bounds cut to the
    // input's length.
    Regexp huge("x{1000000000}");
    ASSERT_NE(huge.re, nullptr);
    EXPECT_EQ(huge.match("xxx"), 0);
    Regexp open("(ab){2,2000000000}");
    ASSERT_NE(open.re, nullptr);
    EXPECT_EQ(open.match("abab"), 1);
    EXPECT_EQ(open.match("ab"), 0);
    EXPECT_EQ(open.match(std::string(5000, 'a')), 0);
}

TEST(RegexpLimits, RepeatedEmptyBodiesCostNothing) {
    // A body with no states adds none however often it repeats, so huge
    // counts of it (nested, they multiply) compile at once.
    for (const char *p : {"(){2000000000}", "((){2000000000}){2000000000}b", "(a{0}){2000000000}b",
                          "(()){1000000000,2000000000}b"}) {
        Regexp r(p);
        ASSERT_NE(r.re, nullptr) << p;
        EXPECT_EQ(r.match("b"), std::string(p) != "(){2000000000}" ? 1 : 0) << p;
        EXPECT_EQ(r.match(""), std::string(p) == "(){2000000000}" ? 1 : 0) << p;
    }
}

TEST(RegexpLimits, AnInputThatNeedsTooManyStatesIsRefused) {
    // Nested counts multiply: for a long input the expansion passes the limit.
    Regexp nested("((a{1,1000}){1,1000}){1,1000}");
    ASSERT_NE(nested.re, nullptr);
    EXPECT_EQ(nested.match("aaa"), 1);
    xmlSetGenericErrorFunc(nullptr, quiet);
    xmlResetLastError();
    EXPECT_EQ(nested.match(std::string(100000, 'a')), -1);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    ASSERT_NE(xmlGetLastError(), nullptr);
    EXPECT_EQ(xmlGetLastError()->code, XML_REGEXP_EXEC_LIMIT);
}

TEST(RegexpLimits, APatternTooLargeForAnyInputIsRefused) {
    std::string p(XML_REGEXP_MAX_STATES + 10, 'a');
    int code = 0;
    xmlRegexpPtr re = xmlRegexpCompileEx(X(p.c_str()), p.size(), nullptr, nullptr, &code);
    EXPECT_EQ(re, nullptr);
    EXPECT_EQ(code, XML_REGEXP_TOO_LARGE);
    xmlRegFreeRegexp(re);
}

TEST(RegexpLimits, DeepNestingIsRefused) {
    std::string p(XML_REGEXP_MAX_DEPTH + 5, '(');
    p += "a";
    p += std::string(XML_REGEXP_MAX_DEPTH + 5, ')');
    Regexp r(p);
    EXPECT_EQ(r.re, nullptr);
}

// What xmlRegexpPrint writes for re.
std::string printed(xmlRegexpPtr re) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    xmlRegexpPrint(f, re);
    std::fclose(f);
    std::string out(buf, len);
    free(buf);
    return out;
}

TEST(Regexp, PrintShowsTheAutomaton) {
    Regexp r("a[b-d]?");
    ASSERT_NE(r.re, nullptr);
    std::string out = printed(r.re);
    EXPECT_NE(out.find("regexp: 'a[b-d]?'"), std::string::npos) << out;
    EXPECT_NE(out.find("#x62-#x64"), std::string::npos) << out;
}

TEST(Regexp, PrintWritesARepeatedSetOnce) {
    // \W has hundreds of ranges; its 5000 states name the first one's.
    Regexp r("\\W{5000}");
    ASSERT_NE(r.re, nullptr);
    std::string out = printed(r.re);
    EXPECT_NE(out.find("[as "), std::string::npos);
    EXPECT_LT(out.size(), 5000u * 40 + 100000) << "the set is written once, not per state";
    EXPECT_EQ(r.match(std::string(5000, ' ')), 1);
}

}  // namespace
