#include "host_calls.hpp"

#include "codes.hpp"
#include "driver_state.hpp"
#include "ports.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace halvorine::driver {
namespace {

void send(AudioObjectID object, const std::vector<std::uint32_t>& selectors) {
    AudioServerPlugInHostRef host = gPlugIn_Host.load();
    if (host == nullptr || host->PropertiesChanged == nullptr) {
        return;
    }
    std::array<AudioObjectPropertyAddress, 4> addresses{};
    std::uint32_t count = 0;
    for (auto selector : selectors) {
        if (count < addresses.size()) {
            addresses[count++] = {selector, globalScope, mainElement};
        }
    }
    host->PropertiesChanged(host, object, count, addresses.data());
}

} // namespace

void notifyChanged(AudioObjectID object, std::initializer_list<std::uint32_t> selectors) {
    send(object, std::vector<std::uint32_t>(selectors));
}

void notifyChangedLater(AudioObjectID object, std::initializer_list<std::uint32_t> selectors,
                        std::chrono::nanoseconds delay) {
    ports().queue->postAfter(delay,
                             [object, list = std::vector<std::uint32_t>(selectors)] { send(object, list); });
}

void requestRateChange(double rate) {
    auto action = static_cast<std::uint64_t>(rate);
    ports().queue->post([action] {
        AudioServerPlugInHostRef host = gPlugIn_Host.load();
        if (host != nullptr && host->RequestDeviceConfigurationChange != nullptr) {
            host->RequestDeviceConfigurationChange(host, deviceObject, action, nullptr);
        }
    });
}

} // namespace halvorine::driver
