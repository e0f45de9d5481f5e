#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <optional>
#include <string>
#include <vector>

namespace halvorine {

// One address of one network interface, as the system enumerates them (an
// interface appears once per address).
struct InterfaceAddress {
    enum class Family { link, ipv4, ipv6, other };

    std::string interface;
    bool up = false;
    // A physical Ethernet or Wi-Fi device, not a bridge, tunnel, loop-back
    // or other virtual interface.
    bool physical = false;
    // Wake-on-LAN by magic packet is on for this interface: a packet to its
    // hardware address wakes the computer. False where it cannot be read.
    bool wakeOnLan = false;
    // The bridge or bond this interface is a port of (the outermost one
    // where they nest), which holds the addresses the port is reached at;
    // empty when none.
    std::string master = {};
    Family family = Family::other;
    // link: the hardware address, as long as the system gives it.
    Bytes hardware = {};
    // ipv4: the address as numeric text; none when it could not be formatted.
    std::optional<std::string> ipv4 = std::nullopt;
};

class NetworkInterfaces {
  public:
    virtual ~NetworkInterfaces() = default;
    // None when the enumeration fails.
    virtual std::optional<std::vector<InterfaceAddress>> addresses() = 0;
};

} // namespace halvorine
