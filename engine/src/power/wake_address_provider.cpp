#include "halvorine/engine/power/wake_address_provider.hpp"

#include <cstdio>
#include <map>
#include <string>

namespace halvorine::WakeAddressProvider {
namespace {

std::string hardwareText(const Bytes& address) {
    std::string text;
    for (const std::uint8_t byte : address) {
        char part[4];
        std::snprintf(part, sizeof part, text.empty() ? "%02x" : ":%02x", byte);
        text += part;
    }
    return text;
}

} // namespace

std::vector<WakeTarget> current(NetworkInterfaces& interfaces) {
    const auto addresses = interfaces.addresses();
    if (!addresses) {
        return {};
    }
    // Later entries of one interface replace earlier ones.
    struct Port {
        std::string hardware;
        std::string master;
    };
    std::map<std::string, Port> ports;
    std::map<std::string, std::string> ipv4;
    for (const InterfaceAddress& entry : *addresses) {
        if (!entry.up) {
            continue;
        }
        if (entry.family == InterfaceAddress::Family::link && entry.physical && entry.wakeOnLan &&
            entry.hardware.size() == 6) {
            ports[entry.interface] = {.hardware = hardwareText(entry.hardware), .master = entry.master};
        } else if (entry.family == InterfaceAddress::Family::ipv4 && entry.ipv4) {
            ipv4[entry.interface] = *entry.ipv4;
        }
    }
    std::vector<WakeTarget> targets;
    for (const auto& [name, port] : ports) {
        auto address = ipv4.find(name);
        if (address == ipv4.end() && !port.master.empty()) {
            address = ipv4.find(port.master);
        }
        if (address == ipv4.end()) {
            continue;
        }
        WakeTarget target{.address = address->second, .macAddress = port.hardware};
        if (target.isValid()) {
            targets.push_back(std::move(target));
        }
    }
    return targets;
}

} // namespace halvorine::WakeAddressProvider
