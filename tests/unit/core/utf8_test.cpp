// Tests of the UTF-8 helpers over well-formed and malformed sequences.
#include <gtest/gtest.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include <string>

namespace {

// Feeds byte strings to the UTF-8 helpers and checks that validating, counting, decoding,
// positioning and encoding agree with one another. One table drives the first three over the same
// bytes; direct tests then cover a limit on the available bytes, offsets inside a mixed string, a
// cut-off sequence, and encoding followed by decoding back. The last test slides good and broken
// sequences through a run of ASCII. The helpers return numbers or pointers into their input, so
// nothing needs freeing.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// One sequence and what every helper must say about it.
struct Utf8Case {
    const char *name;
    // Its size is the byte count given to xmlGetUTF8Char, while the other helpers get only the
    // pointer and stop at the terminator.
    std::string bytes;
    bool valid;
    int chars;      // xmlUTF8Strlen (-1 when malformed)
    // Depends on the first character alone: "bad_after_good" has chars of -1 but still decodes 'a'
    // here.
    int firstCode;  // xmlGetUTF8Char on the whole input (-1 when malformed)
    int firstLen;   // bytes it consumes
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, HelpersAgree) {
    const Utf8Case &c = GetParam();
    const auto *p = reinterpret_cast<const unsigned char *>(c.bytes.c_str());
    EXPECT_EQ(xmlCheckUTF8(p), c.valid ? 1 : 0);
    EXPECT_EQ(xmlUTF8Strlen(p), c.chars);
    // Goes in as the number of bytes available and comes back as the number consumed.
    int len = static_cast<int>(c.bytes.size());
    EXPECT_EQ(xmlGetUTF8Char(p, &len), c.firstCode);
    // A failed decode must set the length to 0, so a caller that advances by it stays where it is.
    EXPECT_EQ(len, c.firstCode < 0 ? 0 : c.firstLen);
}

// Each refused form has its reason. "\xc0\xaf" would decode to 0x2f, which fits in one byte;
// "\xed\xa0\x80" would be the surrogate 0xd800; "\xf4\x90\x80\x80" would be 0x110000, one past the
// maximum. The empty string is valid with zero characters, yet has no first character to decode,
// hence -1.
INSTANTIATE_TEST_SUITE_P(
    Core, Utf8,
    ::testing::Values(
        Utf8Case{"ascii", "abc", true, 3, 'a', 1},
        Utf8Case{"two_byte", "\xc3\xa9", true, 1, 0xe9, 2},
        Utf8Case{"three_byte", "\xe2\x82\xac", true, 1, 0x20ac, 3},
        Utf8Case{"four_byte", "\xf0\x9f\x98\x80", true, 1, 0x1f600, 4},
        Utf8Case{"max_code_point", "\xf4\x8f\xbf\xbf", true, 1, 0x10ffff, 4},
        Utf8Case{"mixed", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z", true, 5, 'a', 1},
        Utf8Case{"long_ascii_run", std::string(100, 'q') + "\xc3\xa9", true, 101, 'q', 1},
        Utf8Case{"lone_continuation", "\x80", false, -1, -1, 0},
        Utf8Case{"overlong_two", "\xc0\xaf", false, -1, -1, 0},
        Utf8Case{"overlong_three", "\xe0\x80\xaf", false, -1, -1, 0},
        Utf8Case{"overlong_four", "\xf0\x80\x80\xaf", false, -1, -1, 0},
        Utf8Case{"surrogate", "\xed\xa0\x80", false, -1, -1, 0},
        Utf8Case{"beyond_max", "\xf4\x90\x80\x80", false, -1, -1, 0},
        Utf8Case{"invalid_lead_f8", "\xf8\x88\x80\x80\x80", false, -1, -1, 0},
        Utf8Case{"truncated_two", "\xc3", false, -1, -1, 0},
        Utf8Case{"truncated_three", "\xe2\x82", false, -1, -1, 0},
        Utf8Case{"bad_continuation", "\xe2\x28\xa1", false, -1, -1, 0},
        Utf8Case{"bad_after_good", "ab\xc3\xa9\xff", false, -1, 'a', 1},
        Utf8Case{"invalid_deep_in_ascii", std::string(40, 'a') + "\xc3" + std::string(40, 'b'),
                 false, -1, 'a', 1},
        Utf8Case{"empty", "", true, 0, -1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Utf8, GetCharRespectsAvailableBytes) {
    // The literal holds all three bytes, but only two are declared available, so the refusal must
    // come from the length and not from the terminator.
    int len = 2;
    EXPECT_EQ(xmlGetUTF8Char(X("\xe2\x82\xac"), &len), -1);
    EXPECT_EQ(len, 0);
    len = 4;
    EXPECT_EQ(xmlGetUTF8Char(nullptr, &len), -1);
    EXPECT_EQ(xmlGetUTF8Char(X("a"), nullptr), -1);
}

TEST(Utf8, SizesAndPositions) {
    // Characters start at bytes 0, 1, 3 and 6, and the terminator is at 10; the offsets below
    // follow from this.
    const xmlChar *s = X("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(xmlUTF8Size(s), 1);
    EXPECT_EQ(xmlUTF8Size(s + 1), 2);
    EXPECT_EQ(xmlUTF8Size(s + 3), 3);
    EXPECT_EQ(xmlUTF8Size(s + 6), 4);
    EXPECT_EQ(xmlUTF8Size(s + 2), -1);  // a continuation byte
    EXPECT_EQ(xmlUTF8Size(nullptr), -1);

    EXPECT_EQ(xmlUTF8Strsize(s, 0), 0);
    EXPECT_EQ(xmlUTF8Strsize(s, 2), 3);
    EXPECT_EQ(xmlUTF8Strsize(s, 3), 6);
    // Asking for more characters than there are gives the size of the whole string.
    EXPECT_EQ(xmlUTF8Strsize(s, 99), 10);
    EXPECT_EQ(xmlUTF8Strsize(nullptr, 3), 0);

    EXPECT_EQ(xmlUTF8Strpos(s, 0), s);
    EXPECT_EQ(xmlUTF8Strpos(s, 2), s + 3);
    EXPECT_EQ(xmlUTF8Strpos(s, 3), s + 6);
    // Only characters 0 to 3 exist. Index 4 would be the terminator, and the result is null, not a
    // pointer to the end.
    EXPECT_EQ(xmlUTF8Strpos(s, 4), nullptr);
    EXPECT_EQ(xmlUTF8Strpos(s, -1), nullptr);

    // The result is a character index, 2, although the match starts at byte 3.
    EXPECT_EQ(xmlUTF8Strloc(s, X("\xe2\x82\xac")), 2);
    EXPECT_EQ(xmlUTF8Strloc(s, X("a")), 0);
    EXPECT_EQ(xmlUTF8Strloc(s, X("b")), -1);
    EXPECT_EQ(xmlUTF8Strloc(nullptr, X("a")), -1);
}

TEST(Utf8, TruncatedSequenceNeverReadsPastTheTerminator) {
    // A lead byte promising three more bytes right before the end: the
    // helpers must stop at the terminator (ASan checks the reads).
    const char raw[] = {'a', '\xf0', '\0'};
    const auto *s = reinterpret_cast<const xmlChar *>(raw);
    EXPECT_EQ(xmlUTF8Strlen(s), -1);
    // A broken sequence gives -1, unlike a string that is merely shorter than the count.
    EXPECT_EQ(xmlUTF8Strsize(s, 5), -1);
    EXPECT_EQ(xmlUTF8Strpos(s, 1), nullptr);
    EXPECT_EQ(xmlCheckUTF8(s), 0);
}

struct EncodeCase {
    int value;
    const char *bytes;  // "" when it must be refused
};

TEST(Utf8, CopyCharMultiByte) {
    // The values sit on both sides of each change in length: 0x7ff is the last two-byte value and
    // 0x800 the first of three bytes, 0xffff the last of three and 0x10000 the first of four.
    const EncodeCase cases[] = {{'A', "A"},
                                {0xe9, "\xc3\xa9"},
                                {0x7ff, "\xdf\xbf"},
                                {0x800, "\xe0\xa0\x80"},
                                {0x20ac, "\xe2\x82\xac"},
                                {0xffff, "\xef\xbf\xbf"},
                                {0x10000, "\xf0\x90\x80\x80"},
                                {0x10ffff, "\xf4\x8f\xbf\xbf"},
                                {0xd800, ""},
                                {0x110000, ""},
                                {-1, ""}};
    for (const EncodeCase &c : cases) {
        // Room for the longest form but no terminator, so the text below is built from the
        // returned length.
        xmlChar out[4] = {};
        int n = xmlCopyCharMultiByte(out, c.value);
        // A refused value has to return exactly 0, which makes an empty string here; a negative
        // count would turn into a huge size.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<std::size_t>(n)), c.bytes)
            << c.value;
        if (n > 0) {
            int len = n;
            EXPECT_EQ(xmlGetUTF8Char(out, &len), c.value) << "round trip of " << c.value;
        }
    }
    EXPECT_EQ(xmlCopyCharMultiByte(nullptr, 'a'), 0);
}

}  // namespace

namespace {

// Every position of a multi-byte or a broken sequence inside ASCII runs
// longer than the validator's blocks, so each block boundary is crossed.
TEST(Utf8, SequencesAtEveryBlockPosition) {
    const struct {
        const char *seq;
        bool valid;
    } seqs[] = {{"\xc3\xa9", true}, {"\xe2\x82\xac", true}, {"\xf0\x9f\x98\x80", true},
                {"\xc3", false},    {"\xe2\x82", false},    {"\xed\xa0\x80", false},
                {"\x80", false},    {"\xff", false}};
    for (const auto &s : seqs) {
        // Both ends are included, so the sequence also stands first and last in the text.
        for (std::size_t k = 0; k <= 70; ++k) {
            // Up to k = 69 a cut-off sequence runs into a 'b', a bad continuation byte; at 70 it
            // runs into the terminator.
            std::string text = std::string(k, 'a') + s.seq + std::string(70 - k, 'b');
            EXPECT_EQ(xmlCheckUTF8(reinterpret_cast<const unsigned char *>(text.c_str())),
                      s.valid ? 1 : 0)
                << "sequence at " << k;
            // 70 letters and one character, however many bytes that takes.
            EXPECT_EQ(xmlUTF8Strlen(reinterpret_cast<const xmlChar *>(text.c_str())),
                      s.valid ? 71 : -1)
                << "sequence at " << k;
        }
    }
}

}  // namespace
