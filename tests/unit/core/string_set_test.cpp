// The packed string set behind the validators' ID records: membership across
// table growth and page changes, strings longer than a page, kept strings read
// back by handle, and refused allocations leaving the set as it was.
#include <gtest/gtest.h>

#include <string>

#include "core/string_set.h"
#include "fault.h"

namespace {

using tessel::core::StringSet;

TEST(StringSet, MembershipSurvivesGrowth) {
    StringSet set;
    const int n = 100000;
    for (int i = 0; i < n; ++i) ASSERT_TRUE(set.insert("id" + std::to_string(i)));
    EXPECT_EQ(set.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; i += 997) EXPECT_FALSE(set.insert("id" + std::to_string(i)));
    EXPECT_TRUE(set.contains("id0"));
    EXPECT_TRUE(set.contains("id99999"));
    EXPECT_FALSE(set.contains("id100000"));
    EXPECT_FALSE(set.contains(""));
    EXPECT_TRUE(set.insert(""));
    EXPECT_TRUE(set.contains(""));
}

TEST(StringSet, LongStringsAndKeptStrings) {
    StringSet set;
    const std::string huge(3 << 20, 'x');  // longer than any page
    EXPECT_TRUE(set.insert(huge));
    EXPECT_TRUE(set.contains(huge));
    EXPECT_FALSE(set.contains(huge.substr(1)));
    const auto a = set.keep("first");
    const auto b = set.keep(huge + "y");
    EXPECT_EQ(set.at(a), "first");
    EXPECT_EQ(set.at(b), huge + "y");
    EXPECT_FALSE(set.contains("first"));  // kept, not indexed
}

TEST(StringSet, RefusedAllocationsLeaveTheSetAsItWas) {
    tessel::test::sweepAllocationFaults("string set", [] {
        StringSet set;
        try {
            for (int i = 0; i < 2000; ++i) set.insert("value-" + std::to_string(i));
        } catch (const std::bad_alloc &) {
            // What went in before the refusal is still there, and only that.
            for (size_t i = 0; i < set.size(); ++i)
                EXPECT_TRUE(set.contains("value-" + std::to_string(i))) << i;
            EXPECT_FALSE(set.contains("value-" + std::to_string(set.size())));
            return false;
        }
        return set.size() == 2000 && set.contains("value-1999");
    });
}

}  // namespace
