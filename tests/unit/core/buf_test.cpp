// Tests of xmlBuf: appending, growth, shrinking, detaching and the sticky error.
#include <gtest/gtest.h>
#include <tessel/buf.h>
#include <tessel/xmlmemory.h>

#include <string>

#include "fault.h"

namespace {

// Only the pointer type changes, nothing is copied, so a c_str() passed through here must stay
// alive for the whole call.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}
// Takes the length from xmlBufUse instead of looking for a terminator, so a wrong count shows as a
// wrong string.
std::string Content(const xmlBuf *b) {
    return std::string(reinterpret_cast<const char *>(xmlBufContent(b)), xmlBufUse(b));
}

// A buffer operation and the content expected after it.
struct BufStep {
    enum Op { Add, Cat, CCat, Shrink, Empty, Grow } op;
    const char *text;
    // For Add, -1 takes the text up to its terminator. Cat, CCat and Empty ignore the value.
    long n;  // length for Add, bytes for Shrink/Grow
    const char *expected;
};

TEST(Buf, ScriptedOperations) {
    tessel::test::ScopedDebugAllocator dbg;
    int blocks = xmlMemBlocks();
    // The rows share one buffer, so expected is the whole content after the row, and moving a row
    // changes what later rows must expect. In the second row, 6 bytes of " world!!" are " world",
    // giving "hello world".
    const BufStep steps[] = {
        {BufStep::Add, "hello", -1, "hello"},
        {BufStep::Add, " world!!", 6, "hello world"},
        {BufStep::Add, "ignored", 0, "hello world"},
        {BufStep::Cat, "; ", 0, "hello world; "},
        {BufStep::CCat, "bye", 0, "hello world; bye"},
        {BufStep::Shrink, nullptr, 6, "world; bye"},
        {BufStep::Add, "!", -1, "world; bye!"},
        {BufStep::Shrink, nullptr, 100, ""},
        {BufStep::Add, "again", -1, "again"},
        {BufStep::Grow, nullptr, 10000, "again"},
        {BufStep::Empty, nullptr, 0, ""},
        {BufStep::Add, "x", 1, "x"},
    };
    xmlBufPtr b = xmlBufCreate();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Content(b), "");
    for (const BufStep &s : steps) {
        switch (s.op) {
            case BufStep::Add:
                ASSERT_EQ(xmlBufAdd(b, X(s.text), static_cast<int>(s.n)), 0);
                break;
            case BufStep::Cat:
                ASSERT_EQ(xmlBufCat(b, X(s.text)), 0);
                break;
            case BufStep::CCat:
                ASSERT_EQ(xmlBufCCat(b, s.text), 0);
                break;
            case BufStep::Shrink: {
                std::size_t before = xmlBufUse(b);
                std::size_t want = static_cast<std::size_t>(s.n);
                // The result is the number of bytes really removed. Asking for 100 when "world;
                // bye!" is held gives 11, which is why the use count is read before the call.
                EXPECT_EQ(xmlBufShrink(b, want), want < before ? want : before);
                break;
            }
            case BufStep::Empty:
                xmlBufEmpty(b);
                break;
            case BufStep::Grow:
                ASSERT_EQ(xmlBufGrow(b, static_cast<std::size_t>(s.n)), 0);
                // The argument of Grow is room wanted beyond the current use, not a total size.
                EXPECT_GE(b->size - b->use, static_cast<std::size_t>(s.n));
                break;
        }
        EXPECT_EQ(Content(b), s.expected);
        // Content() stops at the use count and would not notice a missing terminator, so it is
        // checked here directly.
        EXPECT_EQ(b->content[b->use], 0) << "content stays terminated";
    }
    // Detaching hands the string to the caller but leaves the buffer object, so both need freeing
    // before the block count can match.
    xmlChar *out = xmlBufDetach(b);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "x");
    EXPECT_EQ(xmlBufUse(b), 0u);
    xmlFree(out);
    xmlBufFree(b);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(Buf, GrowthIsAmortised) {
    tessel::test::FaultInjector counter;  // never armed: counts allocations
    xmlBufPtr b = xmlBufCreate();
    ASSERT_NE(b, nullptr);
    std::string expect;
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(xmlBufAdd(b, X("abc"), 3), 0);
        expect += "abc";
    }
    EXPECT_EQ(Content(b), expect);
    // The loop adds 300000 bytes. Doubling from a single byte would pass that in 19 steps, while
    // one reallocation per add would need 100000.
    EXPECT_LT(counter.allocations(), 40) << "doubling keeps reallocations logarithmic";
    xmlBufFree(b);
}

