// Tests of the library-wide defaults, the clean-up hooks and the version and feature queries.
#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/globals.h>
#include <tessel/version.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// One row per process-wide default. Some defaults are read through a pointer the library hands out
// and others through a getter call; the lambda hides that difference so that one loop can check
// both kinds.
struct DefaultCase {
    const char *name;
    std::function<int()> get;
    int initial;
};

// Defaults a fresh process starts with.
const DefaultCase kDefaults[] = {
    {"warnings", [] { return *__xmlGetWarningsDefaultValue(); }, 1},
    {"pedantic", [] { return xmlGetPedanticDefault(); }, 0},
    {"debug_entities", [] { return *__xmlParserDebugEntities(); }, 0},
    {"keep_blanks", [] { return xmlGetKeepBlanksDefault(); }, 1},
    {"substitute_entities", [] { return xmlGetSubstituteEntitiesDefault(); }, 0},
    {"load_ext_dtd", [] { return *__xmlLoadExtDtdDefaultValue(); }, 0},
    {"validity", [] { return *__xmlDoValidityCheckingDefaultValue(); }, 0},
    {"line_numbers", [] { return xmlGetLineNumbersDefault(); }, 0},
    {"indent_output", [] { return *__xmlIndentTreeOutput(); }, 1},
    {"save_no_empty_tags", [] { return *__xmlSaveNoEmptyTags(); }, 0},
    {"compress", [] { return xmlGetCompressMode(); }, 0},
    {"sax_version", [] { return xmlGetSAXDefaultVersion(); }, 2},
};

// The values read here are shared by the whole process, so this holds only while the tests that
// change a default put it back. The setter, pointer and compression tests below end with the
// starting value in place.
TEST(Globals, InitialDefaults) {
    for (const DefaultCase &c : kDefaults) EXPECT_EQ(c.get(), c.initial) << c.name;
    EXPECT_STREQ(*__xmlTreeIndentString(), "  ");
}

// A 0/1 default whose setter returns the value it replaces, together with the getter that shows
// the setter took effect.
struct SetterCase {
    const char *name;
    std::function<int(int)> set;
    std::function<int()> get;
};

const SetterCase kSetters[] = {
    {"pedantic", xmlPedanticParserDefault, xmlGetPedanticDefault},
    {"keep_blanks", xmlKeepBlanksDefault, xmlGetKeepBlanksDefault},
    {"substitute_entities", xmlSubstituteEntitiesDefault, xmlGetSubstituteEntitiesDefault},
    {"line_numbers", xmlLineNumbersDefault, xmlGetLineNumbersDefault},
};

TEST(Globals, SettersReturnThePreviousValue) {
    for (const SetterCase &c : kSetters) {
        // The starting value is read, not assumed, so the same four checks work whichever way a
        // row starts: keep_blanks goes 1, 0, 1 while pedantic goes 0, 1, 0.
        int initial = c.get();
        EXPECT_EQ(c.set(!initial), initial) << c.name;
        EXPECT_EQ(c.get(), !initial) << c.name;
        // Going back checks the return value in the other direction and also restores the default
        // for later tests.
        EXPECT_EQ(c.set(initial), !initial) << c.name;
        EXPECT_EQ(c.get(), initial) << c.name;
    }
    // The SAX version is not a 0/1 flag, so it gets its own sequence: 2 becomes 1, 3 is refused
    // with -1 and leaves 1, and the last call returns 1 while restoring 2.
    EXPECT_EQ(xmlSAXDefaultVersion(1), 2);
    EXPECT_EQ(xmlGetSAXDefaultVersion(), 1);
    EXPECT_EQ(xmlSAXDefaultVersion(3), -1);
    EXPECT_EQ(xmlGetSAXDefaultVersion(), 1) << "a refused version changes nothing";
    EXPECT_EQ(xmlSAXDefaultVersion(2), 1);
}

TEST(Globals, PointerDefaultsAreWritable) {
    // The accessor gives the address of the live setting. The write goes through w and is read
    // back through a fresh call, which fails if the accessor returned a copy.
    int *w = __xmlGetWarningsDefaultValue();
    *w = 0;
    EXPECT_EQ(*__xmlGetWarningsDefaultValue(), 0);
    *w = 1;
    // Only the pointer is swapped, not the text. The literal has static storage, so it stays valid
    // while installed, and the saved pointer must go back afterwards.
    const char *old = *__xmlTreeIndentString();
    *__xmlTreeIndentString() = "\t";
    EXPECT_STREQ(*__xmlTreeIndentString(), "\t");
    *__xmlTreeIndentString() = old;
}

