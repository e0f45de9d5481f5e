#pragma once

#include "halvorine/core/power/keep_awake_policy.hpp"
#include "halvorine/engine/ports/sleep_inhibitor.hpp"

#include <memory>

namespace halvorine {

// Holds the idle-sleep inhibitor exactly while the keep-awake policy wants
// it. One system call per change of the wanted state, none for a repeat.
class PowerController {
  public:
    // What the system shows as the reason the computer stays awake.
    static constexpr const char* reason = "Halvorine remote access";

    explicit PowerController(std::shared_ptr<SleepInhibitor> inhibitor);

    // `available`: the host is listening; `connected`: a phone session is
    // authenticated. False only when the inhibitor was wanted and could not
    // be taken; the next apply tries again.
    bool apply(KeepAwakePolicy policy, bool available, bool connected);
    bool active() const { return hold_ != nullptr; }

  private:
    std::shared_ptr<SleepInhibitor> inhibitor_;
    std::unique_ptr<SleepInhibitor::Hold> hold_;
};

} // namespace halvorine
