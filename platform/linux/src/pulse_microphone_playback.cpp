#include "halvorine/platform/pulse_microphone_playback.hpp"

#include "halvorine/core/base/real_time_priority.hpp"
#include "pulse_handles.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <pulse/pulseaudio.h>
#include <string>
#include <utility>
#include <vector>

namespace halvorine {

namespace {

constexpr std::size_t bytesPerFrame = MicrophonePlayback::channels * sizeof(float);
using Availability = MicrophonePlayback::Availability;

pa_usec_t usec(std::chrono::microseconds duration) {
    return static_cast<pa_usec_t>(duration.count());
}

} // namespace

// The main loop and the one context on it. Everything but the constructor and
// the destructor runs with the loop's lock held.
struct PulseMicrophonePlayback::Connection {
    Options options;
    std::unique_ptr<pa_threaded_mainloop, MainloopFree> loop;
    std::unique_ptr<pa_context, ContextRelease> context;

    explicit Connection(Options o) : options(std::move(o)) {
        loop.reset(pa_threaded_mainloop_new());
        if (loop) {
            pa_threaded_mainloop_set_name(loop.get(), "halvorine-mic");
            pa_mainloop_api_once(
                pa_threaded_mainloop_get_api(loop.get()),
                [](pa_mainloop_api*, void*) { askRealTimePriority(); }, nullptr);
            if (pa_threaded_mainloop_start(loop.get()) < 0) {
                loop.reset();
            }
        }
    }
    ~Connection() {
        if (loop) {
            // Joins the loop's thread: afterwards the context can go without
            // the lock.
            pa_threaded_mainloop_stop(loop.get());
            context.reset();
        }
    }

    pa_usec_t deadline() const { return pa_rtclock_now() + usec(options.timeout); }

    void signal() { pa_threaded_mainloop_signal(loop.get(), 0); }

    // Sleeps on the loop's signal until `done` holds or the deadline passes;
    // whether it holds. The timer that wakes the wait is made through
    // `on`, any context of this loop.
    template <class Done> bool waitUntil(pa_context* on, Done done, pa_usec_t deadline) {
        struct Expiry {
            pa_threaded_mainloop* loop;
            bool expired = false;
        } expiry{loop.get()};
        pa_time_event* timer = pa_context_rttime_new(
            on, deadline,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                auto* e = static_cast<Expiry*>(data);
                e->expired = true;
                pa_threaded_mainloop_signal(e->loop, 0);
            },
            &expiry);
        while (!done() && !expiry.expired) {
            pa_threaded_mainloop_wait(loop.get());
        }
        if (timer) {
            pa_threaded_mainloop_get_api(loop.get())->time_free(timer);
        }
        return done();
    }

    // A context not yet connected, in place of the last one.
    void makeContext() {
        context.reset(pa_context_new(pa_threaded_mainloop_get_api(loop.get()), "Halvorine"));
        if (context) {
            pa_context_set_state_callback(
                context.get(), [](pa_context*, void* self) { static_cast<Connection*>(self)->signal(); },
                this);
        }
    }

    // The context, connected anew when the last one broke; null when the
    // server cannot be reached before the deadline.
    pa_context* ready(pa_usec_t deadline) {
        if (!loop) {
            return nullptr;
        }
        if (!context || (pa_context_get_state(context.get()) != PA_CONTEXT_UNCONNECTED &&
                         !PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())))) {
            makeContext();
        }
        if (!context) {
            return nullptr;
        }
        if (pa_context_get_state(context.get()) == PA_CONTEXT_UNCONNECTED) {
            if (pa_context_connect(context.get(), options.server.empty() ? nullptr : options.server.c_str(),
                                   PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                context.reset();
                return nullptr;
            }
        }
        auto settled = [this] {
            const auto state = pa_context_get_state(context.get());
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        };
        waitUntil(context.get(), settled, deadline);
        return pa_context_get_state(context.get()) == PA_CONTEXT_READY ? context.get() : nullptr;
    }

    // Whether the server has the microphone's sink and a host serves it: a
    // stream of the host records the sink's monitor. A host that was killed
    // leaves the sink behind, and nothing would come out of the device.
    // Unanswered when the server did not say before the deadline.
    Availability sinkAvailability(pa_context* c, pa_usec_t deadline) {
        struct Lookup {
            Connection* connection;
            int pending = 2;
            std::optional<std::uint32_t> monitor;
            std::vector<std::uint32_t> served;
        } lookup{.connection = this, .monitor = {}, .served = {}};
        // The server answers in the order it was asked; both answers are
        // read once the second is in.
        std::unique_ptr<pa_operation, OperationRelease> sink(pa_context_get_sink_info_by_name(
            c, deviceUID,
            [](pa_context*, const pa_sink_info* info, int last, void* data) {
                auto* l = static_cast<Lookup*>(data);
                if (info && info->name && std::strcmp(info->name, deviceUID) == 0) {
                    l->monitor = info->monitor_source;
                }
                // An unknown name ends the lookup with an error (last < 0).
                if (last != 0 && --l->pending == 0) {
                    l->connection->signal();
                }
            },
            &lookup));
        std::unique_ptr<pa_operation, OperationRelease> recorders(pa_context_get_source_output_info_list(
            c,
            [](pa_context*, const pa_source_output_info* info, int last, void* data) {
                auto* l = static_cast<Lookup*>(data);
                const char* application =
                    info ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID) : nullptr;
                if (application && std::strcmp(application, PulseMicrophonePlayback::hostID) == 0) {
                    l->served.push_back(info->source);
                }
                if (last != 0 && --l->pending == 0) {
                    l->connection->signal();
                }
            },
            &lookup));
        if (!sink || !recorders) {
            for (auto* operation : {sink.get(), recorders.get()}) {
                if (operation) {
                    pa_operation_cancel(operation);
                }
            }
            return Availability::unavailable;
        }
        if (!waitUntil(
                c, [&] { return lookup.pending == 0; }, deadline)) {
            // Their callbacks must not find the lookup gone.
            pa_operation_cancel(sink.get());
            pa_operation_cancel(recorders.get());
            return Availability::unanswered;
        }
        const bool served = lookup.monitor && std::find(lookup.served.begin(), lookup.served.end(),
                                                        *lookup.monitor) != lookup.served.end();
        return served ? Availability::available : Availability::unavailable;
    }

    // The device as the server has it now: unanswered while the server is
    // still being reached at the deadline, unavailable when it refused or
    // is not there at all.
    Availability availability() {
        const pa_usec_t until = deadline();
        if (pa_context* c = ready(until)) {
            return sinkAvailability(c, until);
        }
        return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())) ? Availability::unanswered
                                                                                  : Availability::unavailable;
    }
};

