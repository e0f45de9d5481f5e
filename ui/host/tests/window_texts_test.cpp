#include "halvorine/core/base/json.hpp"
#include "view_text_keys.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <cctype>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace halvorine::resources {
extern const std::string_view localizableEn;
extern const std::string_view localizableKo;
} // namespace halvorine::resources

namespace halvorine::ui {
namespace {

// Every string literal of a C++ source, with adjacent literals joined as the
// compiler joins them. Comments and character literals are skipped, so a
// quote inside them starts nothing.
std::vector<std::string> stringLiterals(const std::string& source) {
    std::vector<std::string> literals;
    bool joinable = false;
    std::size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            i = i == std::string::npos ? source.size() : i;
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            i = i == std::string::npos ? source.size() : i + 2;
        } else if (c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(source[i - 1])))) {
            for (++i; i < source.size() && source[i] != '\''; ++i) {
                i += source[i] == '\\' ? 1 : 0;
            }
            ++i;
            joinable = false;
        } else if (c == '"') {
            std::string literal;
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\' && i + 1 < source.size()) {
                    ++i;
                }
                literal += source[i];
            }
            ++i;
            if (joinable) {
                literals.back() += literal;
            } else {
                literals.push_back(std::move(literal));
            }
            joinable = true;
        } else {
            joinable = joinable && std::isspace(static_cast<unsigned char>(c));
            ++i;
        }
    }
    return literals;
}

// The English keys that the C++ code of the programs on this computer
// names: every literal that is a key of the table, constants and error
// texts of the engine included.
std::set<std::string> sourceTextKeys(const json::Value& table) {
    // The phone's own key labels live in the shared input vocabulary; this
    // computer never shows them.
    const QString phoneLabels = QStringLiteral("core/src/input/system_key.cpp");
    std::set<std::string> keys;
    const QDir root(QStringLiteral(HALVORINE_SOURCE_DIR));
    for (const char* folder : {"core/src", "engine/src", "runtime/src", "platform/linux/src", "ui/host/src",
                               "ui/shared/src", "tools/host"}) {
        for (QDirIterator it(root.filePath(QLatin1String(folder)),
                             {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            if (root.relativeFilePath(path).startsWith(QStringLiteral("core/src/phone/")) ||
                root.relativeFilePath(path) == phoneLabels) {
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "cannot read " << path.toStdString();
                continue;
            }
            for (std::string& literal : stringLiterals(file.readAll().toStdString())) {
                if (table.contains(literal)) {
                    keys.insert(std::move(literal));
                }
            }
        }
    }
    return keys;
}

// Another system's places and steps, and promises this desktop cannot keep.
constexpr const char* foreignPlaces[] = {"System Settings",
                                         "Touch ID",
                                         ".pkg",
                                         "DMG",
                                         "Applications",
                                         "Accessibility",
                                         "macOS",
                                         "Battery",
                                         "Energy",
                                         "Mac installer",
                                         "Unified Installer",
                                         "unified installer",
                                         "restarts Mac audio",
                                         "menu bar",
                                         "Menu Bar",
                                         "Local Network access if asked",
                                         "Control–Space on your",
                                         "Allow Screen Recording",
                                         "Allow Input Control",
                                         "Allow screen sharing"};

// What the phone shows, quoted so the user finds it there: true everywhere.
constexpr const char* phoneLabelsEn[] = {"Pair a Mac",        "Pair Another Mac",
                                         "Nearby Macs",       "Use iPhone as Mac Microphone",
                                         "turn on Mac Audio", "Preview Mac screen"};
constexpr const char* phoneLabelsKo[] = {"Mac 페어링", "주변 Mac", "iPhone을 Mac 마이크로 사용",
                                         "Mac 오디오를 켜", "Mac 화면 미리 보기"};

template <std::size_t N> std::string withoutPhoneLabels(std::string text, const char* const (&labels)[N]) {
    for (const char* label : labels) {
        for (auto at = text.find(label); at != std::string::npos; at = text.find(label)) {
            text.erase(at, std::string_view(label).size());
        }
    }
    return text;
}

// The places and steps of another desktop system, in any text that this
// computer shows: both modules' views, the help catalogues, the menus, the
// engine's status and error sentences, in both languages. The texts that
// name them stay in the tables, but on this desktop they send the user to
// things that do not exist, or call this computer what it is not; what the
// phone shows ("Pair a Mac") and the iPhone's own settings are true
// everywhere and stay.
TEST(WindowTexts, NoneSendsTheUserToAnotherSystemsPlaces) {
    const json::Value english = json::parse(resources::localizableEn);
    const json::Value korean = json::parse(resources::localizableKo);
    std::set<std::string> keys = viewTextKeys(qmlFilesUnder(QStringLiteral(":/Halvorine")));
    ASSERT_TRUE(keys.contains("Show Setup Again") && keys.contains("Quick Overview") &&
                keys.contains("Connect Remotely"))
        << "both modules' views and the catalogue were read";
    const std::set<std::string> fromSources = sourceTextKeys(english);
    ASSERT_TRUE(fromSources.contains("Not Ready") && fromSources.contains("Quit Halvorine") &&
                fromSources.contains("Could not open the microphone installer. Try again."))
        << "the engine's and the menu's texts were read";
    keys.insert(fromSources.begin(), fromSources.end());
    // Chosen only where the permissions port has a settings page to send
    // the user to; X11 has none.
    for (const char* settingsPageOnly :
         {"Open System Settings", "Allow Halvorine to control your Mac in System Settings.",
          "Allow screen recording for Halvorine in System Settings, then reopen the app.",
          "Check the screen recording permission on your Mac."}) {
        keys.erase(settingsPageOnly);
    }

    const QRegularExpression mac(QStringLiteral("\\bMac"));
    for (const std::string& key : keys) {
        for (const char* foreign : foreignPlaces) {
            EXPECT_EQ(key.find(foreign), std::string::npos) << '"' << foreign << "\" in: " << key;
        }
        EXPECT_FALSE(mac.match(QString::fromStdString(withoutPhoneLabels(key, phoneLabelsEn))).hasMatch())
            << "calls this computer a Mac: " << key;
        if (!korean.contains(key)) {
            continue; // the table test names keys missing in one language
        }
        const std::string translation = korean[key].get<std::string>();
        for (const char* foreign : {"시스템 설정", "메뉴 막대"}) {
            EXPECT_EQ(translation.find(foreign), std::string::npos)
                << '"' << foreign << "\" in: " << translation;
        }
        EXPECT_EQ(withoutPhoneLabels(translation, phoneLabelsKo).find("Mac"), std::string::npos)
            << "calls this computer a Mac: " << translation;
    }
}

} // namespace
} // namespace halvorine::ui
