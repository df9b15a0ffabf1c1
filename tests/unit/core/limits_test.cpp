// The public limit macros and the library's own limits are the same numbers.
#include <gtest/gtest.h>
#include <tessel/parser.h>

#include "../../../common/tessel/src/core/limits.h"

namespace {

namespace lim = tessel::limits;

static_assert(XML_MAX_TEXT_LENGTH == lim::kMaxTextLength);
static_assert(XML_MAX_HUGE_LENGTH == lim::kMaxTextLengthHuge);
static_assert(XML_MAX_NAME_LENGTH == lim::kMaxNameLength);
static_assert(XML_MAX_HUGE_NAME_LENGTH == lim::kMaxNameLengthHuge);
static_assert(XML_DEFAULT_MAX_DEPTH == lim::kMaxDepth);
static_assert(XML_HUGE_MAX_DEPTH == lim::kMaxDepthHuge);
static_assert(XML_MAX_ENTITY_DEPTH == lim::kMaxEntityDepth);
static_assert(XML_HUGE_MAX_ENTITY_DEPTH == lim::kMaxEntityDepthHuge);

TEST(Limits, HugeModeOnlyWidens) {
    EXPECT_LT(lim::kMaxDepth, lim::kMaxDepthHuge);
    EXPECT_LT(lim::kMaxEntityDepth, lim::kMaxEntityDepthHuge);
    EXPECT_LT(lim::kMaxNameLength, lim::kMaxNameLengthHuge);
    EXPECT_LT(lim::kMaxTextLength, lim::kMaxTextLengthHuge);
    // An attack inside one value is reported as amplification first.
    EXPECT_LT(lim::kAmplificationThreshold, lim::kMaxTextLength);
}

}  // namespace
