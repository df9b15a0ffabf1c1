// Tests of the name dictionary: interning, sub-dictionaries, ownership, references and limits.
#include <gtest/gtest.h>
#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include <memory>
#include <string>
#include <vector>

#include "fault.h"

namespace {

const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}
// A null result becomes visible text, so a failed lookup ends as a failed comparison and not as a
// std::string built from null.
std::string S(const xmlChar *s) {
    return s == nullptr ? "<null>" : reinterpret_cast<const char *>(s);
}

// Gives back the holder's reference when the test ends, also when an ASSERT returns early.
struct DictDeleter {
    void operator()(xmlDict *d) const { xmlDictFree(d); }
};
using DictHolder = std::unique_ptr<xmlDict, DictDeleter>;

TEST(Dict, InterningGivesOnePointerPerString) {
    DictHolder d(xmlDictCreate());
    ASSERT_NE(d, nullptr);
    std::string buf = "element";
    const xmlChar *a = xmlDictLookup(d.get(), X("element"), -1);
    // Here buf has the same bytes at another address, so equal pointers show that names are
    // matched by content.
    const xmlChar *b = xmlDictLookup(d.get(), X(buf.c_str()), -1);
    // The first 7 bytes of "elementary" spell "element", and the rest must not take part in the
    // match.
    const xmlChar *c = xmlDictLookup(d.get(), X("elementary"), 7);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c) << "a length-limited lookup names the same string";
    EXPECT_NE(a, X(buf.c_str())) << "the dictionary keeps its own copy";
    EXPECT_EQ(S(a), "element");
    EXPECT_NE(xmlDictLookup(d.get(), X("elem"), -1), a);
    // Four lookups have run, but only "element" and "elem" are distinct.
    EXPECT_EQ(xmlDictSize(d.get()), 2);
    // The empty string is a name like any other.
    const xmlChar *e = xmlDictLookup(d.get(), X(""), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(S(e), "");
    // With length 0 the text "abc" counts for nothing, so this must return the pointer of the
    // empty name.
    EXPECT_EQ(xmlDictLookup(d.get(), X("abc"), 0), e);
}

TEST(Dict, ExistsNeverAdds) {
    DictHolder d(xmlDictCreate());
    EXPECT_EQ(xmlDictExists(d.get(), X("x"), -1), nullptr);
    EXPECT_EQ(xmlDictSize(d.get()), 0);
    const xmlChar *x = xmlDictLookup(d.get(), X("x"), -1);
    // The length limit applies to Exists as well: one byte of "xyz" is "x", which the line before
    // added.
    EXPECT_EQ(xmlDictExists(d.get(), X("xyz"), 1), x);
}

