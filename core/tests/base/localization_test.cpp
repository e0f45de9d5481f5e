#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/localization.hpp"
#include "test_support.hpp"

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

TEST(Localization, ChoosesEnglishOrKorean) {
    using V = std::vector<std::string>;
    struct Case {
        V preferences;
        std::string language;
    };
    const Case cases[] = {
        {.preferences = V{"ko-KR", "en"}, .language = "ko"},
        {.preferences = V{"fr", "en-GB", "ko"}, .language = "en"},
        {.preferences = V{"fr", "de"}, .language = "en"},
        {.preferences = V{}, .language = "en"},
        {.preferences = V{"kok", "ko_KR"}, .language = "ko"},
        {.preferences = V{"KO"}, .language = "ko"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.preferences));
        EXPECT_EQ(VemoLocalization::language(c.preferences), c.language);
    }
}

TEST(Localization, PreferencesFromTheEnvironment) {
    using V = std::vector<std::string>;
    struct Case {
        std::optional<std::string> language, all, messages, lang;
        V preferred;
    };
    // LANGUAGE lists languages in order; of the three locale variables only
    // the first that is set and not empty adds one.
    const Case cases[] = {
        {.language = "fr_FR:ko",
         .all = "",
         .messages = "de_DE.UTF-8@euro",
         .lang = "en_US.UTF-8",
         .preferred = V{"fr-FR", "ko", "de-DE"}},
        {.language = "", .all = "ko_KR.UTF-8", .messages = "de_DE", .lang = "en_US", .preferred = V{"ko-KR"}},
        {.language = std::nullopt,
         .all = std::nullopt,
         .messages = std::nullopt,
         .lang = "ko_KR.UTF-8",
         .preferred = V{"ko-KR"}},
        {.language = "::en",
         .all = std::nullopt,
         .messages = std::nullopt,
         .lang = "C.UTF-8",
         .preferred = V{"en"}},
        {.language = "C:POSIX", .all = "POSIX", .messages = "ko", .lang = "ko", .preferred = V{}},
        {.language = std::nullopt,
         .all = std::nullopt,
         .messages = std::nullopt,
         .lang = std::nullopt,
         .preferred = V{}},
    };
    for (const auto& c : cases) {
        const std::pair<const char*, const std::optional<std::string>&> variables[] = {
            {"LANGUAGE", c.language}, {"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}};
        testing::ScopedEnvironment env;
        std::string shown;
        for (const auto& [name, value] : variables) {
            if (value) {
                env.set(name, *value);
                shown += std::string(name) + "=\"" + *value + "\" ";
            } else {
                env.unset(name);
            }
        }
        SCOPED_TRACE(shown);
        EXPECT_EQ(VemoLocalization::preferredLanguages(), c.preferred);
    }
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
        {.format = "Step %ld of 4: %@",
         .arguments = A{std::int64_t{2}, std::string("Pair")},
         .result = "Step 2 of 4: Pair"},
        {.format = "%2$@ then %1$ld",
         .arguments = A{std::int64_t{7}, std::string("x")},
         .result = "x then 7"},
        {.format = "%d%% and %u",
         .arguments = A{std::int64_t{-3}, std::int64_t{-1}},
         .result = "-3% and 4294967295"},
        {.format = "%lld", .arguments = A{std::int64_t{-9000000000}}, .result = "-9000000000"},
        {.format = "%ld %ld", .arguments = A{std::int64_t{1}}, .result = std::nullopt}, // missing argument
        {.format = "%ld", .arguments = A{std::string("text")}, .result = std::nullopt}, // text for a number
        {.format = "%s",
         .arguments = A{std::string("c string")},
         .result = std::nullopt}, // never printf's %s
        {.format = "%n", .arguments = A{std::int64_t{1}}, .result = std::nullopt},
        {.format = "50%", .arguments = A{std::int64_t{1}}, .result = std::nullopt},
        {.format = "%0$@", .arguments = A{std::string("x")}, .result = std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(VemoLocalization::format(c.format, c.arguments), c.result);
    }
}

// A translation that cannot take the caller's arguments must not show a
// half-formatted text: the English key takes its place, with the same
// arguments. Our shipped tables always fit, so the translations here are
// made-up faulty ones.
TEST(Localization, TranslationThatDoesNotFitTheArgumentsGivesWayToTheKey) {
    using A = std::vector<FormatArgument>;
    const A stepArguments{std::int64_t{2}, std::string("Pair")};
    struct Case {
        const char* key;
        const char* translation;
        A arguments;
        std::string result;
    };
    const Case cases[] = {
        {.key = "Step %ld of 4: %@",
         .translation = "4단계 중 %ld단계: %@",
         .arguments = stepArguments,
         .result = "4단계 중 2단계: Pair"},
        {.key = "Step %ld of 4: %@",
         .translation = "%2$@: 4단계 중 %1$ld단계",
         .arguments = stepArguments,
         .result = "Pair: 4단계 중 2단계"},
        // The placeholders in the other order: the text lands on %ld.
        {.key = "Step %ld of 4: %@",
         .translation = "%@: 4단계 중 %ld단계",
         .arguments = stepArguments,
         .result = "Step 2 of 4: Pair"},
        {.key = "Step %ld of 4: %@",
         .translation = "%ld단계: %@ (%ld)",
         .arguments = stepArguments,
         .result = "Step 2 of 4: Pair"},
        {.key = "Step %ld of 4: %@",
         .translation = "%3$@: %1$ld단계",
         .arguments = stepArguments,
         .result = "Step 2 of 4: Pair"},
        {.key = "Video encoding error: %ld",
         .translation = "영상 인코딩 오류: %s",
         .arguments = A{std::int64_t{-12902}},
         .result = "Video encoding error: -12902"},
        {.key = "Video encoding error: %ld",
         .translation = "영상 인코딩 오류: 100%",
         .arguments = A{std::int64_t{7}},
         .result = "Video encoding error: 7"},
        // Neither fits: the bare key, never a half-formatted text.
        {.key = "Video encoding error: %ld",
         .translation = "영상 인코딩 오류: %ld",
         .arguments = A{std::string("x")},
         .result = "Video encoding error: %ld"},
        // No arguments: no formatting at all, a faulty translation included.
        {.key = "Step %ld of 4: %@", .translation = "%3$@ 100%", .arguments = A{}, .result = "%3$@ 100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.translation);
        EXPECT_EQ(VemoLocalization::translated(c.key, c.translation, c.arguments), c.result);
    }
}

TEST(Localization, SystemTableIsChosenOnceButArgumentsFollowTheLanguageNow) {
    testing::ScopedLanguages languages("ko");
    const std::string korean = L(kDisconnected);
    EXPECT_NE(korean, kDisconnected);
    languages.environment().set("LANGUAGE", "en");
    EXPECT_EQ(L(kDisconnected), korean);
    EXPECT_EQ(L("Video encoding error: %ld", -12902), "Video encoding error: -12902");
}

TEST(Localization, EnglishFirstGivesEnglish) {
    testing::ScopedLanguages languages("en_US:ko");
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
