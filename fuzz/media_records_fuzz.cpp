// The JSON records about video and power that a peer sends or receives, and
// the address texts inside wake targets. Decoding either fails with
// json::Error or gives a record that encodes and decodes back to itself.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/power/host_power_status.hpp"
#include "halvorine/core/power/wake_packet.hpp"
#include "halvorine/core/power/wake_target.hpp"
#include "halvorine/core/video/video_feedback.hpp"
#include "halvorine/core/video/video_rate_controller.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <cstdint>
#include <cstdlib>

using namespace halvorine;

namespace {

template <class T> void roundTrip(const json::Value& value) {
    T record;
    try {
        record = json::as<T>(value);
    } catch (const json::Error&) {
        return;
    }
    if (!(json::decode<T>(json::encode(record)) == record)) {
        std::abort();
    }
    if constexpr (std::is_same_v<T, VideoFeedback>) {
        VideoRateController controller;
        const auto factor = controller.observe(30, record);
        if (factor && (!record.isValid() || *factor < 0.35 || *factor > 1.0)) {
            std::abort();
        }
    }
    if constexpr (std::is_same_v<T, WakeTarget>) {
        (void)record.isValid();
    }
}

void addressText(std::string_view text) {
    (void)WakeTarget::isLocalIPv4(text);
    try {
        if (WakePacket::make(text).size() != WakePacket::size) {
            std::abort();
        }
    } catch (const ProtocolError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    addressText(asText(input));
    json::Value value;
    try {
        value = json::parse(input);
    } catch (const json::Error&) {
        return 0;
    }
    roundTrip<ViewingPreferences>(value);
    roundTrip<VideoFeedback>(value);
    roundTrip<HostPowerStatus>(value);
    roundTrip<WakeTarget>(value);
    roundTrip<VideoQuality>(value);
    roundTrip<KeepAwakePolicy>(value);
    return 0;
}
