// Tests of diagnostics: the default text form with its excerpt, delivery channels and the last
// error.
#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/xmlmemory.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "fault.h"
// Internal interface of the core module, used by the other modules.
#include "../../../common/tessel/src/core/error_internal.h"

namespace {

using tessel::core::ErrorDetails;
using tessel::core::ErrorSink;
using tessel::core::SourceText;

// A null pointer stays null through the cast, which the table cases without an element name rely
// on.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// Text is appended, so a report delivered in several calls is compared as one string. Clear it
// between reports that are checked separately.
std::string g_generic;
void captureGeneric(void *ctx, const char *msg, ...) {
    // Output beyond 4095 characters of a single call is cut, so texts compared through g_generic
    // have to stay shorter.
    char buf[4096];
    va_list ap;
    va_start(ap, msg);
    std::vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    g_generic += buf;
}

// Routes the generic channel into g_generic for the scope of a test.
class GenericCapture {
  public:
    GenericCapture() {
        // The old function and context are read before the new one is installed, as they could not
        // be recovered afterwards.
        oldFn_ = *__xmlGenericError();
        oldCtx_ = *__xmlGenericErrorContext();
        g_generic.clear();
        xmlSetGenericErrorFunc(nullptr, captureGeneric);
    }
    // Restoring in the destructor also covers a test that leaves early through an ASSERT. The
    // setter takes the context first and the function second.
    ~GenericCapture() { xmlSetGenericErrorFunc(oldCtx_, oldFn_); }

  private:
    xmlGenericErrorFunc oldFn_;
    void *oldCtx_;
};

struct TextCase {
    const char *name;
    int domain;
    xmlErrorLevel level;
    const char *file;
    int line;
    const char *element;
    const char *source;  // null: no excerpt
    // A byte index from the start of source, not a column within the line.
    int offset;          // position of the problem in source
    const char *message;
    const char *expected;
};

const TextCase kTextCases[] = {
    {"tag_mismatch", XML_FROM_PARSER, XML_ERR_FATAL, "doc.xml", 3, nullptr,
     "<sect1>\n<para>x\n</sect1>\n", 23, "Opening and ending tag mismatch: para line 2 and sect1",
     "doc.xml:3: parser error : Opening and ending tag mismatch: para line 2 and sect1\n"
     "</sect1>\n"
     "       ^\n"},
    {"middle_of_line", XML_FROM_PARSER, XML_ERR_ERROR, "a.xml", 2, nullptr,
     "<a>\n  <b>text</c>\n</a>", 15, "msg",
     "a.xml:2: parser error : msg\n"
     "  <b>text</c>\n"
     "           ^\n"},
    {"on_end_of_line_shows_line_it_ends", XML_FROM_PARSER, XML_ERR_ERROR, "e.xml", 1, nullptr,
     "abc\r\ndef", 4, "eol",
     "e.xml:1: parser error : eol\n"
     "abc\n"
     "  ^\n"},
    {"tabs_kept_in_caret_line", XML_FROM_NAMESPACE, XML_ERR_ERROR, "t.xml", 1, nullptr, "\tx<y", 2,
     "tab",
     "t.xml:1: namespace error : tab\n"
     "\tx<y\n"
     "\t ^\n"},
    {"start_of_input", XML_FROM_PARSER, XML_ERR_FATAL, "s.xml", 1, nullptr, "first\nsecond", 0,
     "start",
     "s.xml:1: parser error : start\n"
     "first\n"
     "^\n"},
    {"entity_without_file", XML_FROM_PARSER, XML_ERR_ERROR, nullptr, 5, nullptr, nullptr, 0,
     "in entity", "Entity: line 5: parser error : in entity\n"},
    {"no_location", XML_FROM_IO, XML_ERR_WARNING, nullptr, 0, nullptr, nullptr, 0, "failed to load",
     "I/O warning : failed to load\n"},
    {"validity_with_element", XML_FROM_VALID, XML_ERR_ERROR, "v.xml", 7, "para", nullptr, 0,
     "No declaration for element para",
     "v.xml:7: element para: validity error : No declaration for element para\n"},
    {"schemas_warning", XML_FROM_SCHEMASV, XML_ERR_WARNING, "x.xml", 2, nullptr, nullptr, 0, "w",
     "x.xml:2: Schemas validity warning : w\n"},
};

class ErrorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorText, DefaultFormIsExact) {
    const TextCase &c = GetParam();
    GenericCapture cap;
    ErrorDetails d;
    d.elementName = X(c.element);
    // Without a source the pointers in d.src are left alone, and the expected text then has no
    // excerpt lines.
    if (c.source != nullptr) {
        d.src.base = X(c.source);
        d.src.cur = X(c.source) + c.offset;
    }
    // The message is passed through "%s" so that a percent sign in a table text would not be read
    // as a format. The table messages have no newline, so the one in the output has to come from
    // the reporting code.
    tessel::core::reportErrorDetails(ErrorSink{}, c.domain, 42, c.level, c.file, c.line, 0, nullptr,
                                     d, "%s", c.message);
    EXPECT_EQ(g_generic, c.expected);
    // The last error outlives the test, so it is cleared before the next case runs.
    xmlResetLastError();
}

