#pragma once

namespace halvorine {

// The kind of desktop session the host runs in. Only an X11 session can be
// captured and driven: in a Wayland session XWayland answers every check an
// X program makes, yet shows and takes only the windows of X programs.
enum class DesktopSession { x11, wayland };

// What the system lets the host do: record the screen, and control input.
class Permissions {
  public:
    virtual ~Permissions() = default;
    // In a session the host cannot work in, neither is allowed whatever the
    // user does; the controller tells the user why.
    virtual DesktopSession session() = 0;
    virtual bool screenAllowed() = 0;
    virtual bool inputAllowed() = 0;
    // Asks the system for the permission where it has a prompt for it.
    virtual void requestScreen() = 0;
    virtual void requestInput() = 0;
    // Whether the system has a settings page where the user grants these
    // permissions. Without one there is nothing to grant: a missing
    // permission is something the display does not offer, and the user is
    // told that instead of being sent to settings.
    virtual bool hasSettingsPage() = 0;
    // Opens the system's settings page for screen recording (true) or input
    // control (false), where the system has one.
    virtual void openSettings(bool screen) = 0;
};

} // namespace halvorine
