#pragma once

#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registration_approval.hpp"
#include "halvorine/core/power/keep_awake_policy.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/engine/ports/display_list.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace halvorine {

// Everything the host controller shows the window, as one immutable snapshot.
// The controller publishes a new one after every change; the window never
// reads the controller itself, since the two live on different threads.
// Texts are already in the user's language.
struct HostState {
    // The one-line status.
    std::string status;
    // The session listener is ready.
    bool running = false;
    // An operation that must not overlap is under way: the window disables
    // its controls.
    bool busy = false;
    // At least one phone session is authenticated.
    bool streaming = false;
    // The last failure sentence. An empty text is still an error to show;
    // only none hides the error rows.
    std::optional<std::string> error;
    // The displays offered for capture, from the last successful read.
    std::vector<DisplayInfo> displays;
    VideoQuality videoQuality = VideoQuality::sharp;
    // A capture rebuild for a quality or display change is under way.
    bool videoQualityChanging = false;
    // The enlarged pointer's scale, 1.0 to 3.0.
    double pointerScale = 1.0;
    std::uint32_t selectedDisplay = 0;
    bool inputAllowed = false;
    bool screenAllowed = false;
    // The system has a settings page for those two permissions: where it
    // has none the window hides its ways there and says what is missing.
    bool permissionSettingsPage = false;
    // The paired devices; none while they are read or when they could not
    // be.
    std::optional<HostRegistration> registration;
    // Why the paired devices could not be read (the keyring's state); none
    // while they are read and once they are.
    std::optional<std::string> registrationProblem;
    // The open pairing invitation.
    std::optional<PairingInvite> invite;
    // The pairing progress sentence.
    std::string pairingMessage;
    // A re-pairing waiting for the user's decision.
    std::optional<RegistrationApproval> registrationApproval;
    // The devices of the authenticated sessions.
    std::set<Uuid> connectedDevices;
    KeepAwakePolicy powerPolicy = KeepAwakePolicy::whileConnected;
    // The idle-sleep inhibitor is held.
    bool isPreventingSleep = false;
    // The virtual microphone device is present.
    bool microphoneReady = false;
    // Why the last request to install the microphone came to nothing, for
    // the place the user asked from; none while nothing failed. Kept apart
    // from `error`, which the main window shows and a sheet would hide.
    std::optional<std::string> microphoneInstallIssue;

    friend bool operator==(const HostState&, const HostState&) = default;
};

} // namespace halvorine
