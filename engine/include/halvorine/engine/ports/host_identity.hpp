#pragma once

#include <optional>
#include <string>

namespace halvorine {

// How the computer is called.
class HostIdentity {
  public:
    virtual ~HostIdentity() = default;
    // The name people gave the computer; none when it has none.
    virtual std::optional<std::string> computerName() = 0;
    // The computer's network name, as phones reach it ("studio.local").
    virtual std::string hostName() = 0;
};

} // namespace halvorine
