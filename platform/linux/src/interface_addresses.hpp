#pragma once

#include "halvorine/engine/ports/network_interfaces.hpp"

#include <filesystem>
#include <ifaddrs.h>
#include <vector>

namespace halvorine {

// One entry per element of a getifaddrs list, in its order.
std::vector<InterfaceAddress> describeInterfaces(const ifaddrs* list, const std::filesystem::path& sysfsNet);

} // namespace halvorine
