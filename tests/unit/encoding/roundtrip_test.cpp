// Round trips UTF-8 -> encoding -> UTF-8, exact bytes of built-in forms, chunked conversion.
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
using tessel::test::encodePieces;
using tessel::test::HandlerHolder;
using tessel::test::piecesAt;
using tessel::test::piecesOf;
using tessel::test::Refs;

// Texts each encoding can hold: ASCII markup around characters of the repertoire.
const std::string kAll = "<p a=\"1\">x\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80 y</p>\n";
// U+FFFD stands where kAll has U+1F600: UCS-2 writes one 16-bit unit for each character and has no
// surrogate pairs, so kAll does not fit it.
const std::string kBmp = "<p a=\"1\">x\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xEF\xBF\xBD y</p>\n";
const std::string kLatin1 = "<p a=\"1\">caf\xC3\xA9 \xC2\xA0\xC3\xBF\xC2\xAB</p>\n";
const std::string kAscii = "<p a=\"1\">plain text, 100% ASCII ~</p>\n";
const std::string kJapanese =
    "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
    "\xE3\x83\x88 abc \xEF\xBD\xB1</p>\n";  // 日本語のテキスト abc ｱ
// Leaves out the half-width U+FF71 that ends kJapanese, since ISO-2022-JP has no code for it.
const std::string kJis = "<p>\xE6\x97\xA5\xE6\x9C\xAC abc \xE3\x81\x82\xE3\x81\x84 z</p>\n";
// In windows-1252 the euro sign, the curly quotes and U+0153 take 0x80, 0x93, 0x94 and 0x9C, a
// range that ISO-8859-1 gives to control codes.
const std::string kCp1252 = "<p>\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9 \xC5\x93</p>\n";
const std::string kLatin9 = "<p>\xE2\x82\xAC \xC5\x93 \xC5\xA0 \xC3\xA9</p>\n";
// IBM037 and IBM1047 place the square brackets at different codes, so the two rows that use this
// text go through different bytes.
const std::string kEbcdic = "<?xml version=\"1.0\"?>\n<p a='x'>caf\xC3\xA9 [1]</p>\n";
const std::string kKorean = "<p>\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 k</p>\n";  // 한국어
const std::string kChinese = "<p>\xE4\xB8\xAD\xE6\x96\x87 c</p>\n";             // 中文
const std::string kCyrillic = "<p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>\n";

struct RoundTrip {
    const char *encoding;
    // Rows point at the shared texts instead of copying them, so a test can also tell by address
    // which text a row uses.
    const std::string *text;
};

// gtest finds this overload by argument-dependent lookup and prints the encoding name in failures,
// in place of the raw bytes of the struct.
void PrintTo(const RoundTrip &c, std::ostream *os) {
    *os << c.encoding;
}

// Every character of a row's text must exist in that row's encoding, because the tests demand a
// successful, lossless conversion. GB18030 reaches all of Unicode through its four-byte codes and
// so takes kAll, while GBK gets only the Chinese text.
const RoundTrip kRoundTrips[] = {
    {"UTF-8", &kAll},
    {"UTF-16", &kAll},
    {"UTF-16LE", &kAll},
    {"UTF-16BE", &kAll},
    {"UCS-2", &kBmp},
    {"UCS-2LE", &kBmp},
    {"UCS-2BE", &kBmp},
    {"UCS-4", &kAll},
    {"UCS-4LE", &kAll},
    {"UCS-4BE", &kAll},
    {"UCS-4-2143", &kAll},
    {"UCS-4-3412", &kAll},
    {"UTF-32", &kAll},
    {"ISO-8859-1", &kLatin1},
    {"US-ASCII", &kAscii},
    {"Shift_JIS", &kJapanese},
    {"EUC-JP", &kJapanese},
    {"ISO-2022-JP", &kJis},
    {"windows-1252", &kCp1252},
    {"ISO-8859-15", &kLatin9},
    {"IBM037", &kEbcdic},
    {"IBM1047", &kEbcdic},
    {"EUC-KR", &kKorean},
    {"GB18030", &kAll},
    {"GBK", &kChinese},
    {"Big5", &kChinese},
    {"KOI8-R", &kCyrillic},
    {"ISO-8859-2", &kAscii},
    {"windows-1251", &kCyrillic},
};

