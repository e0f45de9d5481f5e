#pragma once

#include "halvorine/ui/host/host_setup_progress.hpp"

#include <QString>

namespace halvorine::ui {

// What the wizard's footer and connection page decide by.
struct HostSetupFacts {
    HostSetupStep step = HostSetupStep::screen;
    // A host operation that the wizard waits for is under way.
    bool checking = false;
    bool busy = false;
    bool running = false;
    bool screenAllowed = false;
    bool inputAllowed = false;
    bool screenRequested = false;
    bool inputRequested = false;
    // The system has a settings page for the permissions; without one
    // there is nothing to grant, and asking again only reads them again.
    bool permissionSettingsPage = false;
    // The registration is loaded and holds at least one device.
    bool hasPairedDevice = false;
    // An invitation is open and its link could be made.
    bool inviteEncodable = false;
};

// The primary button's title, as its English key.
QString actionTitle(const HostSetupFacts& facts);

// What the connection page shows below its heading.
enum class HostSetupConnectionSection { nothing, loading, qrCode, paired, newCode };

HostSetupConnectionSection connectionSection(const HostSetupFacts& facts);

} // namespace halvorine::ui
