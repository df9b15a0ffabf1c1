// Encoding names: lookup, canonical names, numbers, and the user alias table.
#include <tessel/encoding.h>
#include <tessel/globals.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the ways an encoding name is resolved: to a handler, to a number, and through the user
// alias table. Tables pair spellings with the expected handler name or number, and a loop over the
// numbers checks that names and handlers agree in both directions. The alias tests share one
// process-wide table, so their fixture empties it after each test. Handlers obtained in the loops
// are closed whether they are shared or owned.
struct NameCase {
    const char *asked;
    const char *handlerName;  // null: no handler
};

// Built-in encodings answer with one canonical name whatever the spelling, so "latin1" and "l1"
// both give "ISO-8859-1". Others give back the requested name in capitals, so "sjis" and
// "Shift_JIS" have different handler names. Names with an iconv suffix such as //IGNORE must find
// nothing, as those would change how bad characters are treated.
const NameCase kNames[] = {
    {"UTF-8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"Utf8", "UTF-8"},
    {"UTF-16", "UTF-16"},
    {"utf-16le", "UTF-16LE"},
    {"UTF16BE", "UTF-16BE"},
    {"ucs-2", "UCS-2"},
    {"ISO-10646-UCS-2", "UCS-2"},
    {"UCS-4", "UCS-4"},
    {"ucs-4be", "UCS-4BE"},
    {"UTF-32LE", "UTF-32LE"},
    {"ISO-8859-1", "ISO-8859-1"},
    {"iso_8859-1", "ISO-8859-1"},
    {"latin1", "ISO-8859-1"},
    {"ISO-LATIN-1", "ISO-8859-1"},
    {"l1", "ISO-8859-1"},
    {"ascii", "US-ASCII"},
    {"US-ASCII", "US-ASCII"},
    {"iso646-us", "US-ASCII"},
    {"ANSI_X3.4-1968", "US-ASCII"},
    {"Shift_JIS", "SHIFT_JIS"},
    {"sjis", "SJIS"},
    {"x-sjis", "X-SJIS"},
    {"euc-jp", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},
    {"windows-1252", "WINDOWS-1252"},
    {"iso-8859-15", "ISO-8859-15"},
    {"EBCDIC", "EBCDIC"},
    {"ibm037", "IBM037"},
    {"IBM01140", "IBM01140"},
    {"koi8-r", "KOI8-R"},
    {"gb2312", "GB2312"},
    {"no-such-encoding", nullptr},
    {"ASCII//TRANSLIT", nullptr},
    {"UTF-8//IGNORE", nullptr},
    {"", nullptr},
};

TEST(Names, HandlerLookupIsCaseInsensitive) {
    for (const NameCase &c : kNames) {
        xmlCharEncodingHandler *h = xmlFindCharEncodingHandler(c.asked);
        if (c.handlerName == nullptr) {
            EXPECT_EQ(h, nullptr) << c.asked;
            continue;
        }
        ASSERT_NE(h, nullptr) << c.asked;
        EXPECT_STREQ(xmlCharEncodingHandlerName(h), c.handlerName) << c.asked;
        EXPECT_EQ(xmlCharEncCloseFunc(h), 0);
    }
    EXPECT_EQ(xmlFindCharEncodingHandler(nullptr), nullptr);
    EXPECT_EQ(xmlCharEncodingHandlerName(nullptr), nullptr);
    // An overlong name must simply find no handler.
    EXPECT_EQ(xmlFindCharEncodingHandler(std::string(200, 'A').c_str()), nullptr);
}

// The stateless built-ins are shared; the forms with state are the caller's.
TEST(Names, SharedAndOwnedHandlers) {
    // Comparing pointers shows that two spellings, and below a name and a number, reach the very
    // same object.
    EXPECT_EQ(xmlFindCharEncodingHandler("UTF-16LE"), xmlFindCharEncodingHandler("utf16le"));
    EXPECT_EQ(xmlFindCharEncodingHandler("latin1"),
              xmlGetCharEncodingHandler(XML_CHAR_ENCODING_8859_1));
    xmlCharEncodingHandler *a = xmlFindCharEncodingHandler("UTF-16");
    xmlCharEncodingHandler *b = xmlFindCharEncodingHandler("UTF-16");
    // Both handlers are still open here. Had the first been closed already, its address could be
    // reused and the comparison would prove nothing.
    EXPECT_NE(a, b);
    xmlCharEncCloseFunc(a);
    xmlCharEncCloseFunc(b);
}

struct NumberCase {
    const char *name;
    xmlCharEncoding number;
};

// Names without a byte order map to the little-endian number. "Shift_JIS" and "SJIS" share a
// number although their handlers are named differently. "ISO-8859-10" guards against matching only
// the start, which would give the number of ISO-8859-1. "windows-1252" has a handler but no
// number, so an error here does not mean the encoding is unsupported.
const NumberCase kNumbers[] = {
    {"UTF-8", XML_CHAR_ENCODING_UTF8},
    {"utf8", XML_CHAR_ENCODING_UTF8},
    {"UTF-16", XML_CHAR_ENCODING_UTF16LE},
    {"UTF-16LE", XML_CHAR_ENCODING_UTF16LE},
    {"utf-16be", XML_CHAR_ENCODING_UTF16BE},
    {"ISO-10646-UCS-2", XML_CHAR_ENCODING_UCS2},
    {"UCS-4", XML_CHAR_ENCODING_UCS4LE},
    {"UCS-4BE", XML_CHAR_ENCODING_UCS4BE},
    {"latin1", XML_CHAR_ENCODING_8859_1},
    {"ISO-8859-2", XML_CHAR_ENCODING_8859_2},
    {"iso_8859-5", XML_CHAR_ENCODING_8859_5},
    {"ISO8859-9", XML_CHAR_ENCODING_8859_9},
    {"ISO-8859-10", XML_CHAR_ENCODING_ERROR},
    {"ISO-2022-JP", XML_CHAR_ENCODING_2022_JP},
    {"SJIS", XML_CHAR_ENCODING_SHIFT_JIS},
    {"Shift_JIS", XML_CHAR_ENCODING_SHIFT_JIS},
    {"EUC-JP", XML_CHAR_ENCODING_EUC_JP},
    {"ascii", XML_CHAR_ENCODING_ASCII},
    {"EBCDIC", XML_CHAR_ENCODING_EBCDIC},
    {"windows-1252", XML_CHAR_ENCODING_ERROR},
    {"", XML_CHAR_ENCODING_ERROR},
};

TEST(Names, ParseCharEncoding) {
    for (const NumberCase &c : kNumbers) {
        EXPECT_EQ(xmlParseCharEncoding(c.name), c.number) << c.name;
    }
    EXPECT_EQ(xmlParseCharEncoding(nullptr), XML_CHAR_ENCODING_ERROR);
}

// Every number has a name, and a handler unless it needs no conversion; the
// handler's name parses back to the same number.
TEST(Names, EveryNumberHasNameAndHandler) {
    // Relies on the numbers running without gaps between these two; one added past the end needs
    // the bound moved.
    for (int n = XML_CHAR_ENCODING_UTF8; n <= XML_CHAR_ENCODING_ASCII; ++n) {
        const auto enc = static_cast<xmlCharEncoding>(n);
        const char *name = xmlGetCharEncodingName(enc);
        ASSERT_NE(name, nullptr) << n;
        EXPECT_EQ(xmlParseCharEncoding(name), enc) << name;
        xmlCharEncodingHandler *h = xmlGetCharEncodingHandler(enc);
        if (enc == XML_CHAR_ENCODING_UTF8) {
            // UTF-8 looked up by number gives null because no conversion is needed, yet by name it
            // gives a real handler. Null here is therefore not a failure, although an invalid
            // number returns null too.
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr) << name;
        // For EBCDIC only the existence of a handler is required; the name it carries is not fixed
        // here.
        if (enc != XML_CHAR_ENCODING_EBCDIC) {
            EXPECT_STREQ(xmlCharEncodingHandlerName(h), name);
        }
        xmlCharEncCloseFunc(h);
    }
    EXPECT_EQ(xmlGetCharEncodingName(XML_CHAR_ENCODING_NONE), nullptr);
    EXPECT_EQ(xmlGetCharEncodingName(XML_CHAR_ENCODING_ERROR), nullptr);
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_NONE), nullptr);
    EXPECT_EQ(xmlGetCharEncodingHandler(XML_CHAR_ENCODING_ERROR), nullptr);
}

