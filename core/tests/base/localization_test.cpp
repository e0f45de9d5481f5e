#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/localization.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace halvorine::resources {
extern const std::string_view localizableEn;
extern const std::string_view localizableKo;
} // namespace halvorine::resources

namespace halvorine {
namespace {

const std::string kDisconnected = "The other device disconnected.";

void setLanguages(const char* language) {
    ::setenv("LANGUAGE", language, 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C.UTF-8", 1);
}

TEST(Localization, ChoosesEnglishOrKorean) {
    using V = std::vector<std::string>;
    EXPECT_EQ(VemoLocalization::language(V{"ko-KR", "en"}), "ko");
    EXPECT_EQ(VemoLocalization::language(V{"fr", "en-GB", "ko"}), "en");
    EXPECT_EQ(VemoLocalization::language(V{"fr", "de"}), "en");
    EXPECT_EQ(VemoLocalization::language(V{}), "en");
    EXPECT_EQ(VemoLocalization::language(V{"kok", "ko_KR"}), "ko");
}

TEST(Localization, PreferencesFromTheEnvironment) {
    ::setenv("LANGUAGE", "fr_FR:ko", 1);
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_MESSAGES", "de_DE.UTF-8@euro", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(VemoLocalization::preferredLanguages(), (std::vector<std::string>{"fr-FR", "ko", "de-DE"}));
}

TEST(Localization, LooksUpByEnglishKey) {
    const std::vector<std::string> korean{"ko"};
    EXPECT_NE(VemoLocalization::text(kDisconnected, {}, korean), kDisconnected);
    EXPECT_EQ(VemoLocalization::text(kDisconnected, {}, std::vector<std::string>{"fr", "en"}), kDisconnected);
    EXPECT_EQ(VemoLocalization::text("Not in any table.", {}, korean), "Not in any table.");
    // No arguments, no formatting.
    EXPECT_EQ(VemoLocalization::text("100% %@ %ld", {}, korean), "100% %@ %ld");
    EXPECT_EQ(VemoLocalization::text("%lld frames", {std::int64_t{42}}, korean), "42 frames");
}

TEST(Localization, Formatter) {
    using A = std::vector<FormatArgument>;
    struct Case {
        const char* format;
        A arguments;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"Step %ld of 4: %@", A{std::int64_t{2}, std::string("Pair")}, "Step 2 of 4: Pair"},
        {"%2$@ then %1$ld", A{std::int64_t{7}, std::string("x")}, "x then 7"},
        {"%d%% and %u", A{std::int64_t{-3}, std::int64_t{-1}}, "-3% and 4294967295"},
        {"%lld", A{std::int64_t{-9000000000}}, "-9000000000"},
        {"%ld %ld", A{std::int64_t{1}}, std::nullopt},    // missing argument
        {"%ld", A{std::string("text")}, std::nullopt},    // text for a number
        {"%s", A{std::string("c string")}, std::nullopt}, // never printf's %s
        {"%n", A{std::int64_t{1}}, std::nullopt},
        {"50%", A{std::int64_t{1}}, std::nullopt},
        {"%0$@", A{std::string("x")}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VemoLocalization::format(c.format, c.arguments), c.result) << c.format;
    }
}

TEST(Localization, SystemTableIsChosenOnceButArgumentsFollowTheLanguageNow) {
    setLanguages("ko");
    const std::string korean = L(kDisconnected);
    EXPECT_NE(korean, kDisconnected);
    setLanguages("en");
    EXPECT_EQ(L(kDisconnected), korean);
    EXPECT_EQ(L("Video encoding error: %ld", -12902), "Video encoding error: -12902");
}

TEST(Localization, EnglishFirstGivesEnglish) {
    setLanguages("en_US:ko");
    EXPECT_EQ(L(kDisconnected), kDisconnected);
}

// Both tables hold the same keys, and every translation keeps the
// placeholders of its key, so no argument can land in the wrong place.
TEST(Localization, TablesAgree) {
    const json::Value en = json::parse(resources::localizableEn);
    const json::Value ko = json::parse(resources::localizableKo);
    std::set<std::string> enKeys, koKeys;
    for (const auto& [key, value] : en.items()) {
        enKeys.insert(key);
        EXPECT_EQ(value, key) << "the English text is its own key";
    }
    const std::regex placeholder(R"(%(\d+\$)?(l{0,2}[diu]|@))");
    auto placeholders = [&](const std::string& text) {
        std::multiset<std::string> found;
        for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) {
            found.insert((*it)[2]);
        }
        return found;
    };
    for (const auto& [key, value] : ko.items()) {
        koKeys.insert(key);
        EXPECT_EQ(placeholders(value.get<std::string>()), placeholders(key)) << key;
    }
    EXPECT_EQ(enKeys, koKeys);
}

} // namespace
} // namespace halvorine
