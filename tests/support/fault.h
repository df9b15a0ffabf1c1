// Allocation fault injection for tests: fail the Nth allocation and check the failure was clean.
//
// Use: write the operation as a lambda that builds what it needs, frees all
// of it again and returns whether it succeeded. Then
//
//   tessel::test::sweepAllocationFaults("dict lookup", [] {
//       xmlDictPtr d = xmlDictCreate();
//       if (d == nullptr) return false;
//       bool ok = xmlDictLookup(d, BAD_CAST "a", -1) != nullptr;
//       xmlDictFree(d);
//       return ok;
//   });
//
// runs it with the 1st, 2nd, ... allocation refused, in both modes (only
// that allocation, or that one and every later one), until a run meets no
// refusal. Every run must leave the same number of live blocks behind as it
// found (no leak), and the final run must succeed. Feed it from a table of
// cases: TEST_P over a FaultCase array, or a loop over one.
#ifndef TESSEL_TEST_FAULT_H
#define TESSEL_TEST_FAULT_H

#include <cstddef>
#include <functional>
#include <string>

namespace tessel::test {

enum class FaultMode {
    Transient,   // only the Nth allocation fails
    Persistent,  // the Nth and every later allocation fail
};

struct FaultCase {
    const char *name;
    std::function<bool()> op;
};

struct SweepResult {
    long runs = 0;         // runs made, the last one without a refusal
    long allocations = 0;  // allocations the clean run made
    bool completed = false;
};

// Installs the counting debug allocator with a countdown. While installed,
// every library allocation goes through it; the previous memory functions
// come back on destruction.
class FaultInjector {
  public:
    FaultInjector();
    ~FaultInjector();
    FaultInjector(const FaultInjector &) = delete;
    FaultInjector &operator=(const FaultInjector &) = delete;

    // Refuse the nth allocation from now (1-based); 0 refuses nothing.
    void arm(long nth, FaultMode mode);
    void disarm();
    // Allocations seen since arm, and whether a refusal happened.
    long allocations() const;
    bool refused() const;
};

// Runs op under one mode until it meets no refusal (at most maxRuns runs),
// reporting failures through GoogleTest. The name labels the messages.
SweepResult sweepAllocationFaults(const std::string &name, const std::function<bool()> &op,
                                  FaultMode mode, long maxRuns = 20000);
// Both modes.
void sweepAllocationFaults(const std::string &name, const std::function<bool()> &op);
inline void sweepAllocationFaults(const FaultCase &c) {
    sweepAllocationFaults(c.name, c.op);
}

// Installs the plain debug allocator for the scope, so a test can compare
// xmlMemBlocks()/xmlMemUsed() before and after.
class ScopedDebugAllocator {
  public:
    ScopedDebugAllocator();
    ~ScopedDebugAllocator();
    ScopedDebugAllocator(const ScopedDebugAllocator &) = delete;
    ScopedDebugAllocator &operator=(const ScopedDebugAllocator &) = delete;

  private:
    void (*free_)(void *);
    void *(*malloc_)(std::size_t);
    void *(*realloc_)(void *, std::size_t);
    char *(*strdup_)(const char *);
};

}  // namespace tessel::test

#endif
