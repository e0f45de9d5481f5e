#pragma once

#include "halvorine/engine/ports/permissions.hpp"

#include <string>

namespace halvorine {

// X has no per-application permissions: the screen can be recorded when the
// display opens and shared-memory images work, input can be sent when the
// XTEST extension is there. Nothing to ask for and no settings page to open.
// A Wayland session (XDG_SESSION_TYPE or WAYLAND_DISPLAY says so) allows
// neither, though its XWayland server passes both checks.
class X11Permissions : public Permissions {
  public:
    struct Options {
        // The X display; $DISPLAY when empty.
        std::string display;
    };

    X11Permissions() = default;
    explicit X11Permissions(Options options) : options_(std::move(options)) {}

    DesktopSession session() override;
    bool screenAllowed() override;
    bool inputAllowed() override;
    void requestScreen() override {}
    void requestInput() override {}
    bool hasSettingsPage() override { return false; }
    void openSettings(bool) override {}

  private:
    Options options_;
};

} // namespace halvorine
