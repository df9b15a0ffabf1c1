// Invalid input reported at its offset; characters a target cannot hold reported by value.
#include "convert_driver.h"
#include "fixtures.h"

#include <tessel/encoding.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

namespace {

using tessel::test::Converted;
using tessel::test::decodeAll;
using tessel::test::decodePieces;
using tessel::test::encodeAll;
using tessel::test::HandlerHolder;
using tessel::test::piecesAt;
using tessel::test::Refs;

// Checks how converters report what they cannot convert, mostly through the shared driver, which
// turns consumed counts into absolute input offsets. Bad input is decoded whole and then cut at
// each position, and must give the same error, offset and earlier output. Characters the target
// lacks are first reported with their code point, then replaced by references and decoded again to
// compare the text. The remaining tests call the functions directly for incomplete input, wrong
// arguments and the Latin-1 buffer functions, which use int counts.
struct BadInput {
    const char *label;
    const char *encoding;
    std::string bytes;
    size_t offset;        // where the offending sequence starts
    std::string decoded;  // what came out before it
};

// Offsets count input bytes, not characters, and include a byte order mark: in "utf16 lone low"
// the mark takes 2 bytes and 'A' 2 more, giving 4. In "utf8 surrogate" 'x' and a two-byte
// character give 3. Some literals are split in two because a hex escape runs on through following
// hex digits, so \xD8 directly followed by B would be read as one escape.
const BadInput kBadInputs[] = {
    {"utf8 overlong 2", "UTF-8", "ab\xC0\x80", 2, "ab"},
    {"utf8 overlong 3", "UTF-8", "a\xE0\x80\xAF", 1, "a"},
    {"utf8 overlong 4", "UTF-8", "a\xF0\x80\x80\xAF", 1, "a"},
    {"utf8 surrogate", "UTF-8", "x\xC3\xA9\xED\xA0\x80", 3, "x\xC3\xA9"},
    {"utf8 above max", "UTF-8", "xy\xF4\x90\x80\x80", 2, "xy"},
    {"utf8 lead f5", "UTF-8", "\xF5\x80\x80\x80", 0, ""},
    {"utf8 stray continuation", "UTF-8", "abc\x80z", 3, "abc"},
    {"utf8 truncated then ascii", "UTF-8", "ab\xE2\x82z", 2, "ab"},
    {"utf8 truncated final", "UTF-8", "abc\xE2\x82", 3, "abc"},
    {"utf8 bad fourth byte", "UTF-8", "a\xF0\x9F\x98\x28", 1, "a"},
    {"utf8 lead e0 low second", "UTF-8", "a\xE0\x9F\xBF", 1, "a"},
    {"utf16le lone low", "UTF-16LE", std::string("A\0\x00\xDC", 4), 2, "A"},
    {"utf16le high then bmp", "UTF-16LE",
     std::string("A\0\x3D\xD8"
                 "B\0",
                 6),
     2, "A"},
    {"utf16le high then private use", "UTF-16LE", std::string("A\0\x3D\xD8\x00\xE0", 6), 2, "A"},
    {"utf16be lone high final", "UTF-16BE", std::string("\0A\xD8\x3D", 4), 2, "A"},
    {"utf16le odd byte final", "UTF-16LE", std::string("A\0B", 3), 2, "A"},
    {"utf16 lone low", "UTF-16",
     std::string("\xFF\xFE"
                 "A\0\x00\xDC",
                 6),
     4, "A"},
    {"ucs2 surrogate", "UCS-2LE", std::string("A\0\x3D\xD8\x00\xDE", 6), 2, "A"},
    {"ucs4 above max", "UCS-4BE", std::string("\0\0\0A\0\x11\0\0", 8), 4, "A"},
    {"ucs4 surrogate", "UCS-4LE", std::string("A\0\0\0\x00\xD8\0\0", 8), 4, "A"},
    {"ucs4 truncated final", "UCS-4LE", std::string("A\0\0\0B\0", 6), 4, "A"},
    {"ascii high byte", "US-ASCII", "ab\x80", 2, "ab"},
    {"shift_jis bad trail", "Shift_JIS", "ab\x81\x20z", 2, "ab"},
    {"shift_jis truncated final", "Shift_JIS", "ab\x82", 2, "ab"},
    {"euc-jp truncated final", "EUC-JP", "a\xA4", 1, "a"},
    {"iso-2022-jp cut escape", "ISO-2022-JP", "a\x1B$", 1, "a"},
    {"iso-8859-3 unassigned", "ISO-8859-3", "a\xA5", 1, "a"},
};

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, ReportedAtTheirOffset) {
    const BadInput &c = GetParam();
    HandlerHolder dec(xmlFindCharEncodingHandler(c.encoding));
    ASSERT_NE(dec.h, nullptr);
    // One final call sees the whole input, so a truncated sequence has nothing left to wait for
    // and must be an input error.
    const Converted d = decodeAll(dec.h, c.bytes);
    EXPECT_EQ(d.rc, XML_ENC_ERR_INPUT);
    EXPECT_EQ(d.offset, c.offset);
    EXPECT_EQ(d.bytes, c.decoded);
}

