#include "halvorine/core/session/session_welcome.hpp"

#include "halvorine/core/base/json.hpp"

namespace halvorine {

SessionWelcome SessionWelcome::fromJson(const json::Value& v) {
    const json::Object o(v);
    SessionWelcome w;
    w.role = o.required<SessionRole>("role");
    w.power = o.required<HostPowerStatus>("power");
    w.wakeTargets = o.required<std::vector<WakeTarget>>("wakeTargets");
    w.keyboardLayout = o.optional<KeyboardLayout>("keyboardLayout");
    w.systemKeys = o.optional<bool>("systemKeys");
    w.keyframeRequests = o.optional<bool>("keyframeRequests");
    w.videoQuality = o.optional<VideoQuality>("videoQuality");
    w.videoQualityChanging = o.optional<bool>("videoQualityChanging");
    w.perDeviceVideoQuality = o.optional<bool>("perDeviceVideoQuality");
    w.videoChunks = o.optional<bool>("videoChunks");
    w.binaryVideo = o.optional<bool>("binaryVideo");
    w.videoFeedback = o.optional<bool>("videoFeedback");
    w.pointerScale = o.optional<double>("pointerScale");
    w.microphoneReady = o.optional<bool>("microphoneReady");
    w.pointerModifiers = o.optional<bool>("pointerModifiers");
    return w;
}

json::Value SessionWelcome::toJson() const {
    return json::Builder()
        .set("role", role)
        .set("power", power)
        .set("wakeTargets", wakeTargets)
        .set("keyboardLayout", keyboardLayout)
        .set("systemKeys", systemKeys)
        .set("keyframeRequests", keyframeRequests)
        .set("videoQuality", videoQuality)
        .set("videoQualityChanging", videoQualityChanging)
        .set("perDeviceVideoQuality", perDeviceVideoQuality)
        .set("videoChunks", videoChunks)
        .set("binaryVideo", binaryVideo)
        .set("videoFeedback", videoFeedback)
        .set("pointerScale", pointerScale)
        .set("microphoneReady", microphoneReady)
        .set("pointerModifiers", pointerModifiers)
        .build();
}

} // namespace halvorine
