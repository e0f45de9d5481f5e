#pragma once

#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/input/keyboard_layout.hpp"
#include "halvorine/core/pairing/session_role.hpp"
#include "halvorine/core/power/host_power_status.hpp"
#include "halvorine/core/power/wake_target.hpp"
#include "halvorine/core/video/video_quality.hpp"

#include <optional>
#include <vector>

namespace halvorine {

// The host's state as an authenticated session sees it (the session
// message), sent on admission and again whenever it changes. The flags that
// the host always sets true announce what it can handle; a phone reading an
// older host finds them absent.
struct SessionWelcome {
    SessionRole role = SessionRole::observer;
    HostPowerStatus power;
    std::vector<WakeTarget> wakeTargets;
    std::optional<KeyboardLayout> keyboardLayout;
    std::optional<bool> systemKeys;
    std::optional<bool> keyframeRequests;
    std::optional<VideoQuality> videoQuality;
    std::optional<bool> videoQualityChanging;
    std::optional<bool> perDeviceVideoQuality;
    std::optional<bool> videoChunks;
    std::optional<bool> binaryVideo;
    std::optional<bool> videoFeedback;
    std::optional<double> pointerScale;
    std::optional<bool> microphoneReady;
    std::optional<bool> pointerModifiers;

    // Only role, power and wake targets are required; every other key is
    // written when it has a value and read when present.
    static SessionWelcome fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const SessionWelcome&, const SessionWelcome&) = default;
};

} // namespace halvorine
