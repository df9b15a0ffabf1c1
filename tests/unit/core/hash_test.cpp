// Tests of the hash tables: keys of one to three parts, ordered scans, updates and copies.
#include <gtest/gtest.h>
#include <tessel/dict.h>
#include <tessel/hash.h>
#include <tessel/xmlmemory.h>

#include <string>
#include <vector>

#include "fault.h"

namespace {

// A null argument stays null through the cast, which the key tables rely on to pass absent parts.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}
// Spells null out, so expected lists can tell an absent key part from an empty one.
std::string S(const xmlChar *s) {
    return s == nullptr ? "<null>" : reinterpret_cast<const char *>(s);
}
// Stores a small number in the payload pointer itself. Such payloads must never be dereferenced or
// given to a deallocator that frees memory, so the tests pair them with null or recordFree.
void *P(long v) {
    return reinterpret_cast<void *>(v);
}

// A key of up to three parts and the payload stored under it.
struct KeyCase {
    // A null k2 or k3 means the key lacks that part; "" is a part that is present but empty.
    const char *k1;
    const char *k2;
    const char *k3;
    long payload;
};

// Keys that must all be distinct: null and "" differ, parts do not run into
// each other, and order matters.
const KeyCase kDistinctKeys[] = {
    {"a", nullptr, nullptr, 1}, {"a", "", nullptr, 2},       {"a", "", "", 3},
    {"a", "b", nullptr, 4},     {"ab", nullptr, nullptr, 5}, {"b", "a", nullptr, 6},
    {"a", "b", "c", 7},         {"a", "bc", nullptr, 8},     {"a", nullptr, "b", 9},
    {"", nullptr, nullptr, 10},
};

// Runs every test in it twice, once on a plain table and once on a table backed by a dictionary,
// since both must behave the same to the caller.
class HashBoth : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // For the plain variant dict_ stays null, and creating a table with a null dictionary must
        // still succeed.
        if (GetParam()) dict_ = xmlDictCreate();
        table_ = xmlHashCreateDict(0, dict_);
        ASSERT_NE(table_, nullptr);
    }
    // Runs even when the assertion in SetUp failed, so table_ may be null here. The table goes
    // before the dictionary that may own its key strings, and no deallocator is given because
    // payloads are plain numbers.
    void TearDown() override {
        xmlHashFree(table_, nullptr);
        xmlDictFree(dict_);
    }
    xmlDictPtr dict_ = nullptr;
    xmlHashTablePtr table_ = nullptr;
};

TEST_P(HashBoth, KeysOfOneToThreeParts) {
    for (const KeyCase &k : kDistinctKeys)
        ASSERT_EQ(xmlHashAddEntry3(table_, X(k.k1), X(k.k2), X(k.k3), P(k.payload)), 0)
            << k.payload;
    EXPECT_EQ(xmlHashSize(table_), static_cast<int>(std::size(kDistinctKeys)));
    // A second pass, made once every key is in, so a later key that overwrote or hid an earlier
    // one is noticed. The repeated add must be refused.
    for (const KeyCase &k : kDistinctKeys) {
        EXPECT_EQ(xmlHashLookup3(table_, X(k.k1), X(k.k2), X(k.k3)), P(k.payload)) << k.payload;
        EXPECT_EQ(xmlHashAddEntry3(table_, X(k.k1), X(k.k2), X(k.k3), P(99)), -1)
            << "duplicate " << k.payload;
    }
    // These come after the refused adds of 99, so they also show that a duplicate leaves the
    // stored payload alone: "a" still gives 1 and "a","b" still gives 4.
    EXPECT_EQ(xmlHashLookup(table_, X("a")), P(1));
    EXPECT_EQ(xmlHashLookup2(table_, X("a"), X("b")), P(4));
    EXPECT_EQ(xmlHashLookup(table_, X("zz")), nullptr);
    // Two matching parts are not enough; the third one has to match too.
    EXPECT_EQ(xmlHashLookup3(table_, X("a"), X("b"), X("d")), nullptr);
}

