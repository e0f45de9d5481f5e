#include "halvorine/ui/shared/vemo_help_catalogue.hpp"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace halvorine::ui {
namespace {

// Every English key the windows can show: each literal L("…") of every view
// of both modules and every text of the help catalogues.
std::set<std::string> windowKeys() {
    std::set<std::string> keys;
    const TextLookup recording = [&](std::string_view key) {
        keys.emplace(key);
        return QString();
    };
    connectionHelpTopics(recording);
    keyboardHelpTopics(recording);
    const QRegularExpression literal(QStringLiteral(R"(\bL\("((?:[^"\\]|\\.)*)\")"));
    for (QDirIterator it(QStringLiteral(":/Halvorine"), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(text); match.hasNext();) {
            keys.insert(match.next().captured(1).toStdString());
        }
    }
    return keys;
}

// The places and steps of another desktop system. The texts that name them
// stay in the tables, but on this desktop they send the user to things that
// do not exist; what the phone shows ("Pair a Mac") and the iPhone's own
// settings are true everywhere and stay.
TEST(WindowTexts, NoneSendsTheUserToAnotherSystemsPlaces) {
    const std::set<std::string> keys = windowKeys();
    ASSERT_TRUE(keys.contains("Show Setup Again") && keys.contains("Quick Overview") &&
                keys.contains("Connect to a Sleeping Mac"))
        << "both modules' views and the catalogue were read";
    for (const char* foreign :
         {"System Settings", "Touch ID", ".pkg", "DMG", "Applications", "Accessibility", "macOS", "Battery",
          "Energy", "Mac installer", "Unified Installer", "unified installer", "restarts Mac audio"}) {
        for (const std::string& key : keys) {
            EXPECT_EQ(key.find(foreign), std::string::npos) << '"' << foreign << "\" in: " << key;
        }
    }
}

} // namespace
} // namespace halvorine::ui
