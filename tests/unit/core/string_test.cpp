// Tests of the xmlChar string functions: results, null handling and ownership.
#include <gtest/gtest.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include <functional>
#include <string>

#include "fault.h"

namespace {

// Runs the string functions through two tables of named cases, one whose calls hand back an
// allocated string and one whose calls yield an int, then repeats and starves xmlStrcat in two
// tests of their own. X casts literals for the calls and S turns results back into std::string, so
// copy cases compare as text. Each row holds a callable, not a result, so the call runs inside the
// test body, after the debug allocator is in place and the block count is read. The test body
// frees the result, and the count must then be back where it began.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}
// Null becomes the text "<null>", because building a std::string from a null pointer is undefined
// and because null and empty must stay apart: strdup_null expects "<null>" while strdup_empty
// expects "".
std::string S(const xmlChar *s) {
    return s == nullptr ? "<null>" : reinterpret_cast<const char *>(s);
}

// Each copying function: the call and the text it must produce ("<null>"
// for a null result). All run under the debug allocator and must free
// cleanly.
struct CopyCase {
    const char *name;
    // The caller owns the returned block. Where a row passes xmlStrdup(...) as the first argument
    // of xmlStrcat or xmlStrncat, that block is handed over too, so the returned pointer is the
    // only thing left to free.
    std::function<xmlChar *()> call;
    const char *expected;
};

class StringCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(StringCopy, ProducesExpectedText) {
    tessel::test::ScopedDebugAllocator dbg;
    // Read after the allocator is installed, so the later comparison counts only blocks made by
    // this call.
    int blocks = xmlMemBlocks();
    xmlChar *r = GetParam().call();
    EXPECT_EQ(S(r), GetParam().expected);
    // Rows that expect "<null>" pass null here, so the test relies on xmlFree accepting it.
    xmlFree(r);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

// Ranges are checked, not clamped: strsub takes 5 bytes from offset 6 of "hello world", but 5
// bytes from offset 3 of "hello" would end at 8 and gives null instead of "lo".
// strncat_negative_frees returns null and still has to balance the block count, which proves that
// the first argument was released. The closing lambda makes the test names, which googletest wants
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Core, StringCopy,
    ::testing::Values(
        CopyCase{"strdup", [] { return xmlStrdup(X("abc")); }, "abc"},
        CopyCase{"strdup_empty", [] { return xmlStrdup(X("")); }, ""},
        CopyCase{"strdup_null", [] { return xmlStrdup(nullptr); }, "<null>"},
        CopyCase{"strndup", [] { return xmlStrndup(X("abcdef"), 3); }, "abc"},
        CopyCase{"strndup_zero", [] { return xmlStrndup(X("abc"), 0); }, ""},
        CopyCase{"strndup_negative", [] { return xmlStrndup(X("abc"), -1); }, "<null>"},
        CopyCase{"strndup_null", [] { return xmlStrndup(nullptr, 2); }, "<null>"},
        CopyCase{"charstrdup", [] { return xmlCharStrdup("xy"); }, "xy"},
        CopyCase{"charstrndup", [] { return xmlCharStrndup("xyz", 2); }, "xy"},
        CopyCase{"strsub", [] { return xmlStrsub(X("hello world"), 6, 5); }, "world"},
        CopyCase{"strsub_past_end", [] { return xmlStrsub(X("hello"), 3, 5); }, "<null>"},
        CopyCase{"strsub_start_past_end", [] { return xmlStrsub(X("hi"), 5, 0); }, "<null>"},
        CopyCase{"strsub_negative", [] { return xmlStrsub(X("hello"), -1, 2); }, "<null>"},
        CopyCase{"strsub_null", [] { return xmlStrsub(nullptr, 0, 0); }, "<null>"},
        CopyCase{"strcat", [] { return xmlStrcat(xmlStrdup(X("ab")), X("cd")); }, "abcd"},
        CopyCase{"strcat_null_cur", [] { return xmlStrcat(nullptr, X("cd")); }, "cd"},
        CopyCase{"strcat_null_add", [] { return xmlStrcat(xmlStrdup(X("ab")), nullptr); }, "ab"},
        CopyCase{"strncat", [] { return xmlStrncat(xmlStrdup(X("ab")), X("cdef"), 2); }, "abcd"},
        CopyCase{"strncat_zero", [] { return xmlStrncat(xmlStrdup(X("ab")), X("cd"), 0); }, "ab"},
        CopyCase{"strncat_negative_frees",
                 [] { return xmlStrncat(xmlStrdup(X("ab")), X("cd"), -1); }, "<null>"},
        CopyCase{"strncatnew", [] { return xmlStrncatNew(X("ab"), X("cdef"), 3); }, "abcde"},
        CopyCase{"strncatnew_null_first", [] { return xmlStrncatNew(nullptr, X("cd"), 2); }, "cd"},
        CopyCase{"strncatnew_null_second", [] { return xmlStrncatNew(X("ab"), nullptr, 5); }, "ab"},
        CopyCase{"utf8strndup", [] { return xmlUTF8Strndup(X("\xc3\xa9t\xc3\xa9"), 2); },
                 "\xc3\xa9t"},
        CopyCase{"utf8strsub",
                 [] {
                     // The literal is split because a hex escape swallows every hex digit after
                     // it, so "\xac" followed directly by "bc" would be read as one escape. Start
                     // 1 and length 2 count characters: they skip 'a' and take the three-byte
                     // character and 'b', four bytes in all.
                     return xmlUTF8Strsub(X("a\xe2\x82\xac"
                                            "bc"),
                                          1, 2);
                 },
                 "\xe2\x82\xac"
                 "b"},
        CopyCase{"utf8strsub_out_of_range", [] { return xmlUTF8Strsub(X("ab"), 5, 1); }, "<null>"}),
    [](const auto &info) { return std::string(info.param.name); });

// Starts from null, so the first round takes the path that copies the added text, and later rounds
// extend the result of the round before.
TEST(String, RepeatedCatBuildsTheWholeText) {
    tessel::test::ScopedDebugAllocator dbg;
    int blocks = xmlMemBlocks();
    xmlChar *s = nullptr;
    std::string expect;
    for (int i = 0; i < 1000; ++i) {
        // The result has to replace s, since xmlStrcat takes over the block it is given and the
        // old pointer may no longer be valid.
        s = xmlStrcat(s, X("0123456789"));
        expect += "0123456789";
    }
    EXPECT_EQ(S(s), expect);
    // 1000 rounds of ten bytes, with the terminator not counted.
    EXPECT_EQ(xmlStrlen(s), 10000);
    xmlFree(s);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

struct IntCase {
    const char *name;
    // Rows that return a comparison give a bool, which converts to 1 or 0, so an expected 1 there
    // means that the condition held.
    std::function<int()> call;
    int expected;
};

class StringInt : public ::testing::TestWithParam<IntCase> {};

// No blocks are counted here, because the rows work on literals and stack buffers and have nothing
// to free.
TEST_P(StringInt, Returns) {
    EXPECT_EQ(GetParam().call(), GetParam().expected);
}

// Comparisons must return exactly -1, 0 or 1, not just a value of the right sign. Bytes compare as
// unsigned: 0xe9 is 233 and sorts after 'a' (97), where a signed char would make it -23 and sort
// it before. Null sorts before the empty string and equals only null.
INSTANTIATE_TEST_SUITE_P(
    Core, StringInt,
    ::testing::Values(
        IntCase{"strlen", [] { return xmlStrlen(X("abcd")); }, 4},
        IntCase{"strlen_null", [] { return xmlStrlen(nullptr); }, 0},
        IntCase{"strcmp_equal", [] { return xmlStrcmp(X("a"), X("a")); }, 0},
        IntCase{"strcmp_less", [] { return xmlStrcmp(X("a"), X("b")); }, -1},
        IntCase{"strcmp_greater", [] { return xmlStrcmp(X("b"), X("a")); }, 1},
        IntCase{"strcmp_high_bytes_unsigned", [] { return xmlStrcmp(X("\xe9"), X("a")); }, 1},
        IntCase{"strcmp_null_first", [] { return xmlStrcmp(nullptr, X("")); }, -1},
        IntCase{"strcmp_null_second", [] { return xmlStrcmp(X(""), nullptr); }, 1},
        IntCase{"strcmp_both_null", [] { return xmlStrcmp(nullptr, nullptr); }, 0},
        IntCase{"strncmp_prefix", [] { return xmlStrncmp(X("abcx"), X("abcy"), 3); }, 0},
        IntCase{"strncmp_differs", [] { return xmlStrncmp(X("abcx"), X("abcy"), 4); }, -1},
        IntCase{"strncmp_zero_len", [] { return xmlStrncmp(X("a"), X("b"), 0); }, 0},
        IntCase{"strncmp_null", [] { return xmlStrncmp(nullptr, X("b"), 1); }, -1},
        IntCase{"strcasecmp", [] { return xmlStrcasecmp(X("HeLLo"), X("hello")); }, 0},
        IntCase{"strcasecmp_less", [] { return xmlStrcasecmp(X("ABC"), X("abd")); }, -1},
        IntCase{"strcasecmp_shorter", [] { return xmlStrcasecmp(X("ab"), X("ABC")); }, -1},
        IntCase{"strcasecmp_null", [] { return xmlStrcasecmp(X("a"), nullptr); }, 1},
        IntCase{"strncasecmp", [] { return xmlStrncasecmp(X("ABCx"), X("abcy"), 3); }, 0},
        IntCase{"strncasecmp_differs", [] { return xmlStrncasecmp(X("ABCx"), X("abcy"), 4); }, -1},
        IntCase{"strequal", [] { return xmlStrEqual(X("abc"), X("abc")); }, 1},
        IntCase{"strequal_differs", [] { return xmlStrEqual(X("abc"), X("abd")); }, 0},
        IntCase{"strequal_both_null", [] { return xmlStrEqual(nullptr, nullptr); }, 1},
        IntCase{"strequal_one_null", [] { return xmlStrEqual(X(""), nullptr); }, 0},
        IntCase{"qequal", [] { return xmlStrQEqual(X("p"), X("n"), X("p:n")); }, 1},
        IntCase{"qequal_no_prefix", [] { return xmlStrQEqual(nullptr, X("n"), X("n")); }, 1},
        IntCase{"qequal_wrong_prefix", [] { return xmlStrQEqual(X("q"), X("n"), X("p:n")); }, 0},
        IntCase{"qequal_no_colon", [] { return xmlStrQEqual(X("p"), X("n"), X("pn")); }, 0},
        IntCase{"qequal_short", [] { return xmlStrQEqual(X("pp"), X("n"), X("p")); }, 0},
        IntCase{"qequal_null_str", [] { return xmlStrQEqual(X("p"), X("n"), nullptr); }, 0},
        IntCase{"strchr_found",
                [] {
                    // Kept in a variable because the subtraction needs the very pointer that was
                    // searched; two equal literals need not share an address. The first 'c' is at
                    // 2, the second at 5.
                    const xmlChar *s = X("abcabc");
                    return static_cast<int>(xmlStrchr(s, 'c') - s);
                },
                2},
        IntCase{"strchr_nul_not_found", [] { return xmlStrchr(X("abc"), 0) == nullptr; }, 1},
        IntCase{"strchr_null", [] { return xmlStrchr(nullptr, 'a') == nullptr; }, 1},
        IntCase{"strstr_found",
                [] {
                    const xmlChar *s = X("hello world");
                    // "hello " is six bytes long, so the match starts at 6.
                    return static_cast<int>(xmlStrstr(s, X("wor")) - s);
                },
                6},
        IntCase{"strstr_missing", [] { return xmlStrstr(X("hello"), X("xyz")) == nullptr; }, 1},
        IntCase{"strstr_null", [] { return xmlStrstr(nullptr, X("a")) == nullptr; }, 1},
        IntCase{"strcasestr_found",
                [] {
                    const xmlChar *s = X("Hello WORLD");
                    // The needle differs from the text in case only, and the result still points
                    // into the text as it was passed.
                    return static_cast<int>(xmlStrcasestr(s, X("world")) - s);
                },
                6},
        IntCase{"strcasestr_missing", [] { return xmlStrcasestr(X("abc"), X("abd")) == nullptr; },
                1},
        IntCase{"strprintf_fits",
                [] {
                    xmlChar buf[16];
                    // The return value counts the characters of "42-x" without the terminator.
                    int n = xmlStrPrintf(buf, sizeof buf, "%d-%s", 42, "x");
                    return n == 4 && S(buf) == "42-x";
                },
                1},
        IntCase{"strprintf_truncates",
                [] {
                    xmlChar buf[4];
                    // Four bytes hold three characters and the terminator. The return is what was
                    // stored, 3, where snprintf would return the untruncated length, 6.
                    int n = xmlStrPrintf(buf, sizeof buf, "%s", "abcdef");
                    return n == 3 && S(buf) == "abc";
                },
                1},
        IntCase{"strprintf_null_buf", [] { return xmlStrPrintf(nullptr, 4, "x"); }, -1},
        IntCase{"strprintf_null_fmt",
                [] {
                    xmlChar buf[4];
                    return xmlStrPrintf(buf, 4, nullptr);
                },
                -1},
        IntCase{"strprintf_zero_len",
                [] {
                    xmlChar buf[4];
                    // With no room even for the terminator the call reports -1, not an empty
                    // result.
                    return xmlStrPrintf(buf, 0, "x");
                },
                -1}),
    [](const auto &info) { return std::string(info.param.name); });

// The body returns false when a refused allocation stopped it and true only when the whole text
// was built.
TEST(String, StrcatFailureFreesTheOriginal) {
    // Every refusal must leave nothing behind: xmlStrcat frees cur itself.
    tessel::test::sweepAllocationFaults("strcat", [] {
        xmlChar *s = xmlStrdup(X("abc"));
        // The first allocation was refused, so nothing is held yet.
        if (s == nullptr) return false;
        s = xmlStrcat(s, X("defghijklmnopqrstuvwxyz"));
        if (s == nullptr) return false;
        // Compared before the free, because S reads the block.
        bool ok = S(s) == "abcdefghijklmnopqrstuvwxyz";
        xmlFree(s);
        return ok;
    });
}

}  // namespace