// Cut anywhere, the error still shows at the same place and nothing after it
// comes out: a bad sequence is never passed on nor deferred past the end.
TEST_P(BadInputs, SameWhateverTheCut) {
    const BadInput &c = GetParam();
    // Both ends are included: cut 0 makes the first piece empty, and a cut at the full size makes
    // the final piece empty. With "abc" E2 82 cut at 5, the first call uses 3 bytes and leaves 2
    // pending; the empty final piece then turns those same 2 bytes into an error at offset 3.
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
        // A new handler for each cut, so no state left by the previous failed conversion can
        // affect this one.
        HandlerHolder dec(xmlFindCharEncodingHandler(c.encoding));
        const Converted d = decodePieces(dec.h, piecesAt(c.bytes, {cut}));
        EXPECT_EQ(d.rc, XML_ENC_ERR_INPUT) << "cut " << cut;
        EXPECT_EQ(d.offset, c.offset) << "cut " << cut;
        EXPECT_EQ(d.bytes, c.decoded) << "cut " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const auto &info) { return tessel::test::testName(info.param.label); });

// A sequence cut short by the end of a chunk waits for the rest.
TEST(PartialInput, LeftUnconsumedUntilFinal) {
    struct Case {
        const char *encoding;
        std::string bytes;
        // Bytes before the incomplete sequence, which the caller may drop; the rest must be
        // offered again with more input.
        size_t consumed;
    };
    // The tails here can still become valid. ED 9F may yet form a character below the surrogates,
    // and F4 8F BF one up to U+10FFFF, so neither may be refused early. A lone FF given to UTF-16
    // may be half of a mark, so nothing is consumed.
    const Case cases[] = {
        {"UTF-8", "ab\xE2\x82", 2},
        {"UTF-8", "\xF0\x9F\x98", 0},
        {"UTF-8", "z\xF4\x8F\xBF", 1},
        {"UTF-8", "\xED\x9F", 0},
        {"UTF-16LE", std::string("A\0\x3D\xD8", 4), 2},
        {"UTF-16BE", std::string("\0A\0", 3), 2},
        {"UCS-4BE", std::string("\0\0\0A\0\0", 6), 4},
        {"UTF-16", std::string("\xFF", 1), 0},
        {"Shift_JIS", "ab\x82", 2},
        {"ISO-2022-JP", "a\x1B$", 1},
    };
    for (const Case &c : cases) {
        HandlerHolder dec(xmlFindCharEncodingHandler(c.encoding));
        unsigned char out[64];
        size_t outlen = sizeof(out);
        size_t inlen = c.bytes.size();
        // The last argument, 0, says more input may follow. That alone makes this partial: the
        // bad-input table has the same Shift_JIS and ISO-2022-JP tails, decoded as final input,
        // and expects an error.
        EXPECT_EQ(
            xmlCharEncInput(dec.h, out, &outlen,
                            reinterpret_cast<const unsigned char *>(c.bytes.data()), &inlen, 0),
            XML_ENC_ERR_PARTIAL)
            << c.encoding;
        EXPECT_EQ(inlen, c.consumed) << c.encoding;
    }
}

