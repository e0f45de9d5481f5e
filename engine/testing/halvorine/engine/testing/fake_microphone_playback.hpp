#pragma once

#include "halvorine/engine/ports/microphone_playback.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace halvorine::testing {

// A device that plays nothing: it keeps what is enqueued, and the test says
// when buffers are played and when the output breaks. Its reports come on
// the test's thread, standing in for the output's own.
class FakeMicrophonePlayback : public MicrophonePlayback {
  public:
    struct Buffer {
        std::size_t buffer;
        std::vector<float> samples;
    };
    // What one output saw; outlives it, so a test can look at an output that
    // was torn down.
    struct Output {
        Events events;
        std::vector<Buffer> enqueued;
        // Enqueued and not yet reported played, oldest first.
        std::deque<std::size_t> queued;
        bool started = false;
        bool closed = false;
    };

    Availability availability() override {
        ++queries;
        if (unanswered) {
            return Availability::unanswered;
        }
        return present ? Availability::available : Availability::unavailable;
    }
    std::unique_ptr<MicrophonePlayback::Output> open(Events events) override;

    // The output open now; null when none is.
    Output* current();
    // Reports the `count` oldest queued buffers of the current output as
    // played; false when there is no output or too few are queued.
    bool play(std::size_t count = 1);
    // Breaks the current output as a vanished device would.
    bool fail();
    // Every buffer enqueued on any output, in order.
    std::vector<Buffer> allEnqueued() const;

    // Absent unless a test installs it, as on a computer without the driver.
    bool present = false;
    // A sound server that does not reply in time, whatever is there.
    bool unanswered = false;
    bool refuseOpen = false;
    bool refuseEnqueue = false;
    bool refuseStart = false;
    int queries = 0;
    int opens = 0;
    std::vector<std::shared_ptr<Output>> outputs;
};

} // namespace halvorine::testing
