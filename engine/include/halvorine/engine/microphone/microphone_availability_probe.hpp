#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/engine/ports/microphone_playback.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace halvorine {

// Asks, away from the engine thread, whether the virtual microphone device
// exists, and answers on the engine thread. One question at a time: a poll
// while one is pending does nothing.
//
// A question the sound system leaves unanswered must neither freeze the
// answer for good nor change it: after `timeout`, or when the query itself
// gives up, the poll answers what the last answered question said (false
// before any), and the next one may ask again. A slow sound server is not a
// missing device, and taking it for one would switch a phone's microphone
// off in the middle of a call. The worker never holds more than one
// question, so a sound server that hangs costs one blocked worker, not one
// per tick.
class MicrophoneAvailabilityProbe : public std::enable_shared_from_this<MicrophoneAvailabilityProbe> {
    struct Private {};

  public:
    using Query = std::function<MicrophonePlayback::Availability()>;
    static constexpr auto timeout = std::chrono::seconds(2);

    // `engine`: where polls come from and answers go; `worker`: where the
    // query runs.
    static std::shared_ptr<MicrophoneAvailabilityProbe> create(Query query, std::shared_ptr<Executor> engine,
                                                               std::shared_ptr<Executor> worker);
    MicrophoneAvailabilityProbe(Private, Query query, std::shared_ptr<Executor> engine,
                                std::shared_ptr<Executor> worker);
    // Cancels a pending poll: it delivers nothing.
    ~MicrophoneAvailabilityProbe();
    MicrophoneAvailabilityProbe(const MicrophoneAvailabilityProbe&) = delete;
    MicrophoneAvailabilityProbe& operator=(const MicrophoneAvailabilityProbe&) = delete;

    // On the engine executor. `delivery` runs there later with the answer,
    // unless the probe is gone by then.
    void poll(std::function<void(bool)> delivery);

  private:
    void finish(MicrophonePlayback::Availability availability);

    Query query_;
    std::shared_ptr<Executor> engine_;
    std::shared_ptr<Executor> worker_;
    // A poll waits for its answer.
    bool pending_ = false;
    // The worker runs a query, possibly for a poll that already timed out.
    bool querying_ = false;
    // What the last answered question said.
    bool available_ = false;
    std::function<void(bool)> delivery_;
    std::unique_ptr<ScheduledTask> deadline_;
};

} // namespace halvorine
