#include "halvorine/core/pairing/pairing.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using testing::hex;

TEST(Pairing, GeneratedCodesAreFreshValidLowerHex) {
    const std::string a = Pairing::generateCode();
    const std::string b = Pairing::generateCode();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(Pairing::valid(a));
    EXPECT_NE(a, b);
}

TEST(Pairing, NormalizeAndValid) {
    EXPECT_EQ(Pairing::normalize(" AB-CD ef\n"), "abcdef");
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {.text = "0123456789ABCDEF0123456789abcdef", .valid = true},
        {.text = "01234567-89ab-cdef-0123-456789abcdef", .valid = true},
        {.text = " 0123 4567 89ab cdef 0123 4567 89ab cdef\t", .valid = true},
        // 31 digits
        {.text = "0123456789abcdef0123456789abcde", .valid = false},
        // 33 digits
        {.text = "0123456789abcdef0123456789abcdef0", .valid = false},
        {.text = "0123456789abcdef0123456789abcdeg", .valid = false},
        {.text = "\xEF\xBC\x90"
                 "123456789abcdef0123456789abcdef",
         .valid = false}, // full-width zero
        {.text = "", .valid = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Pairing::valid(c.text), c.valid);
    }
}

TEST(Pairing, KeyIsTheDigestOfTheNormalisedText) {
    const char* expected = "3eb1bd439947eb762998e566ccc2e099c791118b2f40579cc4f7da2b5061b7f9";
    for (const char* secret :
         {"0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF",
          "01234567-89ab-cdef-0123-456789abcdef", " 0123456789abcdef 0123456789abcdef "}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(hex(Pairing::preSharedKey(secret)), expected);
    }
}

} // namespace
} // namespace halvorine
