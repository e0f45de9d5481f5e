#pragma once

#include "halvorine/core/power/wake_target.hpp"
#include "halvorine/engine/ports/network_interfaces.hpp"

#include <vector>

namespace halvorine::WakeAddressProvider {

// The valid wake targets of the physical interfaces that are up: for each
// interface, in ascending order of its name, its last IPv4 address with its
// hardware address. No cap: whoever announces them cuts the list.
std::vector<WakeTarget> current(NetworkInterfaces& interfaces);

} // namespace halvorine::WakeAddressProvider