TEST_P(HashBoth, QualifiedLookupComparesQualifiedForms) {
    ASSERT_EQ(xmlHashAddEntry(table_, X("xs:element"), P(1)), 0);
    ASSERT_EQ(xmlHashAddEntry2(table_, X("a:x"), X("b:y"), P(2)), 0);
    ASSERT_EQ(xmlHashAddEntry(table_, X("plain"), P(3)), 0);
    // The prefix and name are matched against one stored string as if joined by a colon: "xs" and
    // "element" find "xs:element". A null prefix means the name is compared as it stands.
    EXPECT_EQ(xmlHashQLookup(table_, X("xs"), X("element")), P(1));
    EXPECT_EQ(xmlHashQLookup(table_, X("xsd"), X("element")), nullptr);
    EXPECT_EQ(xmlHashQLookup(table_, nullptr, X("plain")), P(3));
    EXPECT_EQ(xmlHashQLookup2(table_, X("a"), X("x"), X("b"), X("y")), P(2));
    // Where the caller splits the name does not matter: a null prefix with "b:y" matches the same
    // stored part as "b" with "y".
    EXPECT_EQ(xmlHashQLookup2(table_, X("a"), X("x"), nullptr, X("b:y")), P(2));
    EXPECT_EQ(xmlHashQLookup2(table_, X("a"), X("x"), X("c"), X("y")), nullptr);
}

// State handed to collect through the scan's data pointer. table is needed only when removeVisited
// is set.
struct Visit {
    std::vector<std::string> names;
    xmlHashTablePtr table = nullptr;
    bool removeVisited = false;
};

void collect(void *payload, void *data, const xmlChar *name) {
    auto *v = static_cast<Visit *>(data);
    // Recorded before the removal below, because name belongs to the entry and may not outlive it.
    v->names.push_back(S(name) + "=" + std::to_string(reinterpret_cast<long>(payload)));
    if (v->removeVisited) {
        EXPECT_EQ(xmlHashRemoveEntry(v->table, name, nullptr), 0);
    }
}

TEST_P(HashBoth, ScanFollowsInsertionOrderAndAllowsRemovingTheVisitedEntry) {
    std::vector<std::string> expect;
    for (int i = 0; i < 200; ++i) {
        // 37 and 200 share no factor, so this yields each of k0 to k199 once, in scattered order:
        // k0, k37, k74 and so on, with i = 6 giving k22. The payload i records the insertion
        // position.
        std::string n = "k" + std::to_string((i * 37) % 200);
        ASSERT_EQ(xmlHashAddEntry(table_, X(n.c_str()), P(i)), 0);
        expect.push_back(n + "=" + std::to_string(i));
    }
    // Remove a few in the middle: order of the rest must not change.
    for (int i = 0; i < 200; i += 10) {
        std::string n = "k" + std::to_string((i * 37) % 200);
        ASSERT_EQ(xmlHashRemoveEntry(table_, X(n.c_str()), nullptr), 0);
    }
    // The expected list after 20 of the 200 entries were dropped: the other 180, still in
    // insertion order.
    std::vector<std::string> remaining;
    for (int i = 0; i < 200; ++i)
        if (i % 10 != 0) remaining.push_back(expect[static_cast<std::size_t>(i)]);

    Visit v;
    xmlHashScan(table_, collect, &v);
    EXPECT_EQ(v.names, remaining);

    Visit r;
    // The second scan removes each entry from inside the callback. If that disturbed the
    // iteration, names would be skipped or repeated and differ from remaining.
    r.table = table_;
    r.removeVisited = true;
    xmlHashScan(table_, collect, &r);
    EXPECT_EQ(r.names, remaining);
    EXPECT_EQ(xmlHashSize(table_), 0);

    // The emptied table takes new entries again, in order.
    ASSERT_EQ(xmlHashAddEntry(table_, X("z"), P(1)), 0);
    ASSERT_EQ(xmlHashAddEntry(table_, X("y"), P(2)), 0);
    Visit after;
    xmlHashScan(table_, collect, &after);
    EXPECT_EQ(after.names, (std::vector<std::string>{"z=1", "y=2"}));
}

