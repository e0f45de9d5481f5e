#pragma once

#include "halvorine/engine/ports/permissions.hpp"

#include <vector>

namespace halvorine::testing {

// Permissions the test grants or withholds, with the prompts and settings
// pages asked for.
class FakePermissions : public Permissions {
  public:
    DesktopSession session() override { return desktopSession; }
    bool screenAllowed() override { return screen; }
    bool inputAllowed() override { return input; }
    void requestScreen() override { ++screenRequests; }
    void requestInput() override { ++inputRequests; }
    bool hasSettingsPage() override { return settingsPage; }
    void openSettings(bool screenPage) override { openedPages.push_back(screenPage); }

    DesktopSession desktopSession = DesktopSession::x11;
    bool screen = true;
    bool input = true;
    bool settingsPage = true;
    int screenRequests = 0;
    int inputRequests = 0;
    // true for the screen-recording page, false for input control.
    std::vector<bool> openedPages;
};

} // namespace halvorine::testing