// The name field becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Core, ErrorText, ::testing::ValuesIn(kTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Error, LongLinesAreCutAroundThePosition) {
    std::string src(100, 'a');
    src += "X and the rest of a long line that goes on";
    tessel::core::Excerpt ex;
    // The position is byte 100, the "X". The excerpt starts at 100 - 80 = 20 and its 79 bytes end
    // at byte 98, so the "X" itself is not shown. The caret still stands at column 80, after 80
    // spaces.
    tessel::core::makeExcerpt(X(src.c_str()), X(src.c_str()) + 100, nullptr, false, ex);
    // Starts 80 bytes before the position and shows at most 79 bytes.
    EXPECT_EQ(std::string(ex.line), std::string(79, 'a'));
    EXPECT_EQ(std::string(ex.caret), std::string(80, ' ') + "^");
}

TEST(Error, ExcerptRespectsTheEndOfAnUnterminatedBuffer) {
    const char raw[] = {'a', 'b', 'c', 'd'};  // no terminator
    tessel::core::Excerpt ex;
    // Nothing in raw stops a scan, so the excerpt has to end at the given end pointer, raw + 4.
    // The copy in ex.line must be terminated, since it is compared as a C string.
    tessel::core::makeExcerpt(X(raw), X(raw) + 2, X(raw) + 4, true, ex);
    EXPECT_STREQ(ex.line, "abcd");
    EXPECT_STREQ(ex.caret, "  ^");
}

TEST(Error, FormatErrorUsesTheLineAndColumnGiven) {
    GenericCapture cap;
    xmlError err{};
    err.domain = XML_FROM_PARSER;
    err.level = XML_ERR_ERROR;
    err.code = 5;
    // The record's fields are non-const pointers, but these are literals, so this record must
    // never go to xmlResetError, which frees strings.
    err.file = const_cast<char *>("f.xml");
    err.line = 9;
    err.message = const_cast<char *>("bad");
    // The column counts from 1: column 6 is the "y", and the caret follows 5 spaces.
    xmlFormatError(&err, X("  <x y>"), 6);
    EXPECT_EQ(g_generic, "f.xml:9: parser error : bad\n  <x y>\n     ^\n");
    g_generic.clear();
    xmlFormatError(&err, nullptr, 0);
    EXPECT_EQ(g_generic, "f.xml:9: parser error : bad\n");
    // There is no result to check here; returning at all is what the test asks for.
    xmlFormatError(nullptr, nullptr, 0);
}

std::vector<std::string> g_calls;
// The context is read as a C string and put in front of the text, so the log tells which receiver
// was called. It must not be null.
void sinkWarning(void *ctx, const char *msg, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, msg);
    std::vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    g_calls.push_back(std::string(static_cast<const char *>(ctx)) + " warning:" + buf);
}
void sinkError(void *ctx, const char *msg, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, msg);
    std::vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    g_calls.push_back(std::string(static_cast<const char *>(ctx)) + " error:" + buf);
}
void sinkStructured(void *data, xmlErrorPtr err) {
    g_calls.push_back(std::string(static_cast<const char *>(data)) + " record:" + err->message +
                      "@" + std::to_string(err->line) + ":" + std::to_string(err->int2));
}

// The three flags tell which receivers are installed, and expectedCall is the single log entry
// that should result.
struct RouteCase {
    const char *name;
    bool localStructured;
    bool pair;
    bool globalStructured;
    xmlErrorLevel level;
    const char *expectedCall;  // "" when the generic channel must get it
};

class ErrorRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ErrorRoute, FirstReceiverWins) {
    const RouteCase &c = GetParam();
    GenericCapture cap;
    // The log is global and would otherwise still hold entries from the previous case.
    g_calls.clear();
    // Contexts are passed as void pointers to non-const data, hence arrays and not string
    // literals. Being static, they outlive the calls that use them.
    static char local[] = "local", global[] = "global", pairCtx[] = "pair";
    ErrorSink sink;
    if (c.localStructured) {
        sink.structured = sinkStructured;
        sink.structuredData = local;
    }
    if (c.pair) {
        sink.warning = sinkWarning;
        sink.error = sinkError;
        sink.data = pairCtx;
    }
    // Installed for the whole process, unlike the sink, which goes along with a single report.
    if (c.globalStructured) xmlSetStructuredErrorFunc(global, sinkStructured);
    // The format ends in a newline on purpose: the warning and error callbacks receive it, while
    // the stored record must not.
    tessel::core::reportError(sink, XML_FROM_PARSER, 7, c.level, "r.xml", 4, 2, nullptr,
                              "went %s\n", "wrong");
    // Removed before the assertions, since a failed ASSERT would return and leave this receiver
    // installed for later tests.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (*c.expectedCall == '\0') {
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(g_generic,
                  std::string("r.xml:4: parser ") + xmlErrorLevelName(c.level) + " : went wrong\n");
    } else {
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0], c.expectedCall);
        // Once another receiver has taken the report, the generic channel must stay silent, or the
        // user would see it twice.
        EXPECT_EQ(g_generic, "");
    }
    // Whatever the route, the record is the process's last error.
    xmlErrorPtr last = xmlGetLastError();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->code, 7);
    EXPECT_EQ(last->domain, XML_FROM_PARSER);
    EXPECT_EQ(last->level, c.level);
    EXPECT_STREQ(last->message, "went wrong") << "records hold the text without a newline";
    EXPECT_STREQ(last->file, "r.xml");
    EXPECT_EQ(last->line, 4);
    EXPECT_EQ(last->int2, 2);
    xmlResetLastError();
    EXPECT_EQ(xmlGetLastError(), nullptr);
}

