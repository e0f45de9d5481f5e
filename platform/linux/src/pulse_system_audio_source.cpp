#include "halvorine/platform/pulse_system_audio_source.hpp"

#include "pulse_handles.hpp"

#include <algorithm>
#include <optional>
#include <pulse/pulseaudio.h>
#include <string>
#include <utility>

namespace halvorine {

namespace {

struct StreamRelease {
    void operator()(pa_stream* stream) const {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

constexpr std::size_t bytesPerFrame = SystemAudioSource::channels * sizeof(float);

} // namespace

// One start-to-stop run. Everything but the constructor and the destructor
// runs on the main loop's thread, with its lock held.
//
// The run records the monitor of whatever output is the server's default,
// following it as it changes: the server announces a change of its default
// (the user picked another output, or the one in use went away and it fell
// back on another), and the run then records the new default's monitor with
// a stream of its own. A stream is never moved by the server, so it cannot
// land on our own microphone's sink; a default that is that sink is never
// followed. A run that begins on that sink says so and waits for the
// output the user picks next.
//
// A run made ready ahead of its start records held: its stream is made
// corked, the server sends it nothing, and the start only uncorks it.
struct PulseSystemAudioSource::Run {
    OnPiece onPiece;
    OnError onError;
    bool failed = false;
    // Why it failed before anyone was told (a run made ready ahead).
    std::optional<SystemAudioError> failure;
    // Pieces go to onPiece; otherwise the stream is corked.
    bool delivering = false;
    // The default output is our microphone's sink and nothing was recorded
    // yet; whether whoever listens was told so.
    bool onOwnMicrophone = false;
    bool toldOwnMicrophone = false;
    // A stream was made at least once: losing the server is then a broken
    // stream, no longer a server that was never there.
    bool streamed = false;
    // The output whose monitor `stream` records.
    std::string sink;
    std::unique_ptr<pa_threaded_mainloop, MainloopFree> loop;
    std::unique_ptr<pa_context, ContextRelease> context;
    std::unique_ptr<pa_stream, StreamRelease> stream;

    void fail(SystemAudioError error) {
        if (failed) {
            return;
        }
        failed = true;
        failure = error;
        if (stream) {
            pa_stream_set_read_callback(stream.get(), nullptr, nullptr);
        }
        if (onError) {
            try {
                onError(error);
            } catch (...) {
                // Nothing may unwind into libpulse; the failure is reported.
            }
        }
    }

    // Nothing is recorded yet, and the default output is our microphone's
    // sink: why nothing comes is said once, and the run goes on waiting. A
    // run made ready ahead tells it at its start.
    void ownMicrophone() {
        onOwnMicrophone = true;
        if (!onError || std::exchange(toldOwnMicrophone, true)) {
            return;
        }
        try {
            onError(SystemAudioError::ownMicrophone);
        } catch (...) {
            // Nothing may unwind into libpulse; the run goes on.
        }
    }

    // Asks which output is the default now; serverInfo answers.
    void lookUpDefault() {
        std::unique_ptr<pa_operation, OperationRelease> lookup(
            pa_context_get_server_info(context.get(), &Run::serverInfo, this));
        if (!lookup) {
            fail(streamed ? SystemAudioError::streamFailed : SystemAudioError::unavailable);
        }
    }

    static void contextState(pa_context* context, void* self) {
        auto* run = static_cast<Run*>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            pa_context_set_subscribe_callback(context, &Run::serverChanged, run);
            std::unique_ptr<pa_operation, OperationRelease> subscribe(
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
            if (!subscribe) {
                run->fail(SystemAudioError::unavailable);
                return;
            }
            run->lookUpDefault();
            break;
        }
        case PA_CONTEXT_FAILED:
            run->fail(run->streamed ? SystemAudioError::streamFailed : SystemAudioError::unavailable);
            break;
        case PA_CONTEXT_TERMINATED:
            run->fail(SystemAudioError::streamFailed);
            break;
        default:
            break;
        }
    }

    static void serverChanged(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
        auto* run = static_cast<Run*>(self);
        if (!run->failed) {
            run->lookUpDefault();
        }
    }

    static void serverInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* run = static_cast<Run*>(self);
        if (run->failed) {
            return;
        }
        const std::string sink = info && info->default_sink_name ? info->default_sink_name : "";
        if (run->stream && sink == run->sink) {
            return;
        }
        if (sink.empty() || sink == microphoneSinkName) {
            if (!run->streamed && sink.empty()) {
                run->fail(SystemAudioError::unavailable);
            } else if (!run->streamed) {
                run->ownMicrophone();
            }
            // Unless it failed, the run keeps what it records, or waits
            // without a stream for an output it may record.
            return;
        }
        run->record(sink);
    }

