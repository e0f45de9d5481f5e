#include "value.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace halvorine::driver {
namespace {

TEST(Values, OwnedValuesLiveUntilTheirLastReleaseFromEitherHolder) {
    ValueRef first = makeString("shared");
    HvValueRef raw = first.get();
    ValueRef second = ValueRef::retain(raw);
    first = ValueRef();
    // Still readable through the second holder; ASan reports a use after
    // free here if the count is wrong.
    EXPECT_EQ(stringOf(second.get()), "shared");
    EXPECT_EQ(second.get()->text[second.get()->textLength], '\0');
    HvValueRef handed = second.handOut();
    EXPECT_FALSE(second);
    HvRelease(handed);
}

TEST(Values, ConstantsIgnoreReferenceCounting) {
    static constexpr HvValue constant = constantString("fixed");
    for (int i = 0; i < 3; ++i) {
        HvRelease(&constant);
    }
    EXPECT_EQ(stringOf(HvRetain(&constant)), "fixed");
}

TEST(Values, OnlyStringsHaveStringText) {
    EXPECT_EQ(stringOf(makeString("").get()), "");
    EXPECT_FALSE(stringOf(makeURL("file:///x").get()));
    EXPECT_FALSE(stringOf(makeInteger(1).get()));
    EXPECT_FALSE(stringOf(nullptr));
}

TEST(Values, NumbersReadAsInt32TruncateAndSaturate) {
    struct Case {
        ValueRef value;
        std::int32_t expected;
    };
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    Case cases[] = {
        {makeInteger(-5), -5},
        {makeInteger(std::int64_t{1} << 40), high},
        {makeInteger(-(std::int64_t{1} << 40)), low},
        {makeReal(-2.9), -2},
        {makeReal(0.9), 0},
        {makeReal(1e300), high},
        {makeReal(-std::numeric_limits<double>::infinity()), low},
        {makeReal(std::numeric_limits<double>::quiet_NaN()), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(int32Of(*c.value.get()), c.expected) << describe(c.value.get());
    }
}

} // namespace
} // namespace halvorine::driver
