#pragma once

#include "halvorine/engine/ports/network_interfaces.hpp"
#include "halvorine/engine/ports/sleep_inhibitor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::testing {

// An inhibitor that counts its calls and can be told to refuse.
class FakeSleepInhibitor : public SleepInhibitor {
  public:
    struct State {
        int acquires = 0;
        int held = 0;
        bool refuse = false;
        std::string lastReason;
    };

    std::unique_ptr<Hold> acquire(const std::string& why) override;

    std::shared_ptr<State> state = std::make_shared<State>();
};

class FakeNetworkInterfaces : public NetworkInterfaces {
  public:
    std::optional<std::vector<InterfaceAddress>> addresses() override { return entries; }

    std::optional<std::vector<InterfaceAddress>> entries = std::vector<InterfaceAddress>{};
};

} // namespace halvorine::testing
