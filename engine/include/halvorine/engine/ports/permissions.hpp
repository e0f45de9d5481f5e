#pragma once

namespace halvorine {

// What the system lets the host do: record the screen, and control input.
class Permissions {
  public:
    virtual ~Permissions() = default;
    virtual bool screenAllowed() = 0;
    virtual bool inputAllowed() = 0;
    // Asks the system for the permission where it has a prompt for it.
    virtual void requestScreen() = 0;
    virtual void requestInput() = 0;
    // Opens the system's settings page for screen recording (true) or input
    // control (false), where the system has one.
    virtual void openSettings(bool screen) = 0;
};

} // namespace halvorine
