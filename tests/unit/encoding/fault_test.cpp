// Refused allocations while making handlers and aliases fail cleanly, without leaks.
#include "convert_driver.h"
#include "fixtures.h"

#include <tessel/encoding.h>
#include <tessel/xmlmemory.h>

#include <fault.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

namespace {

using tessel::test::decodeAll;
using tessel::test::FaultCase;
using tessel::test::FaultMode;
using tessel::test::sweepAllocationFaults;
using tessel::test::SweepResult;

bool convertWith(const char *name, const std::string &bytes, const std::string &expected) {
    xmlCharEncodingHandler *h = xmlFindCharEncodingHandler(name);
    if (h == nullptr) return false;
    const bool ok = decodeAll(h, bytes).bytes == expected;
    xmlCharEncCloseFunc(h);
    return ok;
}

// Each case with the fewest allocations its clean run must make, so a sweep
// that refused nothing cannot pass for one that tested something.
struct EncodingFault {
    FaultCase fault;
    long minAllocations;
};

void PrintTo(const EncodingFault &c, std::ostream *os) {
    *os << c.fault.name;
}

const EncodingFault kFaultCases[] = {
    {{"iconv handler", [] { return convertWith("Shift_JIS", "\x93\xfa", "\xE6\x97\xA5"); }}, 1},
    {{"byte-order handler", [] { return convertWith("UTF-16", std::string("<\0", 2), "<"); }}, 1},
    {{"unknown name", [] { return xmlFindCharEncodingHandler("no-such-encoding") == nullptr; }}, 1},
    {{"shared handler", [] { return convertWith("ISO-8859-1", "\xE9", "\xC3\xA9"); }}, 0},
    {{"detected ebcdic",
      [] {
          xmlCharEncodingHandler *h = xmlGetCharEncodingHandler(XML_CHAR_ENCODING_EBCDIC);
          if (h == nullptr) return false;
          const bool ok = decodeAll(h, "\x4C\x6F\xA7\x94").bytes == "<?xm";
          xmlCharEncCloseFunc(h);
          return ok;
      }},
     1},
    {{"alias table",
      [] {
          const bool added = xmlAddEncodingAlias("UTF-8", "Mirror8") == 0 &&
                             xmlAddEncodingAlias("Shift_JIS", "jis-alias") == 0 &&
                             xmlAddEncodingAlias("ISO-8859-1", "third") == 0;
          const bool ok = added && convertWith("jis-alias", "\x93\xfa", "\xE6\x97\xA5");
          xmlCleanupEncodingAliases();
          return ok;
      }},
     1},  // the table itself is in system memory; the iconv handler still allocates
};

// The alias table outlives a change of memory functions: made before a
// program installs the counting allocator and freed after, it must not be
// released through the other allocator.
TEST(AliasTable, SurvivesAChangeOfMemoryFunctions) {
    xmlFreeFunc f;
    xmlMallocFunc m;
    xmlReallocFunc r;
    xmlStrdupFunc d;
    ASSERT_EQ(xmlMemGet(&f, &m, &r, &d), 0);
    ASSERT_EQ(xmlAddEncodingAlias("UTF-8", "Mirror8"), 0);
    ASSERT_EQ(xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup), 0);
    const int blocks = xmlMemBlocks();
    EXPECT_STREQ(xmlGetEncodingAlias("mirror8"), "UTF-8");
    xmlCleanupEncodingAliases();
    EXPECT_EQ(xmlMemBlocks(), blocks);
    ASSERT_EQ(xmlMemSetup(f, m, r, d), 0);
}

class Faults : public ::testing::TestWithParam<EncodingFault> {};

TEST_P(Faults, CleanFailure) {
    const EncodingFault &c = GetParam();
    // Registers the clean-up hook outside the sweep, as any earlier use would.
    ASSERT_EQ(xmlAddEncodingAlias("UTF-8", "warm-up"), 0);
    xmlCleanupEncodingAliases();
    for (FaultMode mode : {FaultMode::Transient, FaultMode::Persistent}) {
        const SweepResult r = sweepAllocationFaults(c.fault.name, c.fault.op, mode);
        EXPECT_TRUE(r.completed);
        EXPECT_GE(r.allocations, c.minAllocations);
    }
}

INSTANTIATE_TEST_SUITE_P(Encoding, Faults, ::testing::ValuesIn(kFaultCases), [](const auto &info) {
    return tessel::test::testName(info.param.fault.name);
});

}  // namespace
