// The microphone's audio-server host's streams on a sound server of the
// test's own, with the device's sink, loop-back and source loaded as the
// publisher loads them, and a stand-in for the plug-in that can fail as the
// plug-in itself never does. The streams run on a main loop of the test's
// own, so that the test can act between two of its callbacks.
#include "device_streams.hpp"
#include "private_pulse.hpp"
#include "pulse_publisher.hpp"
#include "test_services.hpp"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pulse/pulseaudio.h>
#include <string>
#include <vector>

namespace halvorine::driver {
namespace {

using testing::PrivatePulse;
using testing::waitUntil;

const std::string deviceMonitor = std::string(PulsePublisher::sinkName) + ".monitor";

// The device's three parts, under the names the streams look for.
std::string deviceModules() {
    const std::string format = " format=float32le rate=48000 channels=2\n";
    return std::string("load-module module-null-sink sink_name=") + PulsePublisher::loopbackName + format +
           "load-module module-remap-source source_name=" + PulsePublisher::sourceName +
           " master=" + PulsePublisher::loopbackName + ".monitor" + format +
           "load-module module-null-sink sink_name=" + PulsePublisher::sinkName + format;
}

// The plug-in as the streams see it, counting what they ask of it. Told to,
// it asks for a configuration change after a cycle and then refuses to
// start again, calling `refused` on the loop's thread as it does.
class StandInDevice : public DeviceIO {
  public:
    std::optional<std::uint32_t> inputLatency() override { return 480; }
    bool startIO() override {
        if (++starts > 1 && refuseRestart) {
            if (refused) {
                refused();
            }
            return false;
        }
        return true;
    }
    void stopIO() override {}
    bool write(double, std::span<float>) override {
        ++cycles;
        return true;
    }
    bool read(double, std::span<float> frames) override {
        std::fill(frames.begin(), frames.end(), 0.0F);
        return true;
    }
    bool changesRequested() override { return refuseRestart && cycles > 0; }
    void performRequestedChanges() override {}