// gtest accepts only letters, digits and underscores in parameter names and wants them unique
// within a suite, so a name such as "UTF-16LE" cannot be used as it stands.
std::string testName(const char *encoding) {
    return tessel::test::testName(encoding);
}

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, EncodeThenDecodeGivesTheText) {
    const RoundTrip &c = GetParam();
    HandlerHolder enc(xmlFindCharEncodingHandler(c.encoding));
    ASSERT_NE(enc.h, nullptr) << c.encoding;
    const Converted encoded = encodeAll(enc.h, *c.text, Refs::Stop);
    ASSERT_EQ(encoded.rc, XML_ENC_ERR_SUCCESS) << "at " << encoded.offset;
    // A handler that merely copied its input would pass the round trip below, so the encoded form
    // must differ from the UTF-8 text. Two cases are exempt because their bytes are rightly the
    // same: UTF-8 itself, and rows whose text pointer is kAscii, such as ISO-8859-2.
    if (c.text != &kAscii && std::string(c.encoding) != "UTF-8") {
        EXPECT_NE(encoded.bytes, *c.text);
    }

    // Decoding starts from a handler of its own, so it depends on nothing but the encoded bytes
    // and not on state the encoder built up.
    HandlerHolder dec(xmlFindCharEncodingHandler(c.encoding));
    ASSERT_NE(dec.h, nullptr);
    const Converted decoded = decodeAll(dec.h, encoded.bytes);
    ASSERT_EQ(decoded.rc, XML_ENC_ERR_SUCCESS) << "at " << decoded.offset;
    EXPECT_EQ(decoded.bytes, *c.text);
}

// Every cut of the encoded form, a multi-byte sequence included, gives the
// same text; so does feeding it one byte at a time.
TEST_P(RoundTrips, EverySplitPointDecodesTheSame) {
    const RoundTrip &c = GetParam();
    HandlerHolder enc(xmlFindCharEncodingHandler(c.encoding));
    ASSERT_NE(enc.h, nullptr);
    const std::string bytes = encodeAll(enc.h, *c.text, Refs::Stop).bytes;
    // The range takes in 0 and bytes.size(), where one side of the cut is empty.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        // A handler can carry state between calls, such as a byte order already settled, so each
        // cut needs a new one.
        HandlerHolder dec(xmlFindCharEncodingHandler(c.encoding));
        const Converted d = decodePieces(dec.h, piecesAt(bytes, {cut}));
        ASSERT_EQ(d.rc, XML_ENC_ERR_SUCCESS) << "cut at " << cut;
        ASSERT_EQ(d.bytes, *c.text) << "cut at " << cut;
    }
    HandlerHolder dec(xmlFindCharEncodingHandler(c.encoding));
    const Converted d = decodePieces(dec.h, piecesOf(bytes, 1));
    ASSERT_EQ(d.rc, XML_ENC_ERR_SUCCESS);
    EXPECT_EQ(d.bytes, *c.text);
}

