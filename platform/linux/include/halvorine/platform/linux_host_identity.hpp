#pragma once

#include "halvorine/engine/ports/host_identity.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace halvorine {

// The computer's names as Linux keeps them: the pretty host name of
// systemd-hostnamed (/etc/machine-info) for people, and the ".local" name
// avahi-daemon announces for phones.
class LinuxHostIdentity : public HostIdentity {
  public:
    struct Options {
        std::string machineInfoPath = "/etc/machine-info";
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
    // The daemon's name when it gave one that is a valid address, else the
    // system's host name in ".local" when that is valid, else "localhost".
    static std::string chooseHostName(const std::optional<std::string>& announced,
                                      const std::string& systemName);

  private:
    Options options_;
};

} // namespace halvorine