TEST(Globals, CompressModeIsClamped) {
    // Pairs of requested and resulting mode: 12 comes down to 9 and -3 comes up to 0. The last
    // pair leaves the mode at 0, the value InitialDefaults expects.
    const int cases[][2] = {{5, 5}, {9, 9}, {12, 9}, {-3, 0}, {0, 0}};
    for (const auto &c : cases) {
        xmlSetCompressMode(c[0]);
        EXPECT_EQ(xmlGetCompressMode(), c[1]) << c[0];
    }
}

std::vector<int> g_order;
void hookA() {
    g_order.push_back(1);
}
void hookB() {
    g_order.push_back(2);
}
// Registered last and therefore run first, so hookB and hookA are still pending when it calls the
// clean-up again. A nested run of the list would leave extra entries in g_order.
void hookC() {
    g_order.push_back(3);
    xmlCleanupParser();  // re-entry must not run the list again
}

TEST(Globals, CleanupRunsHooksInReverseOnce) {
    xmlInitParser();
    g_order.clear();
    EXPECT_EQ(xmlRegisterCleanupHook(hookA), 0);
    EXPECT_EQ(xmlRegisterCleanupHook(hookB), 0);
    // The repeated registration reports success but neither adds a second call nor moves the hook:
    // 1 still appears once, at the end of {3, 2, 1}.
    EXPECT_EQ(xmlRegisterCleanupHook(hookA), 0) << "registering twice is harmless";
    EXPECT_EQ(xmlRegisterCleanupHook(hookC), 0);
    EXPECT_EQ(xmlRegisterCleanupHook(nullptr), -1);
    xmlCleanupParser();
    EXPECT_EQ(g_order, (std::vector<int>{3, 2, 1}));
    // No hook was registered since the last clean-up, so g_order must stay as it was.
    xmlCleanupParser();
    EXPECT_EQ(g_order, (std::vector<int>{3, 2, 1})) << "hooks run once";
    // Two initialisations followed by one clean-up have no result to compare; the calls only have
    // to return normally.
    xmlInitParser();
    xmlInitParser();
    xmlCleanupParser();
}

std::string g_msg;
// Appends instead of assigning, so a message delivered in several calls is kept whole. Text beyond
// the buffer is cut by vsnprintf, which is enough for a test that asks only whether anything
// arrived.
void capture(void *, const char *msg, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, msg);
    std::vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    g_msg += buf;
}

TEST(Version, CheckWarnsOnlyOnMismatch) {
    xmlSetGenericErrorFunc(nullptr, capture);
    struct {
        int version;
        bool warns;
    } const cases[] = {{TESSEL_VERSION, false},
                       {TESSEL_VERSION - 1 < 0 ? 0 : TESSEL_VERSION, false},
                       {TESSEL_VERSION + 10000, true},
                       {TESSEL_VERSION + 1, true}};
    for (const auto &c : cases) {
        // Without this, a warning from one row would still be there for the next and make a silent
        // version look noisy.
        g_msg.clear();
        xmlCheckVersion(c.version);
        EXPECT_EQ(!g_msg.empty(), c.warns) << c.version << ": " << g_msg;
    }
    // The handler is process-wide; passing null takes capture out again so that later tests do not
    // write to g_msg.
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

TEST(Version, StringMatchesTheMacro) {
    // Fatal on failure, because the next line dereferences the result.
    ASSERT_NE(__xmlParserVersion(), nullptr);
    EXPECT_STREQ(*__xmlParserVersion(), TESSEL_VERSION_STRING);
    EXPECT_EQ(std::to_string(TESSEL_VERSION), TESSEL_VERSION_STRING);
}

TEST(Version, FeatureTable) {
    const xmlFeature yes[] = {XML_WITH_TREE,     XML_WITH_PUSH, XML_WITH_SAX1,     XML_WITH_ICONV,
                              XML_WITH_ISO8859X, XML_WITH_ZLIB, XML_WITH_DEBUG_MEM};
    for (xmlFeature f : yes) EXPECT_EQ(xmlHasFeature(f), 1) << f;
    // Besides the features that are off, the list holds a value that is no enumerator of its own.
    // An unknown feature must be answered with 0, like a missing one.
    const xmlFeature no[] = {XML_WITH_THREAD,
                             XML_WITH_FTP,
                             XML_WITH_HTTP,
                             XML_WITH_ICU,
                             XML_WITH_LZMA,
                             XML_WITH_NONE,
                             static_cast<xmlFeature>(12345)};
    for (xmlFeature f : no) EXPECT_EQ(xmlHasFeature(f), 0) << f;
}

}  // namespace