void collectFull(void *payload, void *data, const xmlChar *n1, const xmlChar *n2,
                 const xmlChar *n3) {
    static_cast<std::vector<std::string> *>(data)->push_back(S(n1) + "," + S(n2) + "," + S(n3));
}

TEST_P(HashBoth, ScanFullGivesEveryPart) {
    ASSERT_EQ(xmlHashAddEntry3(table_, X("a"), X("b"), X("c"), P(1)), 0);
    ASSERT_EQ(xmlHashAddEntry2(table_, X("d"), X("e"), P(2)), 0);
    ASSERT_EQ(xmlHashAddEntry(table_, X("f"), P(3)), 0);
    // Parts a key does not have must reach the callback as null, which S prints as "<null>", and
    // not as empty strings.
    std::vector<std::string> seen;
    xmlHashScanFull(table_, collectFull, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"a,b,c", "d,e,<null>", "f,<null>,<null>"}));
}

// Shared by several tests, so each one clears it before use.
std::vector<std::string> g_freed;
// Sees only the first key part, so the payload of key "a","b" is recorded as "a:3".
void recordFree(void *payload, const xmlChar *name) {
    g_freed.push_back(S(name) + ":" + std::to_string(reinterpret_cast<long>(payload)));
}

TEST_P(HashBoth, UpdateAndRemoveCallTheDeallocator) {
    g_freed.clear();
    // Updating an absent key acts as an add, so there is no old payload to release.
    ASSERT_EQ(xmlHashUpdateEntry(table_, X("a"), P(1), recordFree), 0);
    EXPECT_TRUE(g_freed.empty()) << "adding frees nothing";
    // Now the key exists: the deallocator receives the replaced payload 1, not the new payload 2.
    ASSERT_EQ(xmlHashUpdateEntry(table_, X("a"), P(2), recordFree), 0);
    EXPECT_EQ(g_freed, (std::vector<std::string>{"a:1"}));
    EXPECT_EQ(xmlHashLookup(table_, X("a")), P(2));
    ASSERT_EQ(xmlHashUpdateEntry2(table_, X("a"), X("b"), P(3), recordFree), 0);
    ASSERT_EQ(xmlHashUpdateEntry3(table_, X("a"), X("b"), X("c"), P(4), nullptr), 0);
    EXPECT_EQ(xmlHashSize(table_), 3);
    EXPECT_EQ(xmlHashRemoveEntry2(table_, X("a"), X("b"), recordFree), 0);
    // The entry is already gone, so the call fails and must not release anything; "a:3" appears
    // only once in the list below.
    EXPECT_EQ(xmlHashRemoveEntry2(table_, X("a"), X("b"), recordFree), -1);
    EXPECT_EQ(xmlHashRemoveEntry3(table_, X("a"), X("b"), X("c"), recordFree), 0);
    EXPECT_EQ(g_freed, (std::vector<std::string>{"a:1", "a:3", "a:4"}));
    // Only the one-part key "a" with payload 2 is left, and TearDown drops it without a
    // deallocator.
    EXPECT_EQ(xmlHashSize(table_), 1);
}

INSTANTIATE_TEST_SUITE_P(Core, HashBoth, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "dict" : "plain"; });

// Compares key pointers, not text: the strings the table passes to the callback must be the very
// ones the dictionary returns for the same names.
TEST(Hash, DictionaryKeysAreInterned) {
    xmlDictPtr d = xmlDictCreate();
    xmlHashTablePtr t = xmlHashCreateDict(4, d);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(xmlHashAddEntry2(t, X("name"), X("other"), P(1)), 0);
    std::vector<std::string> seen;
    xmlHashScanFull(
        t,
        [](void *, void *data, const xmlChar *n1, const xmlChar *n2, const xmlChar *) {
            auto *dd = static_cast<xmlDictPtr>(data);
            EXPECT_EQ(n1, xmlDictLookup(dd, X("name"), -1));
            EXPECT_EQ(n2, xmlDictLookup(dd, X("other"), -1));
        },
        d);
    xmlHashFree(t, nullptr);
    xmlDictFree(d);
}

