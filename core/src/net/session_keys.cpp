#include "halvorine/core/net/session_keys.hpp"

#include "halvorine/core/pairing/pairing.hpp"

namespace halvorine::Pairing {

std::vector<Key> sessionKeys(const HostRegistration& registration) {
    std::vector<Key> keys;
    for (const DeviceCredential& device : registration.devices()) {
        keys.push_back({.identity = device.identity(), .secret = device.secret()});
    }
    if (keys.empty()) {
        keys.push_back({.identity = "unregistered", .secret = generateCode()});
    }
    return keys;
}

} // namespace halvorine::Pairing
