#include "halvorine/platform/linux_network_interfaces.hpp"

#include "file_descriptor.hpp"
#include "interface_addresses.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <map>
#include <memory>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>

namespace halvorine {

namespace {

// Bridges and bonds nest (a bond in a bridge); deeper is no real network.
constexpr int maxMasterDepth = 8;

// The outermost bridge or bond above an interface, through the "master"
// links the kernel keeps in sysfs; empty when it is a port of none.
std::string outermostMaster(const std::string& interface, const std::filesystem::path& sysfsNet) {
    std::string master;
    std::string at = interface;
    for (int depth = 0; depth < maxMasterDepth; ++depth) {
        std::error_code error;
        const auto above = std::filesystem::read_symlink(sysfsNet / at / "master", error);
        if (error || above.filename().empty()) {
            break;
        }
        master = at = above.filename().string();
    }
    return master;
}

InterfaceAddress describe(const ifaddrs& entry, const std::filesystem::path& sysfsNet) {
    InterfaceAddress address;
    address.interface = entry.ifa_name ? entry.ifa_name : "";
    address.up = (entry.ifa_flags & IFF_UP) != 0;
    std::error_code ignored;
    address.physical = !address.interface.empty() &&
                       std::filesystem::exists(sysfsNet / address.interface / "device", ignored);
    if (!address.interface.empty()) {
        address.master = outermostMaster(address.interface, sysfsNet);
    }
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

std::vector<InterfaceAddress> describeInterfaces(const ifaddrs* list, const std::filesystem::path& sysfsNet,
                                                 const WakeOnLanReader& wakeOnLan) {
    std::vector<InterfaceAddress> addresses;
    // An interface appears once per address; its driver is asked once.
    std::map<std::string, bool> wakes;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        InterfaceAddress address = describe(*entry, sysfsNet);
        if (address.physical) {
            auto known = wakes.find(address.interface);
            if (known == wakes.end()) {
                known = wakes.emplace(address.interface, wakeOnLan(address.interface).value_or(false)).first;
            }
            address.wakeOnLan = known->second;
        }
        addresses.push_back(std::move(address));
    }
    return addresses;
}

std::optional<bool> readWakeOnLan(const std::string& interface, const std::filesystem::path& sysfsNet) {
    ifreq request{};
    if (interface.empty() || interface.size() >= sizeof request.ifr_name) {
        return std::nullopt;
    }
    const FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return std::nullopt;
    }
    ethtool_wolinfo wol{};
    wol.cmd = ETHTOOL_GWOL;
    std::memcpy(request.ifr_name, interface.data(), interface.size());
    request.ifr_data = reinterpret_cast<char*>(&wol);
    if (::ioctl(socket.get(), SIOCETHTOOL, &request) != 0) {
        return errno == EPERM ? sysfsWakeOnLan(interface, sysfsNet) : std::nullopt;
    }
    return (wol.wolopts & WAKE_MAGIC) != 0;
}

std::optional<bool> sysfsWakeOnLan(const std::string& interface, const std::filesystem::path& sysfsNet) {
    std::ifstream file(sysfsNet / interface / "device" / "power" / "wakeup");
    std::string setting;
    if (!(file >> setting)) {
        return std::nullopt;
    }
    if (setting == "enabled") {
        return true;
    }
    if (setting == "disabled") {
        return false;
    }
    return std::nullopt;
}

std::optional<std::vector<InterfaceAddress>> LinuxNetworkInterfaces::addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    return describeInterfaces(list, options_.sysfsNet, [this](const std::string& interface) {
        return readWakeOnLan(interface, options_.sysfsNet);
    });
}

} // namespace halvorine
