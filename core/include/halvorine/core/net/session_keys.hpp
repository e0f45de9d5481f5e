#pragma once

#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/host_registration.hpp"

#include <vector>

namespace halvorine::Pairing {

// The session listener's keys: one per paired device, in the registry's
// order. With no device, one "unregistered" pair with a fresh random code
// kept nowhere else, so no phone can complete a handshake while the
// listener still runs and is advertised.
std::vector<Key> sessionKeys(const HostRegistration& registration);

} // namespace halvorine::Pairing
