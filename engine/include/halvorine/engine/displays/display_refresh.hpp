#pragma once

#include "halvorine/core/base/executor.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace halvorine {

// When the host reads its displays again after the screen configuration
// changed: a reconfiguration arrives as a burst of reports, so the refresh
// waits a quarter second after the first and takes the rest of the burst
// with it; whatever arrives while it waits or runs costs one more pass,
// however much it is. While another operation holds the host it looks again
// every 50 ms instead of refusing.
//
// A capture that failed asks for a refresh too (a watched monitor that was
// unplugged fails the next grab before its report arrives), but only so
// often in a row without a frame between: then another one would not help.
//
// Lives on the engine executor; its events are never called inside the call
// that caused them.
class DisplayRefresh : public std::enable_shared_from_this<DisplayRefresh> {
    struct Private {};

  public:
    using Completion = std::function<void()>;

    static constexpr auto debounce = std::chrono::milliseconds(250);
    static constexpr auto busyRetry = std::chrono::milliseconds(50);
    // Failed captures in a row, without a frame, that a refresh may mend.
    static constexpr int rebuildLimit = 2;

    static std::shared_ptr<DisplayRefresh> create(std::shared_ptr<Executor> engine);
    DisplayRefresh(Private, std::shared_ptr<Executor> engine);
    ~DisplayRefresh();
    DisplayRefresh(const DisplayRefresh&) = delete;
    DisplayRefresh& operator=(const DisplayRefresh&) = delete;

    // Whether another operation holds the host now; asked when a refresh is
    // due.
    std::function<bool()> isBusy;
    // A refresh is due: `done` once it is through.
    std::function<void(Completion done)> onRefresh;

    // The screen configuration changed.
    void schedule();
    // The capture failed. False once it has failed `rebuildLimit` times
    // since its last frame; otherwise a refresh is scheduled.
    bool captureFailed();
    // The capture delivered: whatever failed before is over.
    void frameDelivered() { failures_ = 0; }

  private:
    void loop();
    void whenIdle();

    std::shared_ptr<Executor> engine_;
    // Whether the loop runs, the wait it is in, and whether a change came
    // that the loop has not yet taken.
    bool running_ = false;
    std::unique_ptr<ScheduledTask> wait_;
    bool pending_ = false;
    int failures_ = 0;
};

} // namespace halvorine