    std::atomic<bool> refuseRestart = false;
    std::function<void()> refused;
    std::atomic<int> starts = 0;
    std::atomic<int> cycles = 0;
};

// A threaded main loop with the two connections the publisher gives the
// streams, both ready.
class Loop {
  public:
    explicit Loop(const std::string& server) : loop_(pa_threaded_mainloop_new()) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        context_ = pa_context_new(api, "device streams test");
        recording_ = pa_context_new(api, "device streams test");
        for (pa_context* c : {context_, recording_}) {
            pa_context_set_state_callback(
                c,
                [](pa_context*, void* loop) {
                    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
                },
                loop_);
            pa_context_connect(c, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        }
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        while (PA_CONTEXT_IS_GOOD(state(context_)) && PA_CONTEXT_IS_GOOD(state(recording_)) &&
               (state(context_) != PA_CONTEXT_READY || state(recording_) != PA_CONTEXT_READY)) {
            pa_threaded_mainloop_wait(loop_);
        }
        ready_ = state(context_) == PA_CONTEXT_READY && state(recording_) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(loop_);
    }
    ~Loop() {
        pa_threaded_mainloop_stop(loop_);
        for (pa_context* c : {context_, recording_}) {
            pa_context_set_state_callback(c, nullptr, nullptr);
            pa_context_disconnect(c);
            pa_context_unref(c);
        }
        pa_threaded_mainloop_free(loop_);
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool ready() const { return ready_; }

    // Runs `body` on the test's thread with the loop's lock held, as the
    // loop's own callbacks run.
    void locked(const std::function<void()>& body) {
        pa_threaded_mainloop_lock(loop_);
        body();
        pa_threaded_mainloop_unlock(loop_);
    }
    void attach(DeviceStreams& streams) {
        locked([&] { streams.attach(pa_threaded_mainloop_get_api(loop_), context_, recording_); });
    }
    // Asks the server something on the streams' connection and waits for the
    // answer: every answer to what was asked before it has been handled.
    bool roundTrip() {
        // Naming the client again changes nothing and is answered in turn.
        return ask([&](pa_context_success_cb_t answer, void* wait) {
            return pa_context_set_name(context_, "device streams test", answer, wait);
        });
    }
    // Has the server end a stream of someone else's, as a user can
    // (`kill` is pa_context_kill_sink_input or _source_output); whether it did.
    using Kill = pa_operation* (*)(pa_context*, std::uint32_t, pa_context_success_cb_t, void*);
    bool kill(Kill kill, const std::string& index) {
        return ask([&](pa_context_success_cb_t answer, void* wait) {
            return kill(context_, static_cast<std::uint32_t>(std::stoul(index)), answer, wait);
        });
    }

  private:
    static pa_context_state_t state(pa_context* c) { return pa_context_get_state(c); }

    // Asks with `question` and waits for the answer; whether it succeeded.
    bool ask(const std::function<pa_operation*(pa_context_success_cb_t answer, void* wait)>& question) {
        struct Wait {
            pa_threaded_mainloop* loop;
            std::optional<bool> success;
        } wait{loop_, std::nullopt};
        pa_threaded_mainloop_lock(loop_);
        pa_operation* operation = question(
            [](pa_context*, int success, void* data) {
                auto* w = static_cast<Wait*>(data);
                w->success = success != 0;
                pa_threaded_mainloop_signal(w->loop, 0);
            },
            &wait);
        while (operation && !wait.success && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            pa_threaded_mainloop_wait(loop_);
        }
        if (operation) {
            pa_operation_unref(operation);
        }
        pa_threaded_mainloop_unlock(loop_);
        return wait.success.value_or(false);
    }

    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
    pa_context* recording_ = nullptr;
    bool ready_ = false;
};

// The host's two streams on the server: its recording of the device's sink
// and its playback into the loop-back; empty while there is none.
struct HostStreams {
    std::string recording;
    std::string playback;
};
HostStreams hostStreams(const PrivatePulse& pulse) {
    HostStreams streams;
    std::string monitor, loopback;
    for (const auto& source : pulse.shortList("sources")) {
        if (source.size() >= 2 && source[1] == deviceMonitor) {
            monitor = source[0];
        }
    }
    for (const auto& sink : pulse.shortList("sinks")) {
        if (sink.size() >= 2 && sink[1] == PulsePublisher::loopbackName) {
            loopback = sink[0];
        }
    }
    for (const auto& output : pulse.shortList("source-outputs")) {
        if (output.size() >= 2 && output[1] == monitor) {
            streams.recording = output[0];
        }
    }
    for (const auto& input : pulse.shortList("sink-inputs")) {
        if (input.size() >= 2 && input[1] == loopback) {
            streams.playback = input[0];
        }
    }
    return streams;
}

class DeviceStreamsTest : public ::testing::Test {
  protected:
    void SetUp() override { HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio"); }
};

// A restart of the device's IO that fails while the server is still to
// answer how much the loop-back holds: the question must go with the
// streams, or its answer comes to streams that are no longer there (a
// stream of none, or an object already destroyed).
TEST_F(DeviceStreamsTest, AnAnswerDueAfterAFailedRestartNeverReachesDetachedStreams) {
    PrivatePulse pulse(deviceModules());
    ASSERT_TRUE(pulse.ready());
    Loop loop(pulse.server());
    ASSERT_TRUE(loop.ready());
    StandInDevice device;
    std::atomic<bool> refused = false;
    // The first cycle of a use asks the server how much it holds, then finds
    // the change the device asked for and restarts its IO. The server stops
    // before the question leaves: it is still to answer once the test goes
    // on.
    device.refuseRestart = true;
    device.refused = [&] {
        pulse.pause();
        refused = true;
    };
    std::optional<DeviceStreams> streams(device);
    loop.attach(*streams);

    const testing::Recording recording(pulse.server(), PulsePublisher::sourceName);
    ASSERT_TRUE(recording.started());
    ASSERT_TRUE(waitUntil([&] { return refused.load(); })) << "the device's IO never restarted";
    EXPECT_EQ(device.cycles, 1);

    loop.locked([&] { streams->detach(); });
    pulse.resume();
    EXPECT_TRUE(loop.roundTrip());
    loop.locked([&] { streams.reset(); });
    EXPECT_TRUE(loop.roundTrip()) << "the streams' connection lives on";
}

// A stream the server ends while the connection lives on is made again, the
// other with it, and the device runs again for whoever still uses it.
TEST_F(DeviceStreamsTest, AStreamTheServerEndsIsMadeAgain) {
    struct Case {
        const char* name;
        std::string HostStreams::*stream;
        Loop::Kill kill;
    };
    const Case cases[] = {
        {.name = "the recording of the device's sink",
         .stream = &HostStreams::recording,
         .kill = &pa_context_kill_source_output},
        {.name = "the playback into the loop-back",
         .stream = &HostStreams::playback,
         .kill = &pa_context_kill_sink_input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivatePulse pulse(deviceModules());
        ASSERT_TRUE(pulse.ready());
        Loop loop(pulse.server());
        ASSERT_TRUE(loop.ready());
        StandInDevice device;
        std::optional<DeviceStreams> streams(device);
        loop.attach(*streams);
        const testing::Recording recording(pulse.server(), PulsePublisher::sourceName);
        ASSERT_TRUE(recording.started());
        HostStreams before;
        ASSERT_TRUE(waitUntil([&] {
            before = hostStreams(pulse);
            return device.cycles > 0 && !before.recording.empty() && !before.playback.empty();
        })) << "the device never ran";
        ASSERT_EQ(device.starts, 1);

        ASSERT_TRUE(loop.kill(c.kill, before.*c.stream));
        EXPECT_TRUE(waitUntil([&] { return device.starts >= 2; })) << "the device's IO never started again";
        const int cycles = device.cycles;
        EXPECT_TRUE(waitUntil([&] { return device.cycles > cycles; })) << "no cycle since";
        const HostStreams after = hostStreams(pulse);
        EXPECT_FALSE(after.recording.empty());
        EXPECT_FALSE(after.playback.empty());
        EXPECT_NE(after.*c.stream, before.*c.stream);
        loop.locked([&] { streams.reset(); });
    }
}

} // namespace
} // namespace halvorine::driver