// The rows give the order of preference: the sink's structured receiver, its warning and error
// pair, the global structured receiver, then the generic channel. In pair_error the global
// receiver is set too but must not be called. The pair has no callback of its own for fatal
// errors, so they go to the error one.
INSTANTIATE_TEST_SUITE_P(
    Core, ErrorRoute,
    ::testing::Values(
        RouteCase{"local_structured", true, true, true, XML_ERR_ERROR,
                  "local record:went wrong@4:2"},
        RouteCase{"pair_error", false, true, true, XML_ERR_ERROR, "pair error:went wrong\n"},
        RouteCase{"pair_fatal", false, true, false, XML_ERR_FATAL, "pair error:went wrong\n"},
        RouteCase{"pair_warning", false, true, false, XML_ERR_WARNING, "pair warning:went wrong\n"},
        RouteCase{"global_structured", false, false, true, XML_ERR_ERROR,
                  "global record:went wrong@4:2"},
        RouteCase{"generic_error", false, false, false, XML_ERR_ERROR, ""},
        RouteCase{"generic_warning", false, false, false, XML_ERR_WARNING, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Error, LongMessagesAreKeptWhole) {
    GenericCapture cap;
    std::string big(3000, 'm');
    tessel::core::reportError(ErrorSink{}, XML_FROM_TREE, 1, XML_ERR_ERROR, nullptr, 0, 0, nullptr,
                              "%s", big.c_str());
    ASSERT_NE(xmlGetLastError(), nullptr);
    // The stored record is compared, not the captured output, so a cut in the capture buffer could
    // not hide a shortened message.
    EXPECT_EQ(std::string(xmlGetLastError()->message), big);
    xmlResetLastError();
}

TEST(Error, GenericChannelDefaultsAndRestore) {
    // Read before anything is replaced, since the test later expects exactly this pointer back.
    xmlGenericErrorFunc def = *__xmlGenericError();
    ASSERT_NE(def, nullptr);
    // Only the address matters; the value is never read.
    static int ctx;
    xmlSetGenericErrorFunc(&ctx, captureGeneric);
    EXPECT_EQ(*__xmlGenericError(), captureGeneric);
    EXPECT_EQ(*__xmlGenericErrorContext(), &ctx);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    EXPECT_EQ(*__xmlGenericError(), def) << "null restores the default";
    EXPECT_EQ(*__xmlGenericErrorContext(), nullptr);
    ::testing::internal::CaptureStderr();
    (*__xmlGenericError())(*__xmlGenericErrorContext(), "to %s\n", "stderr");
    // Calling the restored default with its null context must write the formatted text to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
    xmlSetStructuredErrorFunc(&ctx, sinkStructured);
    EXPECT_EQ(*__xmlStructuredError(), sinkStructured);
    EXPECT_EQ(*__xmlStructuredErrorContext(), &ctx);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

TEST(Error, CopyAndResetRecords) {
    tessel::test::ScopedDebugAllocator dbg;
    int blocks = xmlMemBlocks();
    xmlError from{};
    from.domain = XML_FROM_XPATH;
    from.code = 1201;
    from.level = XML_ERR_ERROR;
    from.message = const_cast<char *>("m");
    from.file = const_cast<char *>("f");
    from.str1 = const_cast<char *>("s1");
    from.line = 3;
    // The target starts zeroed because copying frees the strings it already holds, and stray
    // pointers there would be freed.
    xmlError to{};
    ASSERT_EQ(xmlCopyError(&from, &to), 0);
    EXPECT_STREQ(to.message, "m");
    // Comparing addresses shows that the copy has strings of its own. That lets the target be
    // reset while the source keeps pointing at literals.
    EXPECT_NE(to.message, from.message);
    EXPECT_STREQ(to.str1, "s1");
    EXPECT_EQ(to.str2, nullptr);
    EXPECT_EQ(to.code, 1201);
    ASSERT_EQ(xmlCopyError(&from, &to), 0) << "copying over a record frees its old strings";
    xmlResetError(&to);
    EXPECT_EQ(to.message, nullptr);
    EXPECT_EQ(to.code, 0);
    // The count matches only if the second copy released the strings of the first and the reset
    // released the rest.
    EXPECT_EQ(xmlMemBlocks(), blocks);
    EXPECT_EQ(xmlCopyError(nullptr, &to), -1);
    EXPECT_EQ(xmlCopyError(&from, nullptr), -1);
    xmlResetError(nullptr);
}

TEST(Error, LastErrorSurvivesAChangeOfMemoryFunctions) {
    // Stored with one allocator, cleared with another installed: the record
    // must go back to the allocator that made it (ASan and the debug
    // allocator both notice otherwise).
    {
        GenericCapture cap;
        // Destroyed at the closing brace, before cap, so the record is stored under the debug
        // allocator and cleared after that allocator has gone out of scope.
        tessel::test::ScopedDebugAllocator dbg;
        tessel::core::reportError(ErrorSink{}, XML_FROM_IO, 3, XML_ERR_ERROR, "file", 1, 0, nullptr,
                                  "kept");
    }
    ASSERT_NE(xmlGetLastError(), nullptr);
    ::testing::internal::CaptureStderr();
    xmlResetLastError();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Compared with 0 and not with an earlier count, so no block counted by the debug allocator
    // may remain at all.
    EXPECT_EQ(xmlMemBlocks(), 0);
}

TEST(Error, NamesOfDomainsAndLevels) {
    struct {
        int domain;
        const char *name;
    } const names[] = {{XML_FROM_PARSER, "parser"},
                       {XML_FROM_NAMESPACE, "namespace"},
                       {XML_FROM_VALID, "validity"},
                       {XML_FROM_SCHEMASV, "Schemas validity"},
                       {XML_FROM_RELAXNGV, "Relax-NG validity"},
                       {XML_FROM_XPATH, "XPath"},
                       {XML_FROM_IO, "I/O"},
                       {XML_FROM_I18N, "encoding"},
                       {XML_FROM_TREE, "tree"},
                       {XML_FROM_CATALOG, "catalog"},
                       {-1, ""},
                       {9999, ""}};
    // Numbers outside the known range give an empty string and not null, so the result can be
    // printed without a check.
    for (const auto &n : names) EXPECT_STREQ(xmlErrorDomainName(n.domain), n.name) << n.domain;
    // Runs through the whole range up to and including XML_FROM_URI, so a domain added in between
    // fails here until it has a name.
    for (int d = XML_FROM_PARSER; d <= XML_FROM_URI; ++d)
        EXPECT_STRNE(xmlErrorDomainName(d), "") << "domain " << d << " needs a name";
    EXPECT_STREQ(xmlErrorLevelName(XML_ERR_WARNING), "warning");
    EXPECT_STREQ(xmlErrorLevelName(XML_ERR_ERROR), "error");
    // Fatal shares its word with the ordinary error level, which is why the XML_ERR_FATAL rows of
    // the text table expect "parser error".
    EXPECT_STREQ(xmlErrorLevelName(XML_ERR_FATAL), "error");
}

TEST(Error, ReportingUnderAllocationFaults) {
    // Kept outside the sweep so that the reports of its runs go into g_generic and not to the
    // previous receiver.
    GenericCapture cap;
    // The scenario counts as a success only when the record kept both its message and its file
    // name. A record that exists without them is reported as a failed run, which the sweep expects
    // after a refused allocation. The record is checked for null before its fields are read.
    tessel::test::sweepAllocationFaults("report", [] {
        std::string big(2000, 'q');
        tessel::core::reportError(ErrorSink{}, XML_FROM_PARSER, 1, XML_ERR_ERROR, "f", 1, 0,
                                  nullptr, "%s", big.c_str());
        // Delivery always happens; the stored copy may lose its strings.
        return xmlGetLastError() != nullptr && xmlGetLastError()->message != nullptr &&
               xmlGetLastError()->file != nullptr;
    });
}

}  // namespace