namespace {

// One playback stream on the microphone's sink. Its callbacks run on the
// loop's thread with the lock held; its methods take the lock.
class PulseOutput final : public MicrophonePlayback::Output {
  public:
    PulseOutput(std::shared_ptr<PulseMicrophonePlayback::Connection> connection,
                MicrophonePlayback::Events events)
        : connection_(std::move(connection)), events_(std::move(events)) {}

    ~PulseOutput() override {
        LoopLock lock(connection_->loop.get());
        for (pa_operation* operation : {timing_, cork_}) {
            if (operation) {
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
            }
        }
        if (timer_) {
            pa_threaded_mainloop_get_api(connection_->loop.get())->time_free(timer_);
        }
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }

    // Handed out: failures are reported from here on.
    void markReady() { ready_ = true; }

    // With the lock held: a stream on the sink, once the server has
    // confirmed it plays into exactly that sink with the buffering asked.
    bool connect(pa_context* context, pa_usec_t deadline) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE,
                                  static_cast<std::uint32_t>(MicrophonePlayback::sampleRate),
                                  static_cast<std::uint8_t>(MicrophonePlayback::channels)};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        stream_ = pa_stream_new(context, "Microphone", &spec, &map);
        if (!stream_) {
            return false;
        }
        pa_stream_set_state_callback(stream_, &PulseOutput::streamState, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength =
            static_cast<std::uint32_t>(PulseMicrophonePlayback::targetFrames * bytesPerFrame);
        attributes.prebuf =
            static_cast<std::uint32_t>(PulseMicrophonePlayback::prebufferFrames * bytesPerFrame);
        attributes.minreq =
            static_cast<std::uint32_t>(PulseMicrophonePlayback::requestFrames * bytesPerFrame);
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        // Corked until the output starts; not moved, ever: a stream whose
        // sink goes away fails instead of following the default.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_playback(stream_, MicrophonePlayback::deviceUID, &attributes, flags, nullptr,
                                       nullptr) < 0) {
            return false;
        }
        connection_->waitUntil(
            context,
            [this] {
                const auto state = pa_stream_get_state(stream_);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            deadline);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            return false;
        }
        const char* device = pa_stream_get_device_name(stream_);
        if (!device || std::strcmp(device, MicrophonePlayback::deviceUID) != 0) {
            return false;
        }
        // A server that kept its own, longer pre-buffer would never start
        // the stream under the backlog limit.
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
        return granted && granted->prebuf <= attributes.prebuf;
    }

    bool enqueue(std::size_t buffer, std::span<const float> samples) override {
        LoopLock lock(connection_->loop.get());
        if (failed_) {
            return false;
        }
        const std::size_t bytes = samples.size_bytes();
        if (pa_stream_write(stream_, samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return false;
        }
        written_ += static_cast<std::int64_t>(bytes);
        pending_.push_back({buffer, written_});
        if (startWanted_ && !started_ && !cork_ && holdsPrebuffer() && !uncork()) {
            fail();
        }
        followTiming();
        return true;
    }

    // Plays from the moment the stream holds the pre-buffer, which PipeWire's
    // Pulse server does not wait for: it plays a stream as soon as it holds
    // one of its cycles, whatever pre-buffer it granted, and the stream then
    // runs on a cycle or two instead of 80 ms, dry at the first frames that
    // come 20 ms late. So the stream stays corked until it holds the
    // pre-buffer, on either server.
    bool start() override {
        LoopLock lock(connection_->loop.get());
        if (failed_ || startWanted_) {
            return !failed_;
        }
        startWanted_ = true;
        if (!holdsPrebuffer()) {
            return true;
        }
        if (!uncork()) {
            return false;
        }
        connection_->waitUntil(
            pa_stream_get_context(stream_), [this] { return started_ || failed_ || !cork_; },
            connection_->deadline());
        if (cork_) {
            // Unanswered in time: its answer is no longer waited for, and
            // the start may be asked again.
            pa_operation_cancel(cork_);
            pa_operation_unref(std::exchange(cork_, nullptr));
            startWanted_ = false;
        }
        return started_;
    }

  private:
    static void streamState(pa_stream* stream, void* self) {
        auto* output = static_cast<PulseOutput*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            output->fail();
        }
        output->connection_->signal();
    }

    void fail() {
        if (!failed_) {
            failed_ = true;
            if (ready_) {
                events_.failed();
            }
        }
    }

    bool holdsPrebuffer() const {
        return written_ >=
               static_cast<std::int64_t>(PulseMicrophonePlayback::prebufferFrames * bytesPerFrame);
    }

    // Asks the server to play; the answer starts the timing reports, or
    // fails the output.
    bool uncork() {
        cork_ = pa_stream_cork(
            stream_, 0,
            [](pa_stream*, int success, void* self) {
                auto* output = static_cast<PulseOutput*>(self);
                pa_operation_unref(std::exchange(output->cork_, nullptr));
                if (success != 0) {
                    output->started_ = true;
                    output->followTiming();
                } else {
                    output->fail();
                }
                output->connection_->signal();
            },
            this);
        return cork_ != nullptr;
    }

    // Asks the server how far it has read every few milliseconds while
    // buffers wait on a running stream: one question at a time, the next
    // one a little after the last answer.
    void followTiming() {
        if (!started_ || pending_.empty() || failed_ || timerArmed_ || timing_) {
            return;
        }
        pa_context* context = pa_stream_get_context(stream_);
        const pa_usec_t next = pa_rtclock_now() + usec(PulseMicrophonePlayback::timingInterval);
        if (timer_) {
            pa_context_rttime_restart(context, timer_, next);
        } else {
            timer_ = pa_context_rttime_new(
                context, next,
                [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
                    auto* output = static_cast<PulseOutput*>(self);
                    output->timerArmed_ = false;
                    output->askTiming();
                },
                this);
        }
        timerArmed_ = timer_ != nullptr;
    }

    void askTiming() {
        if (failed_) {
            return;
        }
        timing_ = pa_stream_update_timing_info(
            stream_,
            [](pa_stream* stream, int success, void* self) {
                auto* output = static_cast<PulseOutput*>(self);
                pa_operation_unref(std::exchange(output->timing_, nullptr));
                const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
                if (timing && !timing->read_index_corrupt) {
                    output->release(timing->read_index);
                }
                output->followTiming();
            },
            this);
    }

    void release(std::int64_t readIndex) {
        while (!pending_.empty() && pending_.front().end <= readIndex) {
            const std::size_t buffer = pending_.front().buffer;
            pending_.pop_front();
            events_.played(buffer);
        }
    }

    struct Pending {
        std::size_t buffer;
        // Where the buffer ends in the stream, in bytes from its start.
        std::int64_t end;
    };

    std::shared_ptr<PulseMicrophonePlayback::Connection> connection_;
    MicrophonePlayback::Events events_;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    pa_operation* timing_ = nullptr;
    pa_operation* cork_ = nullptr;
    std::deque<Pending> pending_;
    std::int64_t written_ = 0;
    bool timerArmed_ = false;
    // Started by the caller, and playing (the server took the start).
    bool startWanted_ = false;
    bool started_ = false;
    bool failed_ = false;
    // Handed out: from here on a failure is reported. Before, it is the
    // open's to answer.
    bool ready_ = false;
};

} // namespace

PulseMicrophonePlayback::PulseMicrophonePlayback() : PulseMicrophonePlayback(Options{}) {}

PulseMicrophonePlayback::PulseMicrophonePlayback(Options options)
    : connection_(std::make_shared<Connection>(std::move(options))) {}

PulseMicrophonePlayback::~PulseMicrophonePlayback() = default;

MicrophonePlayback::Availability PulseMicrophonePlayback::availability() {
    if (!connection_->loop) {
        return Availability::unavailable;
    }
    LoopLock lock(connection_->loop.get());
    return connection_->availability();
}

std::unique_ptr<MicrophonePlayback::Output> PulseMicrophonePlayback::open(Events events) {
    if (!connection_->loop) {
        return nullptr;
    }
    std::unique_ptr<PulseOutput> output;
    {
        LoopLock lock(connection_->loop.get());
        const pa_usec_t deadline = connection_->deadline();
        pa_context* context = connection_->ready(deadline);
        if (!context || connection_->sinkAvailability(context, deadline) != Availability::available) {
            return nullptr;
        }
        output = std::make_unique<PulseOutput>(connection_, std::move(events));
        if (!output->connect(context, deadline)) {
            return nullptr;
        }
        output->markReady();
    }
    return output;
}

} // namespace halvorine