TEST(Hash, FreeCallsDeallocatorInOrder) {
    g_freed.clear();
    xmlHashTablePtr t = xmlHashCreate(0);
    // The payload is the character code of the key, so "c" carries 99. The unsorted keys tell
    // insertion order apart from alphabetical order.
    for (const char *k : {"c", "a", "b"}) ASSERT_EQ(xmlHashAddEntry(t, X(k), P(k[0])), 0);
    xmlHashFree(t, recordFree);
    EXPECT_EQ(g_freed, (std::vector<std::string>{"c:99", "a:97", "b:98"}));
}

TEST(Hash, DefaultDeallocatorFreesPayloads) {
    // Must be in place before the first allocation, so that the table and its payloads are all
    // counted and released by the same allocator.
    tessel::test::ScopedDebugAllocator dbg;
    int blocks = xmlMemBlocks();
    xmlHashTablePtr t = xmlHashCreate(8);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 50; ++i) {
        std::string k = "key" + std::to_string(i);
        ASSERT_EQ(xmlHashAddEntry(t, X(k.c_str()), xmlStrdup(X("payload"))), 0);
    }
    // Payloads leave the table in three ways here: removal for key3, replacement for key4 and the
    // final free for the rest. One missed string would leave the block count above its start.
    ASSERT_EQ(xmlHashRemoveEntry(t, X("key3"), xmlHashDefaultDeallocator), 0);
    ASSERT_EQ(xmlHashUpdateEntry(t, X("key4"), xmlStrdup(X("new")), xmlHashDefaultDeallocator), 0);
    xmlHashFree(t, xmlHashDefaultDeallocator);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

// Copy callback giving the new table its own string, so both tables can free their payloads
// independently.
void *copyString(void *payload, const xmlChar *) {
    return xmlStrdup(static_cast<const xmlChar *>(payload));
}

TEST(Hash, CopyKeepsOrderAndCopiesPayloads) {
    tessel::test::ScopedDebugAllocator dbg;
    int blocks = xmlMemBlocks();
    xmlHashTablePtr t = xmlHashCreate(0);
    for (const char *k : {"one", "two", "three", "four"})
        ASSERT_EQ(xmlHashAddEntry2(t, X(k), X("x"), xmlStrdup(X(k))), 0);
    // Makes a gap in the middle before copying; the copy must hold three entries in the old order,
    // with no trace of "two".
    ASSERT_EQ(xmlHashRemoveEntry2(t, X("two"), X("x"), xmlHashDefaultDeallocator), 0);
    xmlHashTablePtr c = xmlHashCopy(t, copyString);
    ASSERT_NE(c, nullptr);
    // The original goes first, while the copy is still to be read. Payloads or key strings shared
    // between the two would then be dangling.
    xmlHashFree(t, xmlHashDefaultDeallocator);
    EXPECT_EQ(xmlHashSize(c), 3);
    std::vector<std::string> seen;
    xmlHashScanFull(c, collectFull, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"one,x,<null>", "three,x,<null>", "four,x,<null>"}));
    EXPECT_EQ(S(static_cast<xmlChar *>(xmlHashLookup2(c, X("four"), X("x")))), "four");
    xmlHashFree(c, xmlHashDefaultDeallocator);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(Hash, NullArguments) {
    xmlHashTablePtr t = xmlHashCreate(0);
    EXPECT_EQ(xmlHashAddEntry(nullptr, X("a"), P(1)), -1);
    EXPECT_EQ(xmlHashAddEntry(t, nullptr, P(1)), -1);
    EXPECT_EQ(xmlHashUpdateEntry(t, nullptr, P(1), nullptr), -1);
    EXPECT_EQ(xmlHashLookup(nullptr, X("a")), nullptr);
    EXPECT_EQ(xmlHashLookup(t, nullptr), nullptr);
    EXPECT_EQ(xmlHashQLookup(t, X("p"), nullptr), nullptr);
    EXPECT_EQ(xmlHashRemoveEntry(t, nullptr, nullptr), -1);
    EXPECT_EQ(xmlHashSize(nullptr), -1);
    EXPECT_EQ(xmlHashCopy(nullptr, copyString), nullptr);
    EXPECT_EQ(xmlHashCopy(t, nullptr), nullptr);
    // collect would dereference its null data pointer if it were called, so these calls also show
    // that no callback runs.
    xmlHashScan(nullptr, collect, nullptr);
    xmlHashScan(t, nullptr, nullptr);
    xmlHashFree(nullptr, nullptr);
    xmlHashFree(t, nullptr);
}

