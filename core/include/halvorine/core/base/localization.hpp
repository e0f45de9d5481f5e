#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halvorine {

// One argument for a "%ld", "%lld", "%d", "%u" or "%@" placeholder.
using FormatArgument = std::variant<std::int64_t, std::string>;

// Looks the system's texts up by their English wording.
namespace VemoLocalization {

// The best of "en" and "ko" for a list of preferred languages, most
// preferred first; "en" when neither is asked for.
std::string language(const std::vector<std::string>& preferences);

// The user's preferred languages now, from LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG, as language identifiers ("ko-KR").
std::vector<std::string> preferredLanguages();

// The text for `key` in the language of `preferences` or, without them, in
// the language chosen at the first such call. No arguments: the text comes
// back unprocessed. With arguments it is a format; a translation whose
// placeholders do not fit the arguments gives way to the English key.
std::string text(std::string_view key, const std::vector<FormatArgument>& arguments = {},
                 const std::optional<std::vector<std::string>>& preferences = std::nullopt);

// What `text` makes of the table's `translation` of `key`: the translation
// itself without arguments; with them the translation formatted, or, when
// its placeholders do not fit the arguments, the English key formatted with
// the same arguments (and the bare key when even that does not fit).
std::string translated(std::string_view key, std::string_view translation,
                       const std::vector<FormatArgument>& arguments);

// Forgets the language that the first lookup without preferences chose, so
// that the next one chooses again from the environment. Only for tests,
// which change the environment within one process.
void forgetSystemLanguage();

// Our own typed formatter: never printf on a table value. None when a
// placeholder is unknown or does not fit its argument.
std::optional<std::string> format(std::string_view format, const std::vector<FormatArgument>& arguments);

} // namespace VemoLocalization

namespace detail {
inline FormatArgument formatArgument(std::integral auto value) {
    return static_cast<std::int64_t>(value);
}
inline FormatArgument formatArgument(std::string value) {
    return value;
}
inline FormatArgument formatArgument(std::string_view value) {
    return std::string(value);
}
inline FormatArgument formatArgument(const char* value) {
    return std::string(value);
}
} // namespace detail

// The application's text function: the user's language, no preferences.
template <class... Args> std::string L(std::string_view key, Args&&... args) {
    return VemoLocalization::text(key, {detail::formatArgument(std::forward<Args>(args))...});
}

} // namespace halvorine
