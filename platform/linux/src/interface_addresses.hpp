#pragma once

#include "halvorine/engine/ports/network_interfaces.hpp"

#include <filesystem>
#include <functional>
#include <ifaddrs.h>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {

// Whether Wake-on-LAN by magic packet is on for the interface of this name;
// none when that cannot be read.
using WakeOnLanReader = std::function<std::optional<bool>(const std::string& interface)>;

// One entry per element of a getifaddrs list, in its order. `wakeOnLan` is
// asked once for each physical interface.
std::vector<InterfaceAddress> describeInterfaces(const ifaddrs* list, const std::filesystem::path& sysfsNet,
                                                 const WakeOnLanReader& wakeOnLan);

// What the interface's driver says of Wake-on-LAN (ETHTOOL_GWOL). Reading
// it takes CAP_NET_ADMIN, which a user's program lacks; then the device's
// wake-up setting stands in for it (sysfsWakeOnLan).
std::optional<bool> readWakeOnLan(const std::string& interface, const std::filesystem::path& sysfsNet);

// The wake-up setting of the device behind an interface in sysfs
// (device/power/wakeup), which the network drivers switch together with
// Wake-on-LAN; none when there is none.
std::optional<bool> sysfsWakeOnLan(const std::string& interface, const std::filesystem::path& sysfsNet);

} // namespace halvorine