TEST(Hash, ManyEntries) {
    xmlHashTablePtr t = xmlHashCreate(0);
    for (long i = 0; i < 20000; ++i) {
        std::string k = std::to_string(i);
        // The payload is i + 1 because P(0) is a null pointer, and a lookup of key 0 could then
        // not be told from a miss.
        ASSERT_EQ(xmlHashAddEntry2(t, X(k.c_str()), X("v"), P(i + 1)), 0);
    }
    // Drops every even key, leaving 10000 of 20000. The loop after it expects 8 for key 7 and null
    // for key 6, so it catches both lost and lingering entries.
    for (long i = 0; i < 20000; i += 2) {
        std::string k = std::to_string(i);
        ASSERT_EQ(xmlHashRemoveEntry2(t, X(k.c_str()), X("v"), nullptr), 0);
    }
    for (long i = 0; i < 20000; ++i) {
        std::string k = std::to_string(i);
        ASSERT_EQ(xmlHashLookup2(t, X(k.c_str()), X("v")), i % 2 ? P(i + 1) : nullptr) << i;
    }
    EXPECT_EQ(xmlHashSize(t), 10000);
    xmlHashFree(t, nullptr);
}

// Scenarios that the fault sweep repeats with different allocations refused. Each must return
// false when a refusal stops it, true when nothing was refused, and release everything it took on
// both paths.
const tessel::test::FaultCase kHashFaults[] = {
    {"plain table",
     [] {
         xmlHashTablePtr t = xmlHashCreate(0);
         if (t == nullptr) return false;
         bool ok = true;
         for (int i = 0; i < 100 && ok; ++i) {
             std::string k = "k" + std::to_string(i);
             xmlChar *v = xmlStrdup(X("v"));
             ok = v != nullptr && xmlHashAddEntry3(t, X(k.c_str()), X("two"), X("three"), v) == 0;
             // A failed add leaves the string with the caller, so it is freed here. v is null when
             // the duplication itself failed.
             if (!ok) xmlFree(v);
         }
         // "k5" alone is a different key from "k5","two","three", so this adds an entry instead of
         // replacing one and exercises the allocation path of an update.
         ok = ok && xmlHashUpdateEntry(t, X("k5"), nullptr, nullptr) == 0;
         ok = ok && xmlHashQLookup(t, X("a"), X("b")) == nullptr;
         xmlHashFree(t, xmlHashDefaultDeallocator);
         return ok;
     }},
    {"dictionary table and copy",
     [] {
         xmlDictPtr d = xmlDictCreate();
         if (d == nullptr) return false;
         xmlHashTablePtr t = xmlHashCreateDict(0, d);
         // A failed table creation does not return early, because the dictionary still has to be
         // freed at the end.
         bool ok = t != nullptr;
         for (int i = 0; i < 40 && ok; ++i) {
             std::string k = "k" + std::to_string(i);
             ok = xmlHashAddEntry2(t, X(k.c_str()), X("x"), P(i + 1)) == 0;
         }
         // The copier hands back the same number and allocates nothing, so refusals hit only the
         // table's own copying, and both tables are freed without a deallocator.
         xmlHashTablePtr c =
             ok ? xmlHashCopy(t, [](void *p, const xmlChar *) { return p; }) : nullptr;
         ok = ok && c != nullptr && xmlHashSize(c) == 40;
         xmlHashFree(c, nullptr);
         xmlHashFree(t, nullptr);
         xmlDictFree(d);
         return ok;
     }},
};

TEST(Hash, AllocationFaultsFailCleanly) {
    for (const auto &c : kHashFaults) tessel::test::sweepAllocationFaults(c);
}

}  // namespace