// The same for the UTF-8 fed to an encoder, and with output room so small
// that every call stops for space.
TEST_P(RoundTrips, EverySplitPointEncodesTheSame) {
    const RoundTrip &c = GetParam();
    HandlerHolder whole(xmlFindCharEncodingHandler(c.encoding));
    const std::string expected = encodeAll(whole.h, *c.text, Refs::Stop).bytes;
    // Some cuts fall inside a character: in kAll the four bytes of U+1F600 start at offset 18, so
    // a cut at 20 leaves F0 9F in the first piece and 98 80 in the second.
    for (size_t cut = 0; cut <= c.text->size(); ++cut) {
        HandlerHolder enc(xmlFindCharEncodingHandler(c.encoding));
        const Converted e = encodePieces(enc.h, piecesAt(*c.text, {cut}), Refs::Stop);
        ASSERT_EQ(e.rc, XML_ENC_ERR_SUCCESS) << "cut at " << cut;
        // Stateful encodings may return to their initial state at the end of
        // a call, so compare what the bytes mean rather than the bytes.
        HandlerHolder dec(xmlFindCharEncodingHandler(c.encoding));
        ASSERT_EQ(decodeAll(dec.h, e.bytes).bytes, *c.text) << "cut at " << cut;
    }
    HandlerHolder tight(xmlFindCharEncodingHandler(c.encoding));
    // With 16 bytes of room a UCS-4 form gets at most four characters out in one call, so the
    // handler has to resume many times, both here and in the decoding below.
    const Converted e = encodeAll(tight.h, *c.text, Refs::Stop, 16);
    ASSERT_EQ(e.rc, XML_ENC_ERR_SUCCESS);
    HandlerHolder dec(xmlFindCharEncodingHandler(c.encoding));
    EXPECT_EQ(decodeAll(dec.h, e.bytes, 16).bytes, *c.text);
    // ISO-2022-JP may put additional escape sequences where one call ends and the next begins, so
    // only its decoded text is compared. For the other encodings the amount of room must not
    // change a single byte.
    if (std::string(c.encoding) != "ISO-2022-JP") {
        EXPECT_EQ(e.bytes, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, RoundTrips, ::testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return testName(info.param.encoding); });

// Exact bytes written by the built-in forms for "A" U+00E9 U+20AC U+1F600
// (U+1F600 left out where the form cannot hold it).
struct Golden {
    const char *encoding;
    std::string text;
    // Forms with zero bytes are built with an explicit length, as a bare literal would end at the
    // first zero. Literals are also split before an "A" that follows a hex escape, because \xFEA
    // would be read as one escape.
    std::string bytes;
};

// One character of each UTF-8 length, from one byte to four. Both samples must stay above kGolden,
// which copies them during initialisation.
const std::string kSample = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
const std::string kSampleBmp = "A\xC3\xA9\xE2\x82\xAC";

// For UTF-16, U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten
// bits 0x200 give DE00, stored as 3D D8 00 DE in little-endian order. The digits in the UCS-4
// names give the byte order: 00 01 F6 00 becomes 01 00 00 F6 in 2143 and F6 00 00 01 in 3412.
const Golden kGolden[] = {
    {"UTF-8", kSample, kSample},
    {"UTF-16LE", kSample, std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10)},
    {"UTF-16BE", kSample, std::string("\0A\0\xE9\x20\xAC\xD8\x3D\xDE\x00", 10)},
    {"UTF-16", kSample,
     std::string("\xFF\xFE"
                 "A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE",
                 12)},
    {"UCS-2LE", kSampleBmp, std::string("A\0\xE9\0\xAC\x20", 6)},
    {"UCS-2BE", kSampleBmp, std::string("\0A\0\xE9\x20\xAC", 6)},
    {"UCS-4BE", kSample, std::string("\0\0\0A\0\0\0\xE9\0\0\x20\xAC\0\x01\xF6\0", 16)},
    {"UCS-4LE", kSample, std::string("A\0\0\0\xE9\0\0\0\xAC\x20\0\0\0\xF6\x01\0", 16)},
    {"UCS-4-2143", kSample, std::string("\0\0A\0\0\0\xE9\0\0\0\xAC\x20\x01\0\0\xF6", 16)},
    {"UCS-4-3412", kSample, std::string("\0A\0\0\0\xE9\0\0\x20\xAC\0\0\xF6\0\0\x01", 16)},
    {"UCS-4", kSample,
     std::string("\xFF\xFE\0\0"
                 "A\0\0\0\xE9\0\0\0\xAC\x20\0\0\0\xF6\x01\0",
                 20)},
    {"ISO-8859-1", "A\xC3\xA9\xC3\xBF", "A\xE9\xFF"},
    {"US-ASCII", "A~", "A~"},
};

void PrintTo(const Golden &g, std::ostream *os) {
    *os << g.encoding;
}

class GoldenBytes : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenBytes, EncodeAndDecode) {
    const Golden &g = GetParam();
    HandlerHolder enc(xmlFindCharEncodingHandler(g.encoding));
    ASSERT_NE(enc.h, nullptr);
    EXPECT_EQ(encodeAll(enc.h, g.text, Refs::Stop).bytes, g.bytes);
    HandlerHolder dec(xmlFindCharEncodingHandler(g.encoding));
    // Decodes the table's bytes and not the encoder's output, so an error shared by both
    // directions cannot cancel out. For rows with a mark this also shows that the mark does not
    // appear in the text.
    const Converted d = decodeAll(dec.h, g.bytes);
    EXPECT_EQ(d.rc, XML_ENC_ERR_SUCCESS);
    EXPECT_EQ(d.bytes, g.text);
}

INSTANTIATE_TEST_SUITE_P(BuiltinForms, GoldenBytes, ::testing::ValuesIn(kGolden),
                         [](const auto &info) { return testName(info.param.encoding); });

// Forms without a byte order in the name read either order: a mark decides,
// then the shape of the first character, then big-endian.
struct Unmarked {
    const char *encoding;
    std::string bytes;
    std::string text;
};

// In "<\0a\0" the zero follows the "<", which means little-endian; in "\0<\0a" it comes first,
// which means big-endian. The UCS-4 rows cover four byte orders in the same way: "\0\0<\0" has its
// only nonzero byte third, which is the 2143 order.
const Unmarked kUnmarked[] = {
    {"UTF-16", std::string("\xFE\xFF\0<\0a", 6), "<a"},
    {"UTF-16", std::string("\xFF\xFE<\0a\0", 6), "<a"},
    {"UTF-16", std::string("<\0a\0", 4), "<a"},
    {"UTF-16", std::string("\0<\0a", 4), "<a"},
    {"UTF-16", std::string("\x4E\x2D", 2), "\xE4\xB8\xAD"},  // no clue: big-endian
    {"UCS-2", std::string("\xFF\xFE<\0", 4), "<"},
    {"UCS-4", std::string("\0\0\xFE\xFF\0\0\0<", 8), "<"},
    {"UCS-4", std::string("\xFF\xFE\0\0<\0\0\0", 8), "<"},
    {"UCS-4", std::string("\0\0\xFF\xFE\0\0<\0", 8), "<"},
    {"UCS-4", std::string("\xFE\xFF\0\0\0<\0\0", 8), "<"},
    {"UCS-4", std::string("<\0\0\0", 4), "<"},
    {"UCS-4", std::string("\0\0<\0", 4), "<"},
    {"UTF-32", std::string("\0\0\0<", 4), "<"},
};