    // Records the monitor of `output` in place of whatever was recorded.
    void record(const std::string& output) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sampleRate),
                                  static_cast<std::uint8_t>(channels)};
        // A run that never recorded was refused by the server; one that did
        // lost its audio.
        const SystemAudioError error =
            streamed ? SystemAudioError::streamFailed : SystemAudioError::unavailable;
        stream.reset(pa_stream_new(context.get(), "System audio", &spec, nullptr));
        sink = output;
        streamed = true;
        if (!stream) {
            fail(error);
            return;
        }
        pa_stream_set_state_callback(stream.get(), &Run::streamState, this);
        pa_stream_set_read_callback(stream.get(), &Run::readable, this);
        // Ask for reads of about one piece, so audio leaves the server with
        // no more delay than the pieces themselves add.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(maxPieceFrames * bytesPerFrame);
        const std::string monitor = output + ".monitor";
        if (pa_stream_connect_record(stream.get(), monitor.c_str(), &attributes,
                                     static_cast<pa_stream_flags_t>(
                                         PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                         (delivering ? PA_STREAM_NOFLAGS : PA_STREAM_START_CORKED))) < 0) {
            fail(error);
        }
    }

    // Uncorks the stream or corks it; a stream still being made is set
    // once it is ready.
    void setDelivering(bool on) {
        delivering = on;
        if (stream && pa_stream_get_state(stream.get()) == PA_STREAM_READY) {
            cork();
        }
    }

    void cork() {
        if (static_cast<bool>(pa_stream_is_corked(stream.get())) == !delivering) {
            return;
        }
        std::unique_ptr<pa_operation, OperationRelease> corking(
            pa_stream_cork(stream.get(), delivering ? 0 : 1, nullptr, nullptr));
        if (!corking) {
            fail(SystemAudioError::streamFailed);
        }
    }

    static void streamState(pa_stream* stream, void* self) {
        auto* run = static_cast<Run*>(self);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            // The run was started, or held, while its stream was made.
            if (stream == run->stream.get()) {
                run->cork();
            }
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            // The server ends a stream whose output goes away, and only
            // then announces the default it falls back on. An output that
            // is still there means the stream itself broke; one that went
            // is followed by the default.
            run->lostStream();
            break;
        default:
            break;
        }
    }

    // Asks whether the output of the stream that ended is still there.
    void lostStream() {
        std::unique_ptr<pa_operation, OperationRelease> lookup(
            pa_context_get_sink_info_by_name(context.get(), sink.c_str(), &Run::lostSink, this));
        if (!lookup) {
            fail(SystemAudioError::streamFailed);
        }
    }

    static void lostSink(pa_context*, const pa_sink_info*, int eol, void* self) {
        auto* run = static_cast<Run*>(self);
        if (run->failed || !run->stream || !ended(run->stream.get())) {
            // A stream on the new default records already.
            return;
        }
        if (eol == 0) {
            run->fail(SystemAudioError::streamFailed);
        } else if (eol < 0) {
            run->stream.reset();
            run->lookUpDefault();
        }
    }

    static bool ended(pa_stream* stream) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
    }

    static void readable(pa_stream* stream, std::size_t, void* self) {
        auto* run = static_cast<Run*>(self);
        while (!run->failed) {
            const void* data = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(stream, &data, &size) < 0) {
                run->fail(SystemAudioError::streamFailed);
                return;
            }
            if (size == 0) {
                return;
            }
            // A hole (null data) is audio the server lost: there is nothing
            // to send for it, and the receiver copes with gaps anyway. What
            // was on its way when the stream was corked is nobody's.
            if (data && run->delivering) {
                run->deliver(static_cast<const float*>(data), size / bytesPerFrame);
            }
            pa_stream_drop(stream);
        }
    }

    void deliver(const float* samples, std::size_t frames) {
        for (std::size_t done = 0; done < frames && !failed;) {
            const std::size_t count = std::min(maxPieceFrames, frames - done);
            try {
                onPiece(std::span<const float>(samples + done * channels, count * channels), count);
            } catch (...) {
                // Nothing may unwind into libpulse; the piece is lost.
            }
            done += count;
        }
    }
};

PulseSystemAudioSource::PulseSystemAudioSource() = default;

