#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One set of Unicode rules for every length limit and text check, engine and
// interface alike. Texts are UTF-8; invalid sequences count as U+FFFD.
namespace halvorine::unicode {

bool isValidUtf8(std::string_view text);
// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters.
std::string graphemePrefix(std::string_view text, std::size_t count);
std::size_t utf16Length(std::string_view text);
// The user-perceived characters of `text`, in order, as views into it.
std::vector<std::string_view> graphemes(std::string_view text);
// The Unicode scalars of `text`, in order.
std::u32string scalars(std::string_view text);
// True when a character starts with U+000A...U+000D, U+0085, U+2028 or U+2029.
bool containsLineBreak(std::string_view text);
bool isWhitespace(char32_t scalar);
// Full, locale-independent lower-casing.
std::string lowercased(std::string_view text);
// Removes every character whose first scalar is white space, or that is
// exactly `extra` (a one-scalar character; 0 for none).
std::string removingWhitespace(std::string_view text, char32_t extra = 0);
// Drops white-space scalars (line breaks included) from both ends.
std::string trimmingWhitespace(std::string_view text);

} // namespace halvorine::unicode
