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
        {"0123456789ABCDEF0123456789abcdef", true},
        {"01234567-89ab-cdef-0123-456789abcdef", true},
        {" 0123 4567 89ab cdef 0123 4567 89ab cdef\t", true},
        {"0123456789abcdef0123456789abcde", false},   // 31
        {"0123456789abcdef0123456789abcdef0", false}, // 33
        {"0123456789abcdef0123456789abcdeg", false},
        {"\xEF\xBC\x90"
         "123456789abcdef0123456789abcdef",
         false}, // full-width zero
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pairing::valid(c.text), c.valid) << c.text;
    }
}

TEST(Pairing, KeyIsTheDigestOfTheNormalisedText) {
    const char* expected = "3eb1bd439947eb762998e566ccc2e099c791118b2f40579cc4f7da2b5061b7f9";
    for (const char* secret :
         {"0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF",
          "01234567-89ab-cdef-0123-456789abcdef", " 0123456789abcdef 0123456789abcdef "}) {
        EXPECT_EQ(hex(Pairing::preSharedKey(secret)), expected) << secret;
    }
}

} // namespace
} // namespace halvorine
