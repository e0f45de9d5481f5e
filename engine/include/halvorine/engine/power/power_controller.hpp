#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/power/keep_awake_policy.hpp"
#include "halvorine/engine/ports/sleep_inhibitor.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace halvorine {

// Holds the idle-sleep inhibitor exactly while the keep-awake policy wants
// it. One request per change of the wanted state, none for a repeat.
//
// It lives on the engine executor, which never waits for the inhibitor: a
// request is asked for and answered later, there. An answer that does not
// come within `answerTimeout` counts as a refusal, and a late one is let go.
class PowerController {
  public:
    // What the system shows as the reason the computer stays awake.
    static constexpr const char* reason = "Halvorine remote access";
    // The inhibitors promise to answer within a few seconds; this bounds one
    // that breaks its promise.
    static constexpr auto answerTimeout = std::chrono::seconds(5);

    PowerController(std::shared_ptr<SleepInhibitor> inhibitor, std::shared_ptr<Executor> engine);
    ~PowerController();
    PowerController(const PowerController&) = delete;
    PowerController& operator=(const PowerController&) = delete;

    // `available`: the host is listening; `connected`: a phone session is
    // authenticated. Returns at once. False when the inhibitor was wanted and
    // could not be taken: in this call when the inhibitor refused at once,
    // or in the first apply after a refusal that came later (each refusal is
    // said once). The apply after that tries again.
    bool apply(KeepAwakePolicy policy, bool available, bool connected);
    bool active() const;
    // Whether the last refusal said came from a system with nothing to ask
    // for the inhibitor at all: trying again does not help there.
    bool inhibitorMissing() const;
    // Whether a request waits for its answer.
    bool pending() const;

    // Runs on the engine executor when a request that was still open when
    // apply returned has been answered, or timed out. The owner applies
    // again to learn how it went.
    void setOnSettled(std::function<void()> onSettled);

  private:
    struct State;
    bool request();

    std::shared_ptr<State> state_;
};

} // namespace halvorine