class Aliases : public ::testing::Test {
  protected:
    // Runs even when an assertion ends the test early, so an alias cannot leak into the lookups of
    // later tests.
    void TearDown() override { xmlCleanupEncodingAliases(); }
};

TEST_F(Aliases, Mirror8IsUtf8Everywhere) {
    ASSERT_EQ(xmlAddEncodingAlias("UTF-8", "Mirror8"), 0);
    // The alias has to work in any case and through all three routes: the stored target, the
    // number and the handler.
    for (const char *spelling : {"Mirror8", "MIRROR8", "mirror8"}) {
        EXPECT_STREQ(xmlGetEncodingAlias(spelling), "UTF-8");
        EXPECT_EQ(xmlParseCharEncoding(spelling), XML_CHAR_ENCODING_UTF8);
        xmlCharEncodingHandler *h = xmlFindCharEncodingHandler(spelling);
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(xmlCharEncodingHandlerName(h), "UTF-8");
        xmlCharEncCloseFunc(h);
    }
}

TEST_F(Aliases, AddReplaceDelete) {
    EXPECT_EQ(xmlGetEncodingAlias("mine"), nullptr);
    EXPECT_EQ(xmlAddEncodingAlias("ISO-8859-1", "mine"), 0);
    EXPECT_STREQ(xmlGetEncodingAlias("MINE"), "ISO-8859-1");
    EXPECT_EQ(xmlAddEncodingAlias("Shift_JIS", "MINE"), 0);  // same alias, new target
    // The target comes back as it was registered, "Shift_JIS", while the handler found through it
    // is named in capitals.
    EXPECT_STREQ(xmlGetEncodingAlias("mine"), "Shift_JIS");
    xmlCharEncodingHandler *h = xmlFindCharEncodingHandler("Mine");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(xmlCharEncodingHandlerName(h), "SHIFT_JIS");
    xmlCharEncCloseFunc(h);
    EXPECT_EQ(xmlDelEncodingAlias("mInE"), 0);
    EXPECT_EQ(xmlGetEncodingAlias("mine"), nullptr);
    // A second delete fails because the entry is gone, which shows that the first one removed it.
    EXPECT_EQ(xmlDelEncodingAlias("mine"), -1);
    // The name means nothing without the alias, so the earlier successful lookup must have gone
    // through the table.
    EXPECT_EQ(xmlFindCharEncodingHandler("mine"), nullptr);
}

