#pragma once

#include "halvorine/engine/ports/host_identity.hpp"

namespace halvorine::testing {

class FakeHostIdentity : public HostIdentity {
  public:
    std::optional<std::string> computerName() override { return name; }
    std::string hostName() override { return host; }

    std::optional<std::string> name = "Studio";
    std::string host = "studio.local";
};

} // namespace halvorine::testing