TEST(Dict, QualifiedLookup) {
    DictHolder d(xmlDictCreate());
    const xmlChar *q = xmlDictQLookup(d.get(), X("xsl"), X("template"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(S(q), "xsl:template");
    // A qualified name is interned as its joined text, so a plain lookup of that text reaches the
    // same pointer.
    EXPECT_EQ(q, xmlDictLookup(d.get(), X("xsl:template"), -1));
    // A missing prefix means a plain name, while a missing local name, on the next line, is
    // refused.
    EXPECT_EQ(xmlDictQLookup(d.get(), nullptr, X("a")), xmlDictLookup(d.get(), X("a"), -1));
    EXPECT_EQ(xmlDictQLookup(d.get(), X("p"), nullptr), nullptr);
    // Longer than any stack buffer the lookup might use.
    std::string prefix(300, 'p'), local(300, 'n');
    // The joined name has 300 + 1 + 300 = 601 characters.
    const xmlChar *big = xmlDictQLookup(d.get(), X(prefix.c_str()), X(local.c_str()));
    EXPECT_EQ(S(big), prefix + ":" + local);
}

TEST(Dict, NullArguments) {
    DictHolder d(xmlDictCreate());
    EXPECT_EQ(xmlDictLookup(nullptr, X("a"), -1), nullptr);
    EXPECT_EQ(xmlDictLookup(d.get(), nullptr, -1), nullptr);
    EXPECT_EQ(xmlDictExists(nullptr, X("a"), -1), nullptr);
    EXPECT_EQ(xmlDictQLookup(nullptr, X("a"), X("b")), nullptr);
    // Ownership uses -1 for a bad argument because 0 already means that the string is not owned.
    EXPECT_EQ(xmlDictOwns(nullptr, X("a")), -1);
    EXPECT_EQ(xmlDictOwns(d.get(), nullptr), -1);
    EXPECT_EQ(xmlDictSize(nullptr), -1);
    EXPECT_EQ(xmlDictReference(nullptr), -1);
    EXPECT_EQ(xmlDictSetLimit(nullptr, 5), 0u);
    EXPECT_EQ(xmlDictGetUsage(nullptr), 0u);
    xmlDictFree(nullptr);
}

TEST(Dict, OwnsOnlyItsStrings) {
    DictHolder d(xmlDictCreate());
    DictHolder other(xmlDictCreate());
    const xmlChar *a = xmlDictLookup(d.get(), X("alpha"), -1);
    const xmlChar *b = xmlDictLookup(other.get(), X("alpha"), -1);
    EXPECT_EQ(xmlDictOwns(d.get(), a), 1);
    // Ownership goes by address and not by text. The pointer to "pha" counts although that name
    // was never added, while an equal "alpha" held by the other dictionary or by a literal does
    // not.
    EXPECT_EQ(xmlDictOwns(d.get(), a + 2), 1) << "inside an interned string";
    EXPECT_EQ(xmlDictOwns(d.get(), b), 0);
    EXPECT_EQ(xmlDictOwns(d.get(), X("alpha")), 0);
    // A string bigger than a page lives on a page of its own.
    std::string huge(100000, 'h');
    const xmlChar *h = xmlDictLookup(d.get(), X(huge.c_str()), -1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(xmlDictOwns(d.get(), h), 1);
    // Offset 99999 is the last of the 100000 characters, so the whole length of the big string has
    // to be recognised.
    EXPECT_EQ(xmlDictOwns(d.get(), h + 99999), 1);
    // A small name added after the big one must still land in memory that the dictionary
    // recognises as its own.
    const xmlChar *after = xmlDictLookup(d.get(), X("after"), -1);
    EXPECT_EQ(xmlDictOwns(d.get(), after), 1);
    EXPECT_EQ(xmlDictLookup(d.get(), X(huge.c_str()), -1), h);
}

TEST(Dict, SubDictionaryIsSearchedFirst) {
    xmlDictPtr parent = xmlDictCreate();
    ASSERT_NE(parent, nullptr);
    const xmlChar *shared = xmlDictLookup(parent, X("shared"), -1);
    xmlDictPtr child = xmlDictCreateSub(parent);
    ASSERT_NE(child, nullptr);
    // The child hands out the parent's own pointer instead of interning a second copy, so names
    // from both can be compared by address.
    EXPECT_EQ(xmlDictLookup(child, X("shared"), -1), shared);
    EXPECT_EQ(xmlDictExists(child, X("shared"), -1), shared);
    const xmlChar *own = xmlDictLookup(child, X("own"), -1);
    EXPECT_EQ(xmlDictExists(parent, X("own"), -1), nullptr) << "a child never adds to its parent";
    EXPECT_EQ(xmlDictOwns(child, shared), 1);
    EXPECT_EQ(xmlDictOwns(child, own), 1);
    EXPECT_EQ(xmlDictOwns(parent, own), 0);
    // The size of a child includes its parent: "shared" from the parent plus "own".
    EXPECT_EQ(xmlDictSize(child), 2);
    // The child holds a reference: the parent's strings outlive its owner's free.
    xmlDictFree(parent);
    EXPECT_EQ(S(xmlDictLookup(child, X("shared"), -1)), "shared");
    xmlDictFree(child);
}

TEST(Dict, ReferenceCounting) {
    tessel::test::ScopedDebugAllocator dbg;
    int blocks = xmlMemBlocks();
    xmlDictPtr d = xmlDictCreate();
    ASSERT_NE(d, nullptr);
    // From here there are two references, so two calls to xmlDictFree are needed, and the string
    // may be read only until the second.
    ASSERT_EQ(xmlDictReference(d), 0);
    const xmlChar *a = xmlDictLookup(d, X("kept"), -1);
    xmlDictFree(d);
    EXPECT_EQ(S(a), "kept") << "still referenced once";
    EXPECT_GT(xmlMemBlocks(), blocks);
    xmlDictFree(d);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(Dict, ManyStringsForceGrowthAndStayInterned) {
    tessel::test::ScopedDebugAllocator dbg;
    int blocks = xmlMemBlocks();
    xmlDictPtr d = xmlDictCreate();
    ASSERT_NE(d, nullptr);
    constexpr int kCount = 50000;
    std::vector<const xmlChar *> first;
    first.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        // The largest product, 49999 * 7919 = 395942081, still fits an int, and the fixed factor
        // keeps the 50000 names distinct.
        std::string n = "name" + std::to_string(i * 7919);
        const xmlChar *p = xmlDictLookup(d, X(n.c_str()), -1);
        ASSERT_NE(p, nullptr);
        first.push_back(p);
    }
    EXPECT_EQ(xmlDictSize(d), kCount);
    // The second pass runs after the table has taken in the full set. Growth must not have moved a
    // string, changed its text or lost track of who owns it, because callers keep these pointers.
    for (int i = 0; i < kCount; ++i) {
        std::string n = "name" + std::to_string(i * 7919);
        ASSERT_EQ(xmlDictLookup(d, X(n.c_str()), -1), first[i]) << n;
        ASSERT_EQ(S(first[i]), n);
        ASSERT_EQ(xmlDictOwns(d, first[i]), 1);
    }
    // Interning costs pages, not one block per string.
    EXPECT_LT(xmlMemBlocks() - blocks, 100);
    xmlDictFree(d);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(Dict, BytesThatDifferOnlyAfterLengthAreTheSameName) {
    DictHolder d(xmlDictCreate());
    // Keys sharing long prefixes and lengths exercise every hash branch.
    for (std::size_t len : {1u, 3u, 4u, 7u, 8u, 9u, 16u, 17u, 31u, 33u, 100u}) {
        std::string a(len, 'k'), b(len, 'k');
        // The two names have equal length and differ in the last byte alone, as "kkkk" and "kkkj"
        // do for length 4. They must get different pointers, so a lookup has to compare right up
        // to the final byte.
        b[len - 1] = 'j';
        const xmlChar *pa = xmlDictLookup(d.get(), X(a.c_str()), -1);
        const xmlChar *pb = xmlDictLookup(d.get(), X(b.c_str()), -1);
        ASSERT_NE(pa, pb) << len;
        EXPECT_EQ(S(pa), a);
        EXPECT_EQ(S(pb), b);
    }
}

TEST(Dict, LimitRefusesNewStringsButKeepsOldOnes) {
    DictHolder d(xmlDictCreate());
    // The setter returns the previous limit. A new dictionary reports 0, which stands for no
    // limit, as the end of this test shows.
    EXPECT_EQ(xmlDictSetLimit(d.get(), 10), 0u);
    const xmlChar *a = xmlDictLookup(d.get(), X("abcd"), -1);  // 5 bytes
    ASSERT_NE(a, nullptr);
    // Usage counts the terminator: 4 characters plus 1. A second such name makes 10, and "i" would
    // need 2 more, giving 12.
    EXPECT_EQ(xmlDictGetUsage(d.get()), 5u);
    EXPECT_NE(xmlDictLookup(d.get(), X("efgh"), -1), nullptr);  // 10 bytes: at the limit
    EXPECT_EQ(xmlDictLookup(d.get(), X("i"), -1), nullptr);     // would pass it
    EXPECT_EQ(xmlDictLookup(d.get(), X("abcd"), -1), a) << "existing names still found";
    // Setting 0 lifts the limit, so the name refused above is accepted on the next line.
    EXPECT_EQ(xmlDictSetLimit(d.get(), 0), 10u);
    EXPECT_NE(xmlDictLookup(d.get(), X("i"), -1), nullptr);
}

// A scenario returns true only if its steps succeeded and false once one was refused. On either
// path it frees what it created, so a failed run leaves nothing behind.
const tessel::test::FaultCase kDictFaults[] = {
    {"create and free",
     [] {
         xmlDictPtr d = xmlDictCreate();
         if (d == nullptr) return false;
         xmlDictFree(d);
         return true;
     }},
    {"lookups across growth",
     [] {
         xmlDictPtr d = xmlDictCreate();
         if (d == nullptr) return false;
         bool ok = true;
         for (int i = 0; i < 300 && ok; ++i) {
             std::string n = "n" + std::to_string(i);
             const xmlChar *p = xmlDictLookup(d, X(n.c_str()), -1);
             // The repeated lookup has to return the same pointer, so a name is checked right
             // after it went in, even when that insertion made the table grow.
             ok = p != nullptr && xmlDictLookup(d, X(n.c_str()), -1) == p;
         }
         std::string big(5000, 'b');
         ok = ok && xmlDictLookup(d, X(big.c_str()), -1) != nullptr;
         // Joins a 5000-character prefix with ":x", a 5002-character name, so the qualified path
         // also meets refused allocations with a long text.
         ok = ok && xmlDictQLookup(d, X(big.c_str()), X("x")) != nullptr;
         xmlDictFree(d);
         return ok;
     }},
    {"sub-dictionary",
     [] {
         xmlDictPtr parent = xmlDictCreate();
         if (parent == nullptr) return false;
         xmlDictPtr child = xmlDictCreateSub(parent);
         // The && chain stops at the first failure. By the last comparison "p" is in the parent,
         // so the child must return the parent's pointer.
         bool ok = child != nullptr && xmlDictLookup(parent, X("p"), -1) != nullptr &&
                   xmlDictLookup(child, X("c"), -1) != nullptr &&
                   xmlDictLookup(child, X("p"), -1) == xmlDictExists(parent, X("p"), -1);
         // The parent goes first, while the child may still refer to it. The child can be null
         // here, which xmlDictFree accepts.
         xmlDictFree(parent);
         xmlDictFree(child);
         return ok;
     }},
};

TEST(Dict, AllocationFaultsFailCleanly) {
    for (const auto &c : kDictFaults) tessel::test::sweepAllocationFaults(c);
}

TEST(Dict, FailedLookupLeavesTheDictionaryUsable) {
    // Refuse every allocation after the first names are in: lookups of new
    // names fail, old ones are still found, and the dictionary frees cleanly.
    tessel::test::FaultInjector inj;
    int blocks = xmlMemBlocks();
    xmlDictPtr d = xmlDictCreate();
    ASSERT_NE(d, nullptr);
    std::vector<const xmlChar *> names;
    for (int i = 0; i < 20; ++i) {
        std::string n = "early" + std::to_string(i);
        names.push_back(xmlDictLookup(d, X(n.c_str()), -1));
        ASSERT_NE(names.back(), nullptr);
    }
    inj.arm(1, tessel::test::FaultMode::Persistent);
    int refusedLookups = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string n = "late" + std::to_string(i);
        if (xmlDictLookup(d, X(n.c_str()), -1) == nullptr) ++refusedLookups;
    }
    // Some late names may still fit into memory obtained before the injector was armed, so the
    // test asks for at least one refusal and not for 2000.
    EXPECT_GT(refusedLookups, 0);
    for (int i = 0; i < 20; ++i) {
        std::string n = "early" + std::to_string(i);
        // The injector is still armed here, so finding an existing name must work without a new
        // allocation.
        EXPECT_EQ(xmlDictLookup(d, X(n.c_str()), -1), names[i]);
    }
    inj.disarm();
    xmlDictFree(d);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

}  // namespace