TEST_F(Aliases, BadArguments) {
    EXPECT_EQ(xmlAddEncodingAlias(nullptr, "x"), -1);
    EXPECT_EQ(xmlAddEncodingAlias("UTF-8", nullptr), -1);
    EXPECT_EQ(xmlAddEncodingAlias("", "x"), -1);
    // An alias of 300 characters is refused outright, not cut short and stored.
    EXPECT_EQ(xmlAddEncodingAlias("UTF-8", std::string(300, 'x').c_str()), -1);
    EXPECT_EQ(xmlDelEncodingAlias(nullptr), -1);
    EXPECT_EQ(xmlGetEncodingAlias(nullptr), nullptr);
}

// The library's clean-up empties the table, and a later alias works again
// and is cleaned up again.
TEST_F(Aliases, LibraryCleanupForgetsThem) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(xmlAddEncodingAlias("UTF-8", "Mirror8"), 0);
        xmlCleanupParser();
        EXPECT_EQ(xmlGetEncodingAlias("Mirror8"), nullptr) << round;
    }
    // Added again first, as the loop left the table empty and the next check would otherwise pass
    // without any clean-up.
    ASSERT_EQ(xmlAddEncodingAlias("UTF-8", "Mirror8"), 0);
    xmlCleanupCharEncodingHandlers();
    EXPECT_EQ(xmlGetEncodingAlias("Mirror8"), nullptr);
}

}  // namespace
