// The allocation fault driver: counting memory functions with a countdown, and the sweep over N.
#include "fault.h"

#include <gtest/gtest.h>
#include <tessel/error.h>
#include <tessel/xmlmemory.h>

#include <set>
#include <utility>
#include <vector>

#include "core/error_internal.h"

namespace tessel::test {
namespace {

struct Countdown {
    bool installed = false;
    long target = 0;  // 0: never refuse
    FaultMode mode = FaultMode::Transient;
    long seen = 0;
    bool refused = false;
    xmlFreeFunc oldFree = nullptr;
    xmlMallocFunc oldMalloc = nullptr;
    xmlReallocFunc oldRealloc = nullptr;
    xmlStrdupFunc oldStrdup = nullptr;
};

Countdown g_cd;

// Messages raised while a sweep runs: a refused allocation must be reported
// as out of memory, never as something wrong with the input, so every other
// message of a run that met a refusal must also come from the clean run.
struct Message {
    int domain;
    int code;
    std::string text;
};
std::vector<Message> g_messages;

bool isOutOfMemory(const xmlError &err) {
    return err.code == XML_ERR_NO_MEMORY || err.domain == XML_FROM_MEMORY;
}

void observe(const xmlError &err) {
    if (err.level < XML_ERR_ERROR || isOutOfMemory(err)) return;
    g_messages.push_back({err.domain, err.code, err.message != nullptr ? err.message : ""});
}

// Counts one allocation; true when it must be refused.
bool refuseNext() {
    ++g_cd.seen;
    if (g_cd.target == 0) return false;
    bool refuse =
        g_cd.mode == FaultMode::Transient ? g_cd.seen == g_cd.target : g_cd.seen >= g_cd.target;
    if (refuse) g_cd.refused = true;
    return refuse;
}

void *faultMalloc(size_t size) {
    return refuseNext() ? nullptr : xmlMemMalloc(size);
}
void *faultRealloc(void *p, size_t size) {
    return refuseNext() ? nullptr : xmlMemRealloc(p, size);
}
char *faultStrdup(const char *s) {
    return refuseNext() ? nullptr : xmlMemoryStrdup(s);
}
void faultFree(void *p) {
    xmlMemFree(p);
}

}  // namespace

FaultInjector::FaultInjector() {
    xmlMemGet(&g_cd.oldFree, &g_cd.oldMalloc, &g_cd.oldRealloc, &g_cd.oldStrdup);
    g_cd.installed = true;
    g_cd.target = 0;
    g_cd.seen = 0;
    g_cd.refused = false;
    xmlMemSetup(faultFree, faultMalloc, faultRealloc, faultStrdup);
}

FaultInjector::~FaultInjector() {
    xmlMemSetup(g_cd.oldFree, g_cd.oldMalloc, g_cd.oldRealloc, g_cd.oldStrdup);
    g_cd.installed = false;
}

void FaultInjector::arm(long nth, FaultMode mode) {
    g_cd.target = nth;
    g_cd.mode = mode;
    g_cd.seen = 0;
    g_cd.refused = false;
}

void FaultInjector::disarm() {
    g_cd.target = 0;
}
long FaultInjector::allocations() const {
    return g_cd.seen;
}
bool FaultInjector::refused() const {
    return g_cd.refused;
}

SweepResult sweepAllocationFaults(const std::string &name, const std::function<bool()> &op,
                                  FaultMode mode, long maxRuns) {
    SweepResult result;
    FaultInjector inj;
    const char *modeName = mode == FaultMode::Transient ? "transient" : "persistent";
    // What each faulted run said besides running out of memory, judged once
    // the clean run shows what the operation says without a refusal.
    struct Said {
        long run;
        Message message;
    };
    std::vector<Said> said;
    core::setErrorObserver(observe);
    struct Unobserve {
        ~Unobserve() { core::setErrorObserver(nullptr); }
    } unobserve;
    for (long n = 1; n <= maxRuns; ++n) {
        g_messages.clear();
        // The last error keeps copies of its strings; it is not a leak of
        // the operation, so it is cleared on both sides of the count.
        xmlResetLastError();
        int blocksBefore = xmlMemBlocks();
        int bytesBefore = xmlMemUsed();
        inj.arm(n, mode);
        bool ok = op();
        bool refused = inj.refused();
        long seen = inj.allocations();
        inj.disarm();
        xmlResetLastError();
        int blocksAfter = xmlMemBlocks();
        int bytesAfter = xmlMemUsed();
        result.runs = n;
        EXPECT_EQ(blocksBefore, blocksAfter)
            << name << ": " << (blocksAfter - blocksBefore) << " blocks ("
            << (bytesAfter - bytesBefore) << " bytes) leaked with allocation " << n << " refused ("
            << modeName << ")";
        if (blocksBefore != blocksAfter) return result;
        if (!refused) {
            EXPECT_TRUE(ok) << name << ": failed although no allocation was refused (" << modeName
                            << ", run " << n << ")";
            result.allocations = seen;
            result.completed = true;
            std::set<std::pair<int, int>> clean;
            for (const Message &m : g_messages) clean.insert({m.domain, m.code});
            for (const Said &s : said) {
                if (clean.count({s.message.domain, s.message.code}) != 0) continue;
                ADD_FAILURE() << name << ": with allocation " << s.run << " refused (" << modeName
                              << ") the failure was reported as \"" << s.message.text
                              << "\" instead of as out of memory";
                break;
            }
            return result;
        }
        for (const Message &m : g_messages) said.push_back({n, m});
    }
    ADD_FAILURE() << name << ": still meeting refusals after " << maxRuns << " runs";
    return result;
}

void sweepAllocationFaults(const std::string &name, const std::function<bool()> &op) {
    SweepResult t = sweepAllocationFaults(name, op, FaultMode::Transient);
    SweepResult p = sweepAllocationFaults(name, op, FaultMode::Persistent);
    EXPECT_TRUE(t.completed && p.completed) << name;
}

ScopedDebugAllocator::ScopedDebugAllocator() {
    xmlMemGet(&free_, &malloc_, &realloc_, &strdup_);
    xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
}

ScopedDebugAllocator::~ScopedDebugAllocator() {
    xmlMemSetup(free_, malloc_, realloc_, strdup_);
}

}  // namespace tessel::test
