#pragma once

#include "halvorine/core/power/wake_target.hpp"
#include "halvorine/engine/ports/network_interfaces.hpp"

#include <vector>

namespace halvorine::WakeAddressProvider {

// The valid wake targets of the physical interfaces that are up and have
// Wake-on-LAN on: for each, in ascending order of its name, its hardware
// address with its last IPv4 address, or its master's (a bridge or bond
// holds the addresses of its ports). No cap: whoever announces them cuts
// the list.
std::vector<WakeTarget> current(NetworkInterfaces& interfaces);

} // namespace halvorine::WakeAddressProvider
