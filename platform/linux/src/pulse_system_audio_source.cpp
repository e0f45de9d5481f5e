#include "halvorine/platform/pulse_system_audio_source.hpp"

#include "pulse_handles.hpp"

#include <algorithm>
#include <pulse/pulseaudio.h>
#include <string>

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
struct PulseSystemAudioSource::Run {
    OnPiece onPiece;
    OnError onError;
    bool failed = false;
    std::unique_ptr<pa_threaded_mainloop, MainloopFree> loop;
    std::unique_ptr<pa_context, ContextRelease> context;
    std::unique_ptr<pa_stream, StreamRelease> stream;

    void fail(SystemAudioError error) {
        if (failed) {
            return;
        }
        failed = true;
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

    static void contextState(pa_context* context, void* self) {
        auto* run = static_cast<Run*>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            std::unique_ptr<pa_operation, OperationRelease> lookup(
                pa_context_get_server_info(context, &Run::serverInfo, run));
            if (!lookup) {
                run->fail(SystemAudioError::unavailable);
            }
            break;
        }
        case PA_CONTEXT_FAILED:
            // Lost after the stream ran is a broken stream; before, the
            // server was never there for us.
            run->fail(run->stream ? SystemAudioError::streamFailed : SystemAudioError::unavailable);
            break;
        case PA_CONTEXT_TERMINATED:
            run->fail(SystemAudioError::streamFailed);
            break;
        default:
            break;
        }
    }

    static void serverInfo(pa_context* context, const pa_server_info* info, void* self) {
        auto* run = static_cast<Run*>(self);
        if (run->failed) {
            return;
        }
        if (!info || !info->default_sink_name || !*info->default_sink_name) {
            run->fail(SystemAudioError::unavailable);
            return;
        }
        const std::string sink = info->default_sink_name;
        if (sink == microphoneSinkName) {
            run->fail(SystemAudioError::ownMicrophone);
            return;
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sampleRate),
                                  static_cast<std::uint8_t>(channels)};
        run->stream.reset(pa_stream_new(context, "System audio", &spec, nullptr));
        if (!run->stream) {
            run->fail(SystemAudioError::unavailable);
            return;
        }
        pa_stream_set_state_callback(run->stream.get(), &Run::streamState, run);
        pa_stream_set_read_callback(run->stream.get(), &Run::readable, run);
        // Ask for reads of about one piece, so audio leaves the server with
        // no more delay than the pieces themselves add.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(maxPieceFrames * bytesPerFrame);
        const std::string monitor = sink + ".monitor";
        if (pa_stream_connect_record(
                run->stream.get(), monitor.c_str(), &attributes,
                static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
            run->fail(SystemAudioError::unavailable);
        }
    }

    static void streamState(pa_stream* stream, void* self) {
        auto* run = static_cast<Run*>(self);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            run->fail(SystemAudioError::streamFailed);
            break;
        default:
            break;
        }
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
            // to send for it, and the receiver copes with gaps anyway.
            if (data) {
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

void PulseSystemAudioSource::start(OnPiece onPiece, OnError onError) {
    stop();
    auto run = std::make_unique<Run>();
    run->onPiece = std::move(onPiece);
    run->onError = std::move(onError);
    run->loop.reset(pa_threaded_mainloop_new());
    if (!run->loop) {
        // No thread to report on: the caller's thread is the only one left.
        if (run->onError) {
            run->onError(SystemAudioError::unavailable);
        }
        return;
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
        return;
    }
    run_ = std::move(run);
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
