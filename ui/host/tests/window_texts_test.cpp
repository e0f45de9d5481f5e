#include "view_text_keys.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace halvorine::ui {
namespace {

// The places and steps of another desktop system, in any text that both
// modules' views and the help catalogues show. The texts that name them stay
// in the tables, but on this desktop they send the user to things that
// do not exist; what the phone shows ("Pair a Mac") and the iPhone's own
// settings are true everywhere and stay.
TEST(WindowTexts, NoneSendsTheUserToAnotherSystemsPlaces) {
    const std::set<std::string> keys = viewTextKeys(qmlFilesUnder(QStringLiteral(":/Halvorine")));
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
