#include "halvorine/core/base/unicode.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine {
namespace {

TEST(Unicode, CountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::size_t graphemes;
        std::size_t utf16;
    };
    const Case cases[] = {
        {.text = "", .graphemes = 0, .utf16 = 0},
        {.text = "iPhone", .graphemes = 6, .utf16 = 6},
        {.text = "\xED\x95\x9C\xEA\xB8\x80", .graphemes = 2, .utf16 = 2}, // 한글
        {.text = "e\xCC\x81", .graphemes = 1, .utf16 = 2},                // e + combining acute
        {.text = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
         .graphemes = 1,
         .utf16 = 8}, // family emoji
        {.text = "\r\n", .graphemes = 1, .utf16 = 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode::graphemeCount(c.text), c.graphemes);
        EXPECT_EQ(unicode::utf16Length(c.text), c.utf16);
    }
    EXPECT_EQ(unicode::graphemePrefix("ae\xCC\x81z", 2), "ae\xCC\x81");
    EXPECT_EQ(unicode::graphemePrefix("ab", 5), "ab");
}

TEST(Unicode, SplitsIntoCharactersAndScalars) {
    struct Case {
        const char* text;
        std::vector<std::string_view> graphemes;
        std::u32string scalars;
    };
    const Case cases[] = {
        {.text = "", .graphemes = {}, .scalars = U""},
        {.text = "h\xC3\xA9", .graphemes = {"h", "\xC3\xA9"}, .scalars = U"h\u00E9"},
        {.text = "e\xCC\x81!", .graphemes = {"e\xCC\x81", "!"}, .scalars = U"e\u0301!"},
        {.text = "\r\n\xF0\x9F\x91\x8D",
         .graphemes = {"\r\n", "\xF0\x9F\x91\x8D"},
         .scalars = U"\r\n\U0001F44D"},
        // Two regional indicators make one flag.
        {.text = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
         .graphemes = {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
         .scalars = U"\U0001F1EB\U0001F1F7"},
        // A broken sequence is one replacement character, never dropped.
        {.text = "a\xFF"
                 "b",
         .graphemes = {"a", "\xFF", "b"},
         .scalars = U"a\uFFFDb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode::graphemes(c.text), c.graphemes);
        EXPECT_EQ(unicode::scalars(c.text), c.scalars);
    }
}

TEST(Unicode, LineBreaks) {
    for (const char* text : {"a\nb", "a\rb", "\x0b", "\x0c", "a\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(unicode::containsLineBreak(text));
    }
    for (const char* text : {"", "a b", "a\tb", "\xE2\x80\x8B"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(unicode::containsLineBreak(text));
    }
}

TEST(Unicode, CaseAndWhitespace) {
    // Full mapping, final sigma included.
    EXPECT_EQ(unicode::lowercased("ABC\xC3\x84\xCE\xA3"), "abc\xC3\xA4\xCF\x82");
    EXPECT_EQ(unicode::removingWhitespace(" a\xE3\x80\x80"
                                          "b\u00A0c\n"),
              "abc");
    EXPECT_EQ(unicode::removingWhitespace("a-b", U'-'), "ab");
    EXPECT_TRUE(unicode::isWhitespace(U'\u2003'));
    EXPECT_FALSE(unicode::isWhitespace(U'x'));
    EXPECT_FALSE(unicode::isValidUtf8("\xC3"));
    EXPECT_TRUE(unicode::isValidUtf8("\xC3\xA4"));
}

} // namespace
} // namespace halvorine