PulseSystemAudioSource::PulseSystemAudioSource(Options options) : options_(std::move(options)) {}

PulseSystemAudioSource::~PulseSystemAudioSource() {
    stop();
}

void PulseSystemAudioSource::prepare() {
    if (!run_) {
        run_ = open({}, {}, false);
    }
}

bool PulseSystemAudioSource::failed() const {
    if (!run_) {
        return false;
    }
    LoopLock lock(run_->loop.get());
    return run_->failed;
}

void PulseSystemAudioSource::start(OnPiece onPiece, OnError onError) {
    if (run_ && !run_->onPiece) {
        // Made ready ahead: the stream is there, or on its way.
        std::optional<SystemAudioError> failure;
        {
            LoopLock lock(run_->loop.get());
            run_->onPiece = std::move(onPiece);
            run_->onError = std::move(onError);
            if (run_->failed) {
                failure = run_->failure;
            } else {
                run_->setDelivering(true);
                if (run_->onOwnMicrophone && !std::exchange(run_->toldOwnMicrophone, true)) {
                    failure = SystemAudioError::ownMicrophone;
                }
            }
        }
        if (failure && run_->onError) {
            // The loop told nobody; it is this caller's to hear.
            run_->onError(*failure);
        }
        return;
    }
    stop();
    run_ = open(std::move(onPiece), std::move(onError), true);
}

std::unique_ptr<PulseSystemAudioSource::Run> PulseSystemAudioSource::open(OnPiece onPiece, OnError onError,
                                                                          bool delivering) {
    auto run = std::make_unique<Run>();
    run->onPiece = std::move(onPiece);
    run->onError = std::move(onError);
    run->delivering = delivering;
    run->loop.reset(pa_threaded_mainloop_new());
    if (!run->loop) {
        // No thread to report on: the caller's thread is the only one left.
        if (run->onError) {
            run->onError(SystemAudioError::unavailable);
        }
        return nullptr;
    }
    pa_threaded_mainloop_set_name(run->loop.get(), "halvorine-sysaudio");
    {
        LoopLock lock(run->loop.get());
        run->context.reset(pa_context_new(pa_threaded_mainloop_get_api(run->loop.get()), "Halvorine"));
        if (run->context) {
            pa_context_set_state_callback(run->context.get(), &Run::contextState, run.get());
            if (pa_context_connect(run->context.get(),
                                   options_.server.empty() ? nullptr : options_.server.c_str(),
                                   PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                run->context.reset();
            }
        }
    }
    if (!run->context || pa_threaded_mainloop_start(run->loop.get()) < 0) {
        // A refused connect may already have reported itself through the
        // state callback; fail() says it once either way.
        run->fail(SystemAudioError::unavailable);
        return run->onPiece ? nullptr : std::move(run);
    }
    return run;
}

void PulseSystemAudioSource::hold(bool held) {
    if (run_) {
        LoopLock lock(run_->loop.get());
        if (!run_->failed) {
            run_->setDelivering(!held);
        }
    }
}

std::unique_ptr<PulseSystemAudioSource> PulseSystemAudioSourceFactory::prepared() {
    auto source = std::make_unique<PulseSystemAudioSource>(options_);
    source->prepare();
    return source;
}

// The next run's source is made ready as soon as this one is taken, so that
// a stream of ours is always there to keep the output's buffer short.
std::unique_ptr<SystemAudioSource> PulseSystemAudioSourceFactory::create() {
    std::lock_guard lock(mutex_);
    std::unique_ptr<PulseSystemAudioSource> source = std::move(ready_);
    if (!source || source->failed()) {
        // A server that went away since may be back: try it afresh.
        source = std::make_unique<PulseSystemAudioSource>(options_);
    }
    if (keepReady_) {
        ready_ = prepared();
    }
    return source;
}

void PulseSystemAudioSourceFactory::keepReady(bool ready) {
    std::lock_guard lock(mutex_);
    keepReady_ = ready;
    if (!ready) {
        ready_.reset();
    } else if (!ready_ || ready_->failed()) {
        ready_ = prepared();
    }
}

void PulseSystemAudioSource::stop() {
    if (!run_) {
        return;
    }
    // Joins the loop's thread: afterwards no callback of ours can run, and
    // the Pulse objects can go without the lock.
    pa_threaded_mainloop_stop(run_->loop.get());
    run_->stream.reset();
    run_->context.reset();
    run_->loop.reset();
    run_.reset();
}

} // namespace halvorine