TEST(UnmarkedForms, MarkOrShapeDecides) {
    for (const Unmarked &u : kUnmarked) {
        // A cut can split the mark itself. After FF alone the order is still open, so the decoder
        // has to put off its choice until the second piece arrives.
        for (size_t cut = 0; cut <= u.bytes.size(); ++cut) {
            HandlerHolder dec(xmlFindCharEncodingHandler(u.encoding));
            const Converted d = decodePieces(dec.h, piecesAt(u.bytes, {cut}));
            EXPECT_EQ(d.rc, XML_ENC_ERR_SUCCESS) << u.encoding << " cut " << cut;
            EXPECT_EQ(d.bytes, u.text) << u.encoding << " cut " << cut;
        }
    }
}

// The mark is written once per handler, at the start of its output.
TEST(UnmarkedForms, MarkWrittenOnce) {
    HandlerHolder enc(xmlFindCharEncodingHandler("UTF-16"));
    // The empty piece in the middle must neither bring a second mark nor disturb the state: two
    // bytes of mark and two for each letter make six.
    const Converted e = encodePieces(enc.h, {"a", "", "b"}, Refs::Stop);
    EXPECT_EQ(e.bytes, std::string("\xFF\xFE"
                                   "a\0b\0",
                                   6));
    // One byte of room cannot hold the two-byte mark. The call must then report lack of space with
    // nothing consumed and nothing written, not half a mark. A new handler is needed because the
    // one above has already written its mark.
    unsigned char out[1];
    size_t outlen = sizeof(out);
    size_t inlen = 1;
    HandlerHolder fresh(xmlFindCharEncodingHandler("UTF-16"));
    EXPECT_EQ(xmlCharEncOutput(fresh.h, out, &outlen, reinterpret_cast<const unsigned char *>("a"),
                               &inlen, nullptr),
              XML_ENC_ERR_SPACE);
    EXPECT_EQ(inlen, 0u);
    EXPECT_EQ(outlen, 0u);
}

// A long ASCII-heavy text through the bulk paths, with room that ends at
// every offset of a word.
TEST(BulkPaths, LongTextAllRooms) {
    std::string text;
    // Runs of 48 ASCII bytes are broken by a two-byte character, which shifts the alignment of
    // what follows. The whole text is 2142 bytes of UTF-8.
    for (int i = 0; i < 300; ++i) text += (i % 7 == 0) ? "\xC3\xA9" : "abcdefgh";
    for (const char *name : {"UTF-8", "ISO-8859-1", "UTF-16LE"}) {
        // Four bytes is the least that holds any single character in these encodings. The UTF-16LE
        // form takes 4198 bytes, so even the room of 4096 cannot take it in one call.
        for (size_t room : {4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 4096u}) {
            HandlerHolder enc(xmlFindCharEncodingHandler(name));
            const Converted e = encodeAll(enc.h, text, Refs::Stop, room);
            ASSERT_EQ(e.rc, XML_ENC_ERR_SUCCESS) << name << " room " << room;
            HandlerHolder dec(xmlFindCharEncodingHandler(name));
            const Converted d = decodeAll(dec.h, e.bytes, room);
            ASSERT_EQ(d.rc, XML_ENC_ERR_SUCCESS) << name << " room " << room;
            EXPECT_EQ(d.bytes, text) << name << " room " << room;
        }
    }
}

// Detected EBCDIC reads the declaration; the declared page reads the rest.
TEST(Ebcdic, DetectedHandlerReadsTheDeclaration) {
    HandlerHolder page(xmlFindCharEncodingHandler("IBM1047"));
    const std::string doc = "<?xml version=\"1.0\" encoding=\"IBM1047\"?>";
    const std::string bytes = encodeAll(page.h, doc, Refs::Stop).bytes;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    // Detection sees only the leading bytes and yields the EBCDIC family, not the page.
    ASSERT_EQ(xmlDetectCharEncoding(p, static_cast<int>(bytes.size())), XML_CHAR_ENCODING_EBCDIC);
    HandlerHolder detected(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_EBCDIC));
    ASSERT_NE(detected.h, nullptr);
    // The declaration holds no character such as a square bracket whose code varies between IBM037
    // and IBM1047, so the family handler can read it before the page is known.
    EXPECT_EQ(decodeAll(detected.h, bytes).bytes, doc);
}

}  // namespace
