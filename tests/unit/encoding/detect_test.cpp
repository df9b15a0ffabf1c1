// Detection of the encoding from an entity's first bytes, and byte order mark lengths.
#include <tessel/encoding.h>

#include <gtest/gtest.h>

#include <string>
#include "fixtures.h"

namespace {

// Checks that an entity's first bytes lead to the right encoding number and byte order mark
// length, and that the two results fit together. A table gives the bytes with both expected
// answers, and one parameterised test asks both functions about each row. A second test follows
// the path a reader takes: detect the number, measure the mark, get the handler for that number,
// skip the mark and decode the rest.
struct DetectCase {
    const char *label;
    std::string bytes;
    xmlCharEncoding expected;
    // Bytes the caller must skip before decoding; 0 also when the encoding was recognised from '<'
    // alone, since those bytes are content.
    int bomLength;
};

// Rows holding zero bytes pass an explicit length, because a plain literal would end at the first
// zero. Longer marks must win over shorter ones: FF FE 00 00 is UCS-4 with a mark of 4, while FF
// FE 3C 00 is UTF-16LE with a mark of 2. FE FF 00 has only three bytes, so it stays UTF-16BE.
const DetectCase kDetectCases[] = {
    // Byte order marks.
    {"utf8 bom", std::string("\xEF\xBB\xBF<?xm", 7), XML_CHAR_ENCODING_UTF8, 3},
    {"utf16le bom", std::string("\xFF\xFE<\0", 4), XML_CHAR_ENCODING_UTF16LE, 2},
    {"utf16be bom", std::string("\xFE\xFF\0<", 4), XML_CHAR_ENCODING_UTF16BE, 2},
    {"ucs4 1234 bom", std::string("\0\0\xFE\xFF", 4), XML_CHAR_ENCODING_UCS4BE, 4},
    {"ucs4 4321 bom", std::string("\xFF\xFE\0\0", 4), XML_CHAR_ENCODING_UCS4LE, 4},
    {"ucs4 2143 bom", std::string("\0\0\xFF\xFE", 4), XML_CHAR_ENCODING_UCS4_2143, 4},
    {"ucs4 3412 bom", std::string("\xFE\xFF\0\0", 4), XML_CHAR_ENCODING_UCS4_3412, 4},
    {"utf16le bom only", std::string("\xFF\xFE", 2), XML_CHAR_ENCODING_UTF16LE, 2},
    {"utf16be bom short", std::string("\xFE\xFF\0", 3), XML_CHAR_ENCODING_UTF16BE, 2},
    // Declarations and '<' without a mark.
    {"ucs4 1234 <", std::string("\0\0\0<", 4), XML_CHAR_ENCODING_UCS4BE, 0},
    {"ucs4 4321 <", std::string("<\0\0\0", 4), XML_CHAR_ENCODING_UCS4LE, 0},
    {"ucs4 2143 <", std::string("\0\0<\0", 4), XML_CHAR_ENCODING_UCS4_2143, 0},
    {"ucs4 3412 <", std::string("\0<\0\0", 4), XML_CHAR_ENCODING_UCS4_3412, 0},
    {"utf16be <?", std::string("\0<\0?", 4), XML_CHAR_ENCODING_UTF16BE, 0},
    {"utf16le <?", std::string("<\0?\0", 4), XML_CHAR_ENCODING_UTF16LE, 0},
    {"utf16le <r", std::string("<\0r\0", 4), XML_CHAR_ENCODING_UTF16LE, 0},
    {"ascii <?xm", "<?xml version='1.0'?>", XML_CHAR_ENCODING_UTF8, 0},
    {"ebcdic <?xm", std::string("\x4C\x6F\xA7\x94", 4), XML_CHAR_ENCODING_EBCDIC, 0},
    // Nothing recognisable.
    {"plain element", "<doc/>", XML_CHAR_ENCODING_NONE, 0},
    {"text", "hello", XML_CHAR_ENCODING_NONE, 0},
    {"one byte", "<", XML_CHAR_ENCODING_NONE, 0},
    {"empty", "", XML_CHAR_ENCODING_NONE, 0},
    {"utf8 bom cut", std::string("\xEF\xBB", 2), XML_CHAR_ENCODING_NONE, 0},
};

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, EncodingAndMark) {
    const DetectCase &c = GetParam();
    const auto *p = reinterpret_cast<const unsigned char *>(c.bytes.data());
    const int len = static_cast<int>(c.bytes.size());
    EXPECT_EQ(xmlDetectCharEncoding(p, len), c.expected);
    EXPECT_EQ(xmlEncodingBOMLength(p, len), c.bomLength);
}

INSTANTIATE_TEST_SUITE_P(Patterns, Detect, ::testing::ValuesIn(kDetectCases),
                         [](const auto &info) { return tessel::test::testName(info.param.label); });

TEST(DetectArguments, NullAndNegative) {
    // A real UTF-8 mark, so that a result of none or 0 for a negative length can only come from
    // the length check, not from the bytes.
    const unsigned char bom[] = {0xEF, 0xBB, 0xBF, '<'};
    EXPECT_EQ(xmlDetectCharEncoding(nullptr, 4), XML_CHAR_ENCODING_NONE);
    EXPECT_EQ(xmlDetectCharEncoding(bom, -1), XML_CHAR_ENCODING_NONE);
    EXPECT_EQ(xmlEncodingBOMLength(nullptr, 4), 0);
    EXPECT_EQ(xmlEncodingBOMLength(bom, -3), 0);
}

// What detection finds must be what the handler for that number reads: the
// detected handler decodes the rest of each marked sample to "<a/>".
TEST(DetectThenDecode, EachMarkedForm) {
    // Four characters after the mark, so 2 + 4 * 2 = 10 bytes for the two-byte forms and 4 + 4 * 4
    // = 20 for the four-byte ones.
    const std::string samples[] = {
        std::string("\xFF\xFE<\0a\0/\0>\0", 10),
        std::string("\xFE\xFF\0<\0a\0/\0>", 10),
        std::string("\0\0\xFE\xFF\0\0\0<\0\0\0a\0\0\0/\0\0\0>", 20),
        std::string("\xFF\xFE\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 20),
        std::string("\0\0\xFF\xFE\0\0<\0\0\0a\0\0\0/\0\0\0>\0", 20),
        std::string("\xFE\xFF\0\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0", 20),
    };
    for (const std::string &s : samples) {
        const auto *p = reinterpret_cast<const unsigned char *>(s.data());
        const xmlCharEncoding enc = xmlDetectCharEncoding(p, static_cast<int>(s.size()));
        const int mark = xmlEncodingBOMLength(p, static_cast<int>(s.size()));
        xmlCharEncodingHandler *h = xmlGetCharEncodingHandler(enc);
        ASSERT_NE(h, nullptr) << xmlGetCharEncodingName(enc);
        unsigned char out[32];
        size_t outlen = sizeof(out);
        // Both counts go in as sizes and come back as bytes used. The first sample offers 10 - 2 =
        // 8 bytes.
        size_t inlen = s.size() - static_cast<size_t>(mark);
        EXPECT_EQ(xmlCharEncInput(h, out, &outlen, p + mark, &inlen, 1), XML_ENC_ERR_SUCCESS);
        // The output has no terminating zero, so outlen, now the count written, must bound the
        // string.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), outlen), "<a/>")
            << xmlGetCharEncodingName(enc);
        xmlCharEncCloseFunc(h);
    }
}

}  // namespace
