// Tests of the memory functions and the counting debug allocator.
#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fault.h"
#include "fixtures.h"

// Huge requests must come back as null instead of aborting the sanitizer
// build; the failing-realloc test depends on it.
extern "C" const char *__asan_default_options() {
    // The sanitizer runtime finds this function by its name, hence the C linkage. In a build
    // without the sanitizer nothing calls it.
    return "allocator_may_return_null=1";
}

namespace {

// One step of an allocation script; each case is a sequence of steps and the
// expected used/blocks after every step.
struct Step {
    // Free ignores size, and the scripts put 0 there.
    enum Op { Malloc, Realloc, Strdup, Free } op;
    int slot;          // which block the step acts on
    std::size_t size;  // bytes for malloc/realloc, string length for strdup
    long usedDelta;    // expected change of xmlMemUsed
    int blocksDelta;   // expected change of xmlMemBlocks
};

// A script must free everything it allocates, since the test checks that both totals return to
// where they started.
struct ScriptCase {
    const char *name;
    std::vector<Step> steps;
    long maxUsedDelta;  // expected rise of xmlMemMaxUsed over the whole script
};

class MemScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(MemScript, TotalsAreExact) {
    const ScriptCase &c = GetParam();
    // All slots start as null, which is what turns a Realloc on an unused slot into the "realloc
    // of null" case.
    void *slots[4] = {};
    // Everything is measured against these starting totals, so blocks held from elsewhere do not
    // disturb the result.
    long used0 = xmlMemUsed();
    int blocks0 = xmlMemBlocks();
    // The high-water mark only moves when the script beats it, so measure
    // the script's own peak above the starting level.
    long peak = used0, cur = used0;
    for (const Step &s : c.steps) {
        long usedBefore = xmlMemUsed();
        int blocksBefore = xmlMemBlocks();
        switch (s.op) {
            case Step::Malloc:
                slots[s.slot] = xmlMemMalloc(s.size);
                ASSERT_NE(slots[s.slot], nullptr);
                // Writes every requested byte, so a block shorter than asked for is caught by the
                // sanitizer. With size 0 nothing is written.
                std::memset(slots[s.slot], 'x', s.size);
                break;
            case Step::Realloc:
                slots[s.slot] = xmlMemRealloc(slots[s.slot], s.size);
                ASSERT_NE(slots[s.slot], nullptr);
                std::memset(slots[s.slot], 'y', s.size);
                break;
            case Step::Strdup: {
                std::string str(s.size, 'z');
                // The length excludes the terminator, so a step of size 9 must raise the used
                // total by 10.
                slots[s.slot] = xmlMemoryStrdup(str.c_str());
                ASSERT_NE(slots[s.slot], nullptr);
                EXPECT_EQ(std::string(static_cast<char *>(slots[s.slot])), str);
                break;
            }
            case Step::Free:
                xmlMemFree(slots[s.slot]);
                slots[s.slot] = nullptr;
                break;
        }
        // Checked after each step, not only at the end, so errors that cancel out are still seen.
        // Growing a block from 10 to 5000 bytes must add 4990 and leave the block count alone.
        EXPECT_EQ(xmlMemUsed() - usedBefore, s.usedDelta) << c.name;
        EXPECT_EQ(xmlMemBlocks() - blocksBefore, s.blocksDelta) << c.name;
        cur = xmlMemUsed();
        if (cur > peak) peak = cur;
    }
    // In the interleaved script the total goes 30, 100, 70, 75, 5, 0, so its peak is 100 although
    // 105 bytes are requested overall.
    EXPECT_EQ(peak - used0, c.maxUsedDelta) << c.name;
    // Only a lower bound: an earlier test may already have pushed the mark higher than this script
    // does.
    EXPECT_GE(xmlMemMaxUsed(), peak);
    EXPECT_EQ(xmlMemUsed(), used0) << c.name << ": script must end balanced";
    EXPECT_EQ(xmlMemBlocks(), blocks0);
}

INSTANTIATE_TEST_SUITE_P(
    Core, MemScript,
    ::testing::Values(
        ScriptCase{
            "malloc free", {{Step::Malloc, 0, 100, 100, 1}, {Step::Free, 0, 0, -100, -1}}, 100},
        ScriptCase{"zero-size block", {{Step::Malloc, 0, 0, 0, 1}, {Step::Free, 0, 0, 0, -1}}, 0},
        ScriptCase{"realloc grow then shrink",
                   {{Step::Malloc, 0, 10, 10, 1},
                    {Step::Realloc, 0, 5000, 4990, 0},
                    {Step::Realloc, 0, 3, -4997, 0},
                    {Step::Free, 0, 0, -3, -1}},
                   5000},
        ScriptCase{"realloc of null allocates",
                   {{Step::Realloc, 0, 64, 64, 1}, {Step::Free, 0, 0, -64, -1}},
                   64},
        ScriptCase{"strdup counts the terminator",
                   {{Step::Strdup, 0, 9, 10, 1}, {Step::Free, 0, 0, -10, -1}},
                   10},
        ScriptCase{"interleaved blocks",
                   {{Step::Malloc, 0, 30, 30, 1},
                    {Step::Malloc, 1, 70, 70, 1},
                    {Step::Free, 0, 0, -30, -1},
                    {Step::Strdup, 2, 4, 5, 1},
                    {Step::Free, 1, 0, -70, -1},
                    {Step::Free, 2, 0, -5, -1}},
                   100}),
    tessel::test::NameOfCase{});

TEST(Memory, FreeOfNullAndStrdupOfNull) {
    int blocks = xmlMemBlocks();
    xmlMemFree(nullptr);
    EXPECT_EQ(xmlMemoryStrdup(nullptr), nullptr);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

// The block comes straight from the C library, so the debug allocator has no record of it. Both
// calls must name themselves on stderr, leave the contents and totals alone, and let the test free
// the block itself.
TEST(Memory, ForeignPointerIsReportedNotFreed) {
    char *foreign = static_cast<char *>(std::malloc(32));
    ASSERT_NE(foreign, nullptr);
    std::strcpy(foreign, "still mine");
    int blocks = xmlMemBlocks();
    long used = xmlMemUsed();
    ::testing::internal::CaptureStderr();
    xmlMemFree(foreign);
    EXPECT_EQ(xmlMemRealloc(foreign, 64), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("xmlMemFree"), std::string::npos) << err;
    EXPECT_NE(err.find("xmlMemRealloc"), std::string::npos) << err;
    EXPECT_STREQ(foreign, "still mine");
    EXPECT_EQ(xmlMemBlocks(), blocks);
    EXPECT_EQ(xmlMemUsed(), used);
    std::free(foreign);
}

TEST(Memory, DoubleFreeIsReported) {
    void *p = xmlMemMalloc(8);
    ASSERT_NE(p, nullptr);
    xmlMemFree(p);
    // Counted after the first free, so the second one must not lower it again.
    int blocks = xmlMemBlocks();
    ::testing::internal::CaptureStderr();
    xmlMemFree(p);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(Memory, FailedReallocKeepsTheBlock) {
    auto *p = static_cast<char *>(xmlMemMalloc(16));
    ASSERT_NE(p, nullptr);
    // Fifteen characters plus the terminator fill the block exactly, so the string comparison
    // below covers all 16 bytes.
    std::memcpy(p, "0123456789abcde", 16);
    long used = xmlMemUsed();
    // Far beyond any address space: the system realloc refuses it.
    EXPECT_EQ(xmlMemRealloc(p, SIZE_MAX / 4), nullptr);
    // At the very top of the range, adding even one byte to the size would wrap to a small number;
    // the request must be refused and the old block kept with its size and contents.
    EXPECT_EQ(xmlMemRealloc(p, SIZE_MAX), nullptr);
    EXPECT_EQ(xmlMemUsed(), used);
    EXPECT_EQ(xmlMemSize(p), 16u);
    EXPECT_STREQ(p, "0123456789abcde");
    xmlMemFree(p);
}

TEST(Memory, SizeOfBlocks) {
    void *p = xmlMemMalloc(123);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(xmlMemSize(p), 123u);
    int local = 0;
    // The address of a local variable was never handed out by the allocator, so it has no recorded
    // size; 0 stands for unknown.
    EXPECT_EQ(xmlMemSize(&local), 0u);
    EXPECT_EQ(xmlMemSize(nullptr), 0u);
    xmlMemFree(p);
    // Only the pointer's value is looked up; after the free the allocator must have forgotten it.
    EXPECT_EQ(xmlMemSize(p), 0u);
}

TEST(Memory, ManyBlocksStayDistinct) {
    // Enough blocks to grow the allocator's own bookkeeping several times.
    std::vector<void *> blocks;
    int before = xmlMemBlocks();
    long used = xmlMemUsed();
    for (int i = 0; i < 5000; ++i) {
        // Sizes run from 0 to 16, so zero-byte requests are mixed in, and each of them must still
        // count as a block of its own.
        void *p = xmlMemMalloc(static_cast<std::size_t>(i % 17));
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    EXPECT_EQ(xmlMemBlocks() - before, 5000);
    // Frees every other block first and the rest afterwards, so the bookkeeping has to find
    // entries with gaps around them instead of simply unwinding.
    for (std::size_t i = 0; i < blocks.size(); i += 2) xmlMemFree(blocks[i]);
    for (std::size_t i = 1; i < blocks.size(); i += 2) xmlMemFree(blocks[i]);
    EXPECT_EQ(xmlMemBlocks(), before);
    EXPECT_EQ(xmlMemUsed(), used);
}

// This and the three functions below only forward to the C library. What matters is that their
// addresses are distinct, so the test can tell which function landed in which place.
void *myMalloc(size_t n) {
    return std::malloc(n);
}
void *myRealloc(void *p, size_t n) {
    return std::realloc(p, n);
}
void myFree(void *p) {
    std::free(p);
}
char *myStrdup(const char *s) {
    return ::strdup(s);
}

TEST(Memory, SetupTakesFreeMallocReallocStrdupInThatOrder) {
    xmlFreeFunc f0;
    xmlMallocFunc m0;
    xmlReallocFunc r0;
    xmlStrdupFunc s0;
    // Keeps the functions in force at the start. The last line of the test puts them back;
    // otherwise later tests would run on the forwarding functions.
    ASSERT_EQ(xmlMemGet(&f0, &m0, &r0, &s0), 0);

    ASSERT_EQ(xmlMemSetup(myFree, myMalloc, myRealloc, myStrdup), 0);
    EXPECT_EQ(xmlFree, myFree);
    EXPECT_EQ(xmlMalloc, myMalloc);
    // Setup takes no separate function for this pointer; it follows the malloc argument.
    EXPECT_EQ(xmlMallocAtomic, myMalloc);
    EXPECT_EQ(xmlRealloc, myRealloc);
    EXPECT_EQ(xmlMemStrdup, myStrdup);
    xmlFreeFunc f;
    xmlMallocFunc m;
    xmlReallocFunc r;
    xmlStrdupFunc s;
    EXPECT_EQ(xmlMemGet(&f, &m, &r, &s), 0);
    EXPECT_EQ(f, myFree);
    EXPECT_EQ(m, myMalloc);
    EXPECT_EQ(r, myRealloc);
    EXPECT_EQ(s, myStrdup);
    // Each output pointer is optional, and asking for none of them is still a success.
    EXPECT_EQ(xmlMemGet(nullptr, nullptr, nullptr, nullptr), 0);

    struct NullCase {
        xmlFreeFunc f;
        xmlMallocFunc m;
        xmlReallocFunc r;
        xmlStrdupFunc s;
    };
    // Each row leaves out a different one of the four functions. A partial set would mix
    // allocators, so it must be refused before any pointer changes.
    const NullCase rejected[] = {{nullptr, myMalloc, myRealloc, myStrdup},
                                 {myFree, nullptr, myRealloc, myStrdup},
                                 {myFree, myMalloc, nullptr, myStrdup},
                                 {myFree, myMalloc, myRealloc, nullptr}};
    for (const NullCase &c : rejected) {
        EXPECT_EQ(xmlMemSetup(c.f, c.m, c.r, c.s), -1);
        EXPECT_EQ(xmlMalloc, myMalloc) << "a rejected setup must change nothing";
        EXPECT_EQ(xmlFree, myFree);
    }
    ASSERT_EQ(xmlMemSetup(f0, m0, r0, s0), 0);
}

TEST(Memory, InstalledDebugAllocatorSeesLibraryAllocations) {
    tessel::test::ScopedDebugAllocator dbg;
    int blocks = xmlMemBlocks();
    long used = xmlMemUsed();
    void *p = xmlMalloc(40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(xmlMemUsed() - used, 40);
    p = xmlRealloc(p, 80);
    ASSERT_NE(p, nullptr);
    // The total is 80, not 120: the resized block replaces the old one in the count.
    EXPECT_EQ(xmlMemUsed() - used, 80);
    char *s = xmlMemStrdup("abc");
    // The resized block and the duplicated string. Both must be released while dbg is still in
    // scope.
    EXPECT_EQ(xmlMemBlocks() - blocks, 2);
    xmlFree(s);
    xmlFree(p);
    EXPECT_EQ(xmlMemBlocks(), blocks);
    EXPECT_EQ(xmlMemUsed(), used);
}

TEST(Memory, DumpListsHeldBlocksOnlyWhenSomethingIsHeld) {
    xmlResetLastError();
    // The dump covers every block held in the process, so an empty report can be expected only
    // when nothing at all is held.
    ASSERT_EQ(xmlMemBlocks(), 0) << "earlier tests must free what they allocate";
    ::testing::internal::CaptureStderr();
    xmlMemoryDump();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    char *s = xmlMemoryStrdup("leaked-marker");
    ::testing::internal::CaptureStderr();
    xmlMemoryDump();
    std::string out = ::testing::internal::GetCapturedStderr();
    // Thirteen characters and the terminator make 14 bytes. The text itself is looked for as well,
    // so the dump must show a block's contents.
    EXPECT_NE(out.find("14 bytes in 1 blocks"), std::string::npos) << out;
    EXPECT_NE(out.find("leaked-marker"), std::string::npos) << out;
    xmlMemFree(s);

    ::testing::internal::CaptureStderr();
    xmlMemoryDump();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Memory, InitAndCleanup) {
    EXPECT_EQ(xmlInitMemory(), 0);
    xmlCleanupMemory();
    // Clean-up is not final: the allocator must still serve and track a new block afterwards.
    void *p = xmlMemMalloc(1);
    ASSERT_NE(p, nullptr);
    xmlCleanupMemory();  // must keep the bookkeeping of a live block
    EXPECT_EQ(xmlMemSize(p), 1u);
    xmlMemFree(p);
}

}  // namespace

// Internal interface of the core module, used by the other modules.
#include "../../../common/tessel/src/core/alloc.h"

namespace {

// Counts constructions against destructions, which shows whether newObject and Unique really run
// the constructor and destructor and do not just handle raw memory.
struct Tracked {
    static int live;
    int value;
    explicit Tracked(int v) : value(v) { ++live; }
    ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(Allocator, ContainersGoThroughTheInstalledFunctions) {
    tessel::test::ScopedDebugAllocator dbg;
    int blocks = xmlMemBlocks();
    long used = xmlMemUsed();
    {
        // The inner scope destroys all four owners before the totals are compared again.
        tessel::core::Vector<int> v(100);
        EXPECT_EQ(xmlMemBlocks() - blocks, 1);
        // A lower bound, since the container may ask for more than its elements need.
        EXPECT_GE(xmlMemUsed() - used, static_cast<long>(100 * sizeof(int)));
        // 200 characters do not fit in a string's built-in short buffer, so this has to allocate.
        tessel::core::String s(200, 'x');
        EXPECT_EQ(xmlMemBlocks() - blocks, 2);
        tessel::core::Unique<Tracked> obj(tessel::core::newObject<Tracked>(7));
        EXPECT_EQ(obj->value, 7);
        EXPECT_EQ(Tracked::live, 1);
        tessel::core::Owned<xmlChar> owned(xmlStrdup(reinterpret_cast<const xmlChar *>("o")));
        // One block each for the vector, the string, the object and the owned characters. The
        // wrappers themselves live on the stack and add none.
        EXPECT_EQ(xmlMemBlocks() - blocks, 4);
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(xmlMemBlocks(), blocks);
    EXPECT_EQ(xmlMemUsed(), used);
}

TEST(Allocator, RefusalThrowsBadAlloc) {
    tessel::test::FaultInjector inj;
    int blocks = xmlMemBlocks();
    // Refuses the first request and all later ones until disarm, so the three expressions below
    // each meet a refusal without arming again.
    inj.arm(1, tessel::test::FaultMode::Persistent);
    EXPECT_THROW(tessel::core::Vector<int>(10), std::bad_alloc);
    EXPECT_THROW(tessel::core::String(100, 'x'), std::bad_alloc);
    EXPECT_THROW((void)tessel::core::newObject<Tracked>(1), std::bad_alloc);
    // The constructor must not have run on memory that was never obtained.
    EXPECT_EQ(Tracked::live, 0);
    inj.disarm();
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

}  // namespace
