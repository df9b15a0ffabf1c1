// Tests of the fault driver itself: it must notice leaks and unexplained failures, and reach
// success.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include "../../../common/tessel/src/core/error_internal.h"
#include "fault.h"

namespace {

using tessel::test::FaultMode;
using tessel::test::sweepAllocationFaults;

const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// Three allocations, all freed whatever happens.
bool clean() {
    xmlChar *a = xmlStrdup(X("a"));
    xmlChar *b = xmlStrdup(X("b"));
    xmlChar *c = xmlStrdup(X("c"));
    bool ok = a != nullptr && b != nullptr && c != nullptr;
    xmlFree(a);
    xmlFree(b);
    xmlFree(c);
    return ok;
}

// Keeps the first block when the second allocation fails (remembered here
// so the test can give it back afterwards).
xmlChar *g_leaked = nullptr;
bool leaky() {
    xmlChar *a = xmlStrdup(X("a"));
    if (a == nullptr) return false;
    xmlChar *b = xmlStrdup(X("b"));
    if (b == nullptr) {
        g_leaked = a;
        return false;
    }
    xmlFree(a);
    xmlFree(b);
    return true;
}

TEST(FaultDriver, RunsUntilNoRefusal) {
    for (FaultMode mode : {FaultMode::Transient, FaultMode::Persistent}) {
        auto r = sweepAllocationFaults("clean", clean, mode);
        EXPECT_TRUE(r.completed);
        EXPECT_EQ(r.runs, 4) << "three refused runs, then one clean run";
        EXPECT_EQ(r.allocations, 3);
    }
}

TEST(FaultDriver, NoticesALeak) {
    EXPECT_NONFATAL_FAILURE(sweepAllocationFaults("leaky", leaky, FaultMode::Transient),
                            "leaked with allocation 2 refused");
    // Made by the debug allocator, which is no longer installed.
    xmlMemFree(g_leaked);
    g_leaked = nullptr;
}

TEST(FaultDriver, NoticesFailureWithoutRefusal) {
    EXPECT_NONFATAL_FAILURE(sweepAllocationFaults(
                                "always fails", [] { return false; }, FaultMode::Persistent),
                            "failed although no allocation was refused");
}

// Blames its input when its one allocation is refused, as a parser that
// takes a failed buffer for a decoding error would.
bool blamesInput() {
    xmlChar *a = xmlStrdup(X("a"));
    if (a == nullptr) {
        tessel::core::reportError(tessel::core::ErrorSink{}, XML_FROM_PARSER, XML_ERR_INVALID_CHAR,
                                  XML_ERR_ERROR, nullptr, 0, 0, nullptr, "%s", "bad input");
        return false;
    }
    xmlFree(a);
    return true;
}

bool reportsOutOfMemory() {
    xmlChar *a = xmlStrdup(X("a"));
    if (a == nullptr) {
        tessel::core::reportOutOfMemory(tessel::core::ErrorSink{}, XML_FROM_PARSER);
        return false;
    }
    xmlFree(a);
    return true;
}

void quiet(void *, xmlErrorPtr) {}

TEST(FaultDriver, NoticesAFailureReportedAsSomethingElse) {
    xmlSetStructuredErrorFunc(nullptr, quiet);
    EXPECT_NONFATAL_FAILURE(sweepAllocationFaults("blames input", blamesInput, FaultMode::Transient),
                            "reported as \"bad input\" instead of as out of memory");
    EXPECT_TRUE(sweepAllocationFaults("out of memory", reportsOutOfMemory, FaultMode::Transient)
                    .completed);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

TEST(FaultDriver, TransientRefusesOnlyOne) {
    tessel::test::FaultInjector inj;
    inj.arm(2, FaultMode::Transient);
    void *a = xmlMalloc(1), *b = xmlMalloc(1), *c = xmlMalloc(1);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    inj.arm(2, FaultMode::Persistent);
    void *d = xmlMalloc(1), *e = xmlMalloc(1), *f = xmlRealloc(d, 10);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(f, nullptr) << "persistent refusals cover realloc too";
    EXPECT_TRUE(inj.refused());
    inj.disarm();
    xmlFree(a);
    xmlFree(c);
    xmlFree(d);
}

}  // namespace
