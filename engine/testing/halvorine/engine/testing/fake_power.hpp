#pragma once

#include "halvorine/engine/ports/network_interfaces.hpp"
#include "halvorine/engine/ports/sleep_inhibitor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::testing {

// An inhibitor that counts its calls and can be told to refuse, or to say
// that nothing is there to ask (`missing`). It answers inside acquire, or,
// told to answer later, keeps the requests until the test answers them.
class FakeSleepInhibitor : public SleepInhibitor {
  public:
    struct State {
        int acquires = 0;
        int held = 0;
        bool refuse = false;
        bool missing = false;
        bool answerLater = false;
        std::string lastReason;
        std::vector<OnAcquired> waiting;
    };

    void acquire(const std::string& why, OnAcquired done) override;
    // Answers the oldest waiting request. Given outside acquire, the answer
    // reaches the caller through its executor, as one from another thread.
    void answer(bool grant);

    std::shared_ptr<State> state = std::make_shared<State>();
};

class FakeNetworkInterfaces : public NetworkInterfaces {
  public:
    std::optional<std::vector<InterfaceAddress>> addresses() override { return entries; }

    std::optional<std::vector<InterfaceAddress>> entries = std::vector<InterfaceAddress>{};
};

} // namespace halvorine::testing
