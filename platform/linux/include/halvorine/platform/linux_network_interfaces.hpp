#pragma once

#include "halvorine/engine/ports/network_interfaces.hpp"

#include <filesystem>

namespace halvorine {

// The interfaces' addresses from getifaddrs. An interface counts as physical
// when the kernel shows a device behind it (a "device" link in its sysfs
// folder), which Ethernet and Wi-Fi adapters have and bridges, tunnels,
// loop-back and other virtual interfaces do not.
class LinuxNetworkInterfaces : public NetworkInterfaces {
  public:
    struct Options {
        // Where the kernel lists network interfaces; another folder in tests.
        std::filesystem::path sysfsNet = "/sys/class/net";
    };

    LinuxNetworkInterfaces() = default;
    explicit LinuxNetworkInterfaces(Options options) : options_(std::move(options)) {}

    std::optional<std::vector<InterfaceAddress>> addresses() override;

  private:
    Options options_;
};

} // namespace halvorine