// One row serves two tests: offset and codepoint for the call that stops, withRefs and
// asciiCompatible for the conversion that carries on.
struct Unencodable {
    const char *encoding;
    std::string text;
    size_t offset;  // of the character in the UTF-8 input
    int codepoint;
    std::string withRefs;  // output when the caller writes references, read back
    bool asciiCompatible;  // the reference may also be written as raw ASCII bytes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type. Without it a failure would show the struct as raw bytes.
void PrintTo(const Unencodable &c, std::ostream *os) {
    *os << c.encoding << " U+" << c.codepoint;
}
void PrintTo(const BadInput &c, std::ostream *os) {
    *os << c.label;
}

// Offsets are in UTF-8 bytes: "caf" is 3 and the accented letter 2, so the next character is at 5.
// References are decimal, so 0x20AC appears as 8364. Raw ASCII is ruled out for UCS-2, where
// single bytes would be paired into units, and for IBM037, where ASCII byte values stand for other
// characters.
const Unencodable kUnencodables[] = {
    {"US-ASCII", "ab\xC3\xA9z", 2, 0xE9, "ab&#233;z", true},
    {"US-ASCII", "\xF0\x9F\x98\x80", 0, 0x1F600, "&#128512;", true},
    {"ISO-8859-1", "x\xE2\x82\xAC!", 1, 0x20AC, "x&#8364;!", true},
    {"ISO-8859-1", "caf\xC3\xA9\xF0\x9F\x98\x80", 5, 0x1F600, "caf\xC3\xA9&#128512;", true},
    {"UCS-2", "a\xF0\x9F\x98\x80", 1, 0x1F600, "a&#128512;", false},
    {"UCS-2BE", "a\xF0\x9F\x98\x80", 1, 0x1F600, "a&#128512;", false},
    {"Shift_JIS", "\xE6\x97\xA5\xC3\xA9", 3, 0xE9, "\xE6\x97\xA5&#233;", true},
    {"windows-1252", "a\xE4\xB8\xAD", 1, 0x4E2D, "a&#20013;", true},
    // After a JIS character the encoder must be back in ASCII when it stops,
    // or raw reference bytes would read as JIS.
    {"ISO-2022-JP", "\xE3\x81\x82\xC3\xA9\xE3\x81\x84", 3, 0xE9, "\xE3\x81\x82&#233;\xE3\x81\x84",
     true},
    {"IBM037", "a\xE4\xB8\xAD", 1, 0x4E2D, "a&#20013;", false},
};

class Unencodables : public ::testing::TestWithParam<Unencodable> {};

TEST_P(Unencodables, ReportedWithCodePoint) {
    const Unencodable &c = GetParam();
    HandlerHolder enc(xmlFindCharEncodingHandler(c.encoding));
    ASSERT_NE(enc.h, nullptr);
    // Stop is the mode that keeps offsets meaningful; the Encoded mode rewrites the pending input
    // as it goes.
    const Converted e = encodeAll(enc.h, c.text, Refs::Stop);
    EXPECT_EQ(e.rc, XML_ENC_ERR_UNENCODABLE);
    EXPECT_EQ(e.offset, c.offset);
    EXPECT_EQ(e.codepoint, c.codepoint);
}

TEST_P(Unencodables, CallerWritesReferenceAndGoesOn) {
    const Unencodable &c = GetParam();
    // Encoded puts the reference in place of the character and feeds it back through the encoder,
    // while Raw appends it to the output directly. Both must read back as the same text, for
    // example "ab&#233;z" for the first row.
    for (Refs mode : {Refs::Encoded, Refs::Raw}) {
        if (mode == Refs::Raw && !c.asciiCompatible) continue;
        HandlerHolder enc(xmlFindCharEncodingHandler(c.encoding));
        const Converted e = encodeAll(enc.h, c.text, mode);
        ASSERT_EQ(e.rc, XML_ENC_ERR_SUCCESS);
        // Decoding uses its own handler, so it depends on the encoded bytes alone and not on state
        // the encoder still holds.
        HandlerHolder dec(xmlFindCharEncodingHandler(c.encoding));
        const Converted d = decodeAll(dec.h, e.bytes);
        EXPECT_EQ(d.rc, XML_ENC_ERR_SUCCESS);
        EXPECT_EQ(d.bytes, c.withRefs) << (mode == Refs::Raw ? "raw" : "encoded");
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, Unencodables, ::testing::ValuesIn(kUnencodables),
                         [](const auto &info) {
                             // Encodings repeat in the table, so the code point is added to tell
                             // rows apart. GoogleTest refuses duplicate names, so a new row needs
                             // a pair not yet used.
                             return tessel::test::testName(std::string(info.param.encoding) + "_" +
                                                           std::to_string(info.param.codepoint));
                         });

// Bad UTF-8 handed to an encoder is an input error, not a character to replace.
TEST(EncoderInput, InvalidUtf8IsAnError) {
    // UTF-8 is in the list too: even when source and target are the same encoding, the input has
    // to be validated.
    for (const char *name :
         {"UTF-8", "ISO-8859-1", "US-ASCII", "UTF-16LE", "UCS-4BE", "Shift_JIS"}) {
        HandlerHolder enc(xmlFindCharEncodingHandler(name));
        // C0 can never start valid UTF-8. Reporting it as unencodable instead would make a caller
        // write a reference for a character that does not exist.
        const Converted e = encodeAll(enc.h, "ok\xC0\xAFno", Refs::Stop);
        EXPECT_EQ(e.rc, XML_ENC_ERR_INPUT) << name;
        EXPECT_EQ(e.offset, 2u) << name;
    }
}

TEST(Arguments, RejectedCleanly) {
    xmlCharEncodingHandler *h = xmlFindCharEncodingHandler("ISO-8859-1");
    unsigned char out[8];
    const unsigned char in[] = "abc";
    size_t outlen = sizeof(out);
    size_t inlen = 3;
    EXPECT_EQ(xmlCharEncInput(nullptr, out, &outlen, in, &inlen, 1), XML_ENC_ERR_INTERNAL);
    // A refused call reports nothing read and nothing written, so a caller that advances by these
    // counts stays where it was. They are set again below before they are reused.
    EXPECT_EQ(inlen, 0u);
    EXPECT_EQ(outlen, 0u);
    inlen = 3;
    outlen = sizeof(out);
    EXPECT_EQ(xmlCharEncInput(h, nullptr, &outlen, in, &inlen, 1), XML_ENC_ERR_INTERNAL);
    EXPECT_EQ(xmlCharEncInput(h, out, nullptr, in, &inlen, 1), XML_ENC_ERR_INTERNAL);
    inlen = 3;
    outlen = sizeof(out);
    // A null input is an error only when it claims to have bytes: with a length of 3 it is
    // refused, with 0 it is an empty conversion that succeeds.
    EXPECT_EQ(xmlCharEncOutput(h, out, &outlen, nullptr, &inlen, nullptr), XML_ENC_ERR_INTERNAL);
    inlen = 0;
    outlen = sizeof(out);
    EXPECT_EQ(xmlCharEncOutput(h, out, &outlen, nullptr, &inlen, nullptr), XML_ENC_ERR_SUCCESS);
    EXPECT_EQ(outlen, 0u);
    EXPECT_EQ(xmlCharEncCloseFunc(nullptr), -1);
    EXPECT_EQ(xmlCharEncCloseFunc(h), 0);
}

// For the older buffer functions, whose return value is the number of bytes written on success and
// an error code otherwise. On an error the counts still describe the part converted so far.
struct Latin1Case {
    bool toUtf8;
    std::string in;
    int room;
    int result;
    int consumed;
    std::string out;
};

// In the second row "caf" fills 3 of 4 bytes and the last letter needs 2, so it stops for space
// with 3 consumed rather than writing half a character. These functions take no final flag, so a
// cut sequence is an input error at once, and so is a character outside Latin-1.
const Latin1Case kLatin1Cases[] = {
    {true, "caf\xE9", 16, 5, 4, "caf\xC3\xA9"},
    {true, "caf\xE9", 4, XML_ENC_ERR_SPACE, 3, "caf"},
    {true, "", 4, 0, 0, ""},
    {false, "caf\xC3\xA9", 16, 4, 5, "caf\xE9"},
    {false, "a\xE2\x82\xAC", 16, XML_ENC_ERR_INPUT, 1, "a"},
    {false, "a\xC3", 16, XML_ENC_ERR_INPUT, 1, "a"},
    {false, "abc", 2, XML_ENC_ERR_SPACE, 2, "ab"},
};

TEST(Latin1Buffers, Table) {
    for (const Latin1Case &c : kLatin1Cases) {
        // Larger than any room in the table, so the limit under test is outlen, not the array.
        unsigned char out[32];
        int outlen = c.room;
        int inlen = static_cast<int>(c.in.size());
        const auto *in = reinterpret_cast<const unsigned char *>(c.in.data());
        const int r = c.toUtf8 ? isolat1ToUTF8(out, &outlen, in, &inlen)
                               : UTF8Toisolat1(out, &outlen, in, &inlen);
        EXPECT_EQ(r, c.result) << c.in;
        EXPECT_EQ(inlen, c.consumed) << c.in;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(outlen)), c.out);
    }
    unsigned char out[4];
    int outlen = 4;
    int inlen = -1;
    // Only the sign is checked for a negative length or a missing count; which error code comes
    // back is left open.
    EXPECT_LT(isolat1ToUTF8(out, &outlen, reinterpret_cast<const unsigned char *>("a"), &inlen), 0);
    EXPECT_LT(UTF8Toisolat1(out, nullptr, reinterpret_cast<const unsigned char *>("a"), &inlen), 0);
}

}  // namespace
