// Allocation fault cases of the core module's structures, run through the shared fault driver.
#include <gtest/gtest.h>
#include <tessel/buf.h>
#include <tessel/dict.h>
#include <tessel/hash.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include <cctype>
#include <string>

#include "fault.h"
#include "fixtures.h"

namespace {

// Exercises dictionaries, hash tables and buffers under a driver that refuses allocations. Each
// case is a lambda that returns true only when all its steps worked and false when one of them
// failed. Once the first object exists, an ok flag carries a failure past the remaining steps to
// the frees at the end, so cleanup runs on both paths. The parameterised test hands each table
// entry to sweepAllocationFaults.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// Each case builds, uses and frees; the driver refuses its 1st, 2nd, ...
// allocation and checks that nothing leaks and that it ends in success.
const tessel::test::FaultCase kCoreCases[] = {
    {"dictionary growth",
     [] {
         xmlDictPtr d = xmlDictCreate();
         if (d == nullptr) return false;
         bool ok = true;
         // 500 distinct names are there to push the dictionary through growth; the loop stops at
         // the first refused lookup.
         for (int i = 0; i < 500 && ok; ++i) {
             std::string n = "name" + std::to_string(i);
             ok = xmlDictLookup(d, X(n.c_str()), -1) != nullptr;
         }
         xmlDictFree(d);
         return ok;
     }},
    {"sub-dictionary qualified names",
     [] {
         xmlDictPtr parent = xmlDictCreate();
         if (parent == nullptr) return false;
         xmlDictPtr child = xmlDictCreateSub(parent);
         // "shared" enters the parent after the child exists, and the child must hand back the
         // parent's own pointer: addresses are compared, not text.
         bool ok = child != nullptr && xmlDictQLookup(child, X("p"), X("n")) != nullptr &&
                   xmlDictLookup(parent, X("shared"), -1) != nullptr &&
                   xmlDictLookup(child, X("shared"), -1) == xmlDictExists(parent, X("shared"), -1);
         xmlDictFree(child);
         xmlDictFree(parent);
         return ok;
     }},
    {"hash table with dictionary, update, remove and copy",
     [] {
         xmlDictPtr d = xmlDictCreate();
         if (d == nullptr) return false;
         xmlHashTablePtr t = xmlHashCreateDict(2, d);
         bool ok = t != nullptr;
         for (int i = 0; i < 64 && ok; ++i) {
             std::string k = "k" + std::to_string(i);
             // &ok serves only as a non-null payload that nothing here reads through, which is why
             // both tables are freed without a deallocator.
             ok = xmlHashAddEntry3(t, X(k.c_str()), X("a"), X("b"), &ok) == 0;
         }
         ok = ok && xmlHashUpdateEntry(t, X("new"), &ok, nullptr) == 0;
         ok = ok && xmlHashRemoveEntry3(t, X("k3"), X("a"), X("b"), nullptr) == 0;
         xmlHashTablePtr c =
             ok ? xmlHashCopy(t, [](void *p, const xmlChar *) { return p; }) : nullptr;
         // 64 keys were added, "new" makes 65 and removing k3 leaves 64.
         ok = ok && c != nullptr && xmlHashSize(c) == 64;
         xmlHashFree(c, nullptr);
         xmlHashFree(t, nullptr);
         xmlDictFree(d);
         return ok;
     }},
    {"hash table owning its payloads",
     [] {
         xmlHashTablePtr t = xmlHashCreate(0);
         if (t == nullptr) return false;
         bool ok = true;
         for (int i = 0; i < 64 && ok; ++i) {
             std::string k = "key" + std::to_string(i);
             xmlChar *payload = xmlStrdup(X(k.c_str()));
             ok = payload != nullptr && xmlHashAddEntry(t, X(k.c_str()), payload) == 0;
             // The table owns the string only after a successful add. When the add fails it is
             // still ours and must be freed here; when xmlStrdup failed, payload is null.
             if (!ok) xmlFree(payload);
         }
         xmlHashFree(t, xmlHashDefaultDeallocator);
         return ok;
     }},
    {"buffer",
     [] {
         xmlBufPtr b = xmlBufCreate();
         if (b == nullptr) return false;
         bool ok = true;
         for (int i = 0; i < 100 && ok; ++i) ok = xmlBufCCat(b, "0123456789abcdef") == 0;
         xmlBufShrink(b, 100);
         xmlChar *out = ok ? xmlBufDetach(b) : nullptr;
         // 100 appends of 16 bytes make 1600, and shrinking by 100 leaves 1500.
         ok = ok && out != nullptr && xmlStrlen(out) == 1500;
         // The detached text no longer belongs to b, so both need freeing.
         xmlFree(out);
         xmlBufFree(b);
         return ok;
     }},
};

class CoreFaults : public ::testing::TestWithParam<tessel::test::FaultCase> {};

TEST_P(CoreFaults, FailCleanlyAtEveryAllocation) {
    tessel::test::sweepAllocationFaults(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Core, CoreFaults, ::testing::ValuesIn(kCoreCases),
                         tessel::test::NameOfCase{});

}  // namespace
