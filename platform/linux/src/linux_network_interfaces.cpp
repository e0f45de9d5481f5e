#include "halvorine/platform/linux_network_interfaces.hpp"

#include "interface_addresses.hpp"

#include <algorithm>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>

namespace halvorine {

namespace {

InterfaceAddress describe(const ifaddrs& entry, const std::filesystem::path& sysfsNet) {
    InterfaceAddress address;
    address.interface = entry.ifa_name ? entry.ifa_name : "";
    address.up = (entry.ifa_flags & IFF_UP) != 0;
    std::error_code ignored;
    address.physical = !address.interface.empty() &&
                       std::filesystem::exists(sysfsNet / address.interface / "device", ignored);
    if (!entry.ifa_addr) {
        return address;
    }
    switch (entry.ifa_addr->sa_family) {
    case AF_PACKET: {
        address.family = InterfaceAddress::Family::link;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        address.hardware.assign(link->sll_addr, link->sll_addr + length);
        break;
    }
    case AF_INET: {
        address.family = InterfaceAddress::Family::ipv4;
        char host[NI_MAXHOST];
        if (::getnameinfo(entry.ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                          NI_NUMERICHOST) == 0) {
            address.ipv4 = host;
        }
        break;
    }
    case AF_INET6:
        address.family = InterfaceAddress::Family::ipv6;
        break;
    default:
        break;
    }
    return address;
}

} // namespace

std::vector<InterfaceAddress> describeInterfaces(const ifaddrs* list, const std::filesystem::path& sysfsNet) {
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        addresses.push_back(describe(*entry, sysfsNet));
    }
    return addresses;
}

std::optional<std::vector<InterfaceAddress>> LinuxNetworkInterfaces::addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    return describeInterfaces(list, options_.sysfsNet);
}

} // namespace halvorine
