// When the microphone's audio-server host asks the sound server to drain the
// silence it plays into its loop-back on stopping, and when it starts the
// loop-back again, against a stream that drains as PipeWire's Pulse server
// does: a drain stays armed until the stream next runs dry uncorked,
// whoever waits for a drain is answered when the stream's drain ends,
// whichever drain that end was for, and the stream stays drained until it
// is corked. A drain that ends while the device is used leaves the
// microphone silent for the rest of the use.
#include "device_streams.hpp"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace halvorine::driver {
namespace {

using Then = DeviceStreams::SilenceDrain::Then;

// The loop-back's stream at PipeWire's Pulse server, as far as drains go,
// as its debug log showed it: neither a flush nor a cork lets an armed drain
// go, and only corking wakes a stream its drain left drained.
class FakeLoopBack {
  public:
    // Drains asked are numbered from 1.
    void drain(int id) {
        armed_ = true;
        waiting_ = id;
    }
    void cork(bool corked) {
        corked_ = corked;
        if (corked) {
            drained_ = false;
        }
    }
    // Runs dry: an armed drain starts to end.
    void runDry() {
        if (!corked_ && armed_ && !ending_) {
            armed_ = false;
            ending_ = true;
        }
    }
    // The drain's end reaches the server: the drain waited for, if any
    // (0: none).
    int endDrain() {
        if (!std::exchange(ending_, false)) {
            return 0;
        }
        drained_ = true;
        return std::exchange(waiting_, 0);
    }
    // Plays nothing, running.
    bool stuck() const { return drained_ && !corked_; }
    bool corked() const { return corked_; }

  private:
    bool corked_ = true;
    bool armed_ = false;
    bool ending_ = false;
    bool drained_ = false;
    int waiting_ = 0;
};

// What the host does and what the server does, in the order the server sees
// them.
enum class Step {
    // The device stops: the loop-back is given silence, the host may ask
    // for a drain.
    stop,
    // The device is used: the loop-back starts, unless a drain is out;
    // starting, it runs, empty, so it runs dry.
    start,
    // The loop-back runs dry: the silence played, or a stall.
    runDry,
    // A drain's end reaches the server, which answers whoever waits.
    endDrain,
};

struct Outcome {
    bool stuckWhileUsed = false;
    bool corked = false;
};

Outcome play(const std::vector<Step>& steps) {
    DeviceStreams::SilenceDrain rule;
    FakeLoopBack server;
    int next = 0;
    int asked = 0;
    bool used = false;
    Outcome outcome;
    const auto ask = [&] {
        asked = ++next;
        server.drain(asked);
    };
    const auto startLoopBack = [&] {
        server.cork(false);
        server.runDry();
    };
    for (const Step step : steps) {
        switch (step) {
        case Step::stop:
            used = false;
            if (rule.stopped()) {
                ask();
            }
            break;
        case Step::start:
            used = true;
            if (rule.started()) {
                startLoopBack();
            }
            break;
        case Step::runDry:
            server.runDry();
            break;
        case Step::endDrain:
            if (const int answered = server.endDrain(); answered != 0 && answered == asked) {
                asked = 0;
                switch (rule.ended()) {
                case Then::drainAgain:
                    ask();
                    break;
                case Then::cork:
                    server.cork(true);
                    break;
                case Then::startLoopBack:
                    server.cork(true);
                    startLoopBack();
                    break;
                }
            }
            break;
        }
        outcome.stuckWhileUsed = outcome.stuckWhileUsed || (used && server.stuck());
    }
    outcome.corked = server.corked();
    return outcome;
}

// Each ends stopped, its last drain ended: the loop-back is corked, and it
// never stopped playing while the device was used.
TEST(LoopBackSilence, NoDrainOutlivesTheStopsItWasAskedFor) {
    using enum Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"stopped, the silence played", {start, stop, runDry, endDrain}},
        {"used again before the silence played, then a stall",
         {start, stop, start, runDry, endDrain, runDry, stop, runDry, endDrain}},
        {"used again as the drain ends",
         {start, stop, runDry, start, endDrain, runDry, stop, runDry, endDrain}},
        {"stopped again before the drain ended",
         {start, stop, start, stop, runDry, endDrain, runDry, endDrain, start, endDrain, runDry, stop, runDry,
          endDrain}},
        {"three quick uses, then one with a stall",
         {start, stop, start, stop, start, stop, runDry, endDrain, runDry, endDrain, start, endDrain, runDry,
          stop, runDry, endDrain}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = play(c.steps);
        EXPECT_FALSE(outcome.stuckWhileUsed) << c.name;
        EXPECT_TRUE(outcome.corked) << c.name;
    }
}

} // namespace
} // namespace halvorine::driver
