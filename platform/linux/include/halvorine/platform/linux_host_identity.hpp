#pragma once

#include "halvorine/engine/ports/host_identity.hpp"
#include "halvorine/engine/ports/network_interfaces.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine {

// The computer's names as Linux keeps them: the pretty host name of
// systemd-hostnamed (/etc/machine-info) for people, and for phones the
// ".local" name avahi-daemon announces, or an address of the computer.
class LinuxHostIdentity : public HostIdentity {
  public:
    struct Options {
        std::string machineInfoPath = "/etc/machine-info";
        // The kernel's IPv4 routes, and its list of network interfaces.
        std::filesystem::path procNetRoute = "/proc/net/route";
        std::filesystem::path sysfsNet = "/sys/class/net";
    };

    // What the name for phones is chosen from.
    struct NameSources {
        // The daemon's name; none when it did not answer.
        std::optional<std::string> announced = std::nullopt;
        // The interface that holds the IPv4 default route; none without one.
        std::optional<std::string> defaultRoute = std::nullopt;
        std::vector<InterfaceAddress> addresses = {};
        // The system's host name.
        std::string systemName = {};
    };

    LinuxHostIdentity() = default;
    explicit LinuxHostIdentity(Options options) : options_(std::move(options)) {}

    // PRETTY_HOSTNAME, else the system's host name; none when both are empty.
    std::optional<std::string> computerName() override;
    // Asks avahi-daemon, which may have renamed us after a conflict on the
    // network; see chooseHostName.
    std::string hostName() override;

    // The value of PRETTY_HOSTNAME in the text of a machine-info file (an
    // environment file: quotes and backslash escapes as in the shell); none
    // when it is missing or empty.
    static std::optional<std::string> prettyHostName(std::string_view machineInfo);
    // The daemon's name when it gave one that is a valid address. Else an
    // IPv4 address: the first of the interface holding the default route,
    // else the first of any physical interface that is up; a name would
    // need the daemon to answer for it. Else the system's host name in
    // ".local" when that is valid, as another responder may answer for it,
    // and "localhost" only when nothing at all is left, where no phone could
    // reach the computer anyway.
    static std::string chooseHostName(const NameSources& sources);
    // The interface of the IPv4 default route with the lowest metric in the
    // text of /proc/net/route; none when there is none.
    static std::optional<std::string> defaultRouteInterface(std::string_view procNetRoute);

  private:
    Options options_;
};

} // namespace halvorine
