#pragma once

#include "halvorine/engine/host_state.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace halvorine::ui {

// Where the engine thread leaves the controller's state for the GUI thread.
// The writer replaces what is there; the reader takes the newest. A burst of
// changes thus reaches the window as its final state, and only one wake-up is
// ever outstanding: `put` asks for one only when the reader has taken
// everything before, so none is lost and none piles up.
class HostStateSlot {
  public:
    struct Snapshot {
        HostState state;
        // The computer's name, which the controller works out on each read.
        std::string name;
    };

    // Any thread. True when the reader must be woken to take it.
    bool put(Snapshot snapshot);
    // Any thread. The newest snapshot put since the last take, if any.
    std::optional<Snapshot> take();

  private:
    std::mutex mutex_;
    std::optional<Snapshot> latest_;
};

} // namespace halvorine::ui