TEST(Buf, ShrinkThenAddReusesTheFront) {
    xmlBufPtr b = xmlBufCreate();
    std::string expect;
    // A reader consuming as it goes: the buffer never needs to grow much.
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(xmlBufAdd(b, X("0123456789"), 10), 0);
        EXPECT_EQ(xmlBufShrink(b, 7), 7u);
        expect += "0123456789";
        expect.erase(0, 7);
    }
    EXPECT_EQ(Content(b), expect);
    // A net 3 bytes remain from each turn, so 30000 are held here and the bound is 120000.
    EXPECT_LT(b->size + b->skipped, expect.size() * 4);
    xmlChar *out = xmlBufDetach(b);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), expect);
    xmlFree(out);
    xmlBufFree(b);
}

TEST(Buf, ErrorIsSticky) {
    tessel::test::FaultInjector inj;
    int blocks = xmlMemBlocks();
    xmlBufPtr b = xmlBufCreate();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(xmlBufAdd(b, X("ok"), -1), 0);
    // Armed only now because creation and the first small add must succeed.
    inj.arm(1, tessel::test::FaultMode::Transient);
    std::string big(1000, 'b');
    EXPECT_EQ(xmlBufAdd(b, X(big.c_str()), -1), -1);
    EXPECT_NE(b->error, 0);
    // With allocations working again, the failures below can come only from the stored error.
    inj.disarm();
    EXPECT_EQ(xmlBufAdd(b, X("x"), 1), -1) << "a failed buffer refuses later adds";
    EXPECT_EQ(xmlBufGrow(b, 1), -1);
    EXPECT_EQ(xmlBufDetach(b), nullptr) << "no half result";
    xmlBufFree(b);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(Buf, NullArguments) {
    EXPECT_EQ(xmlBufAdd(nullptr, X("a"), 1), -1);
    EXPECT_EQ(xmlBufCat(nullptr, X("a")), -1);
    EXPECT_EQ(xmlBufGrow(nullptr, 1), -1);
    EXPECT_EQ(xmlBufShrink(nullptr, 1), 0u);
    EXPECT_EQ(xmlBufContent(nullptr), nullptr);
    EXPECT_EQ(xmlBufUse(nullptr), 0u);
    EXPECT_EQ(xmlBufDetach(nullptr), nullptr);
    xmlBufEmpty(nullptr);
    xmlBufFree(nullptr);
    xmlBufPtr b = xmlBufCreate();
    EXPECT_EQ(xmlBufAdd(b, nullptr, 3), -1);
    EXPECT_EQ(b->error, 0) << "a bad argument is not an allocation failure";
    // An unfilled buffer detaches as an empty string, which keeps null as the sign of failure.
    xmlChar *empty = xmlBufDetach(b);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    xmlFree(empty);
    xmlBufFree(b);
}

TEST(Buf, AllocationFaultsFailCleanly) {
    tessel::test::sweepAllocationFaults("buffer", [] {
        xmlBufPtr b = xmlBufCreate();
        if (b == nullptr) return false;
        bool ok = true;
        for (int i = 0; i < 50 && ok; ++i) ok = xmlBufAdd(b, X("some text "), -1) == 0;
        xmlChar *out = ok ? xmlBufDetach(b) : nullptr;
        ok = ok && out != nullptr;
        // After a failed add out is null, so this relies on xmlFree accepting null.
        xmlFree(out);
        xmlBufFree(b);
        return ok;
    });
}

}  // namespace
