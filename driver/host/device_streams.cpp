#include "device_streams.hpp"

#include "pulse_publisher.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <string>
#include <utility>

namespace halvorine::driver {
namespace {

// The application finds the device's streams by this, and takes them for
// the sign that a host serves the device.
constexpr const char* hostID = "app.halvorine.microphone.host";
// The most one IO cycle takes: what the server delivers at once after a
// stall is cut into pieces of this size.
constexpr std::uint32_t largestCycle = 4096;

pa_stream* makeStream(pa_context* context, const char* name) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, hostID);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, PulsePublisher::description);
    pa_stream* stream = pa_stream_new_with_proplist(context, name, &spec, &map, properties);
    pa_proplist_free(properties);
    return stream;
}

void forget(pa_operation* operation) {
    if (operation) {
        pa_operation_unref(operation);
    }
}

void cancel(pa_operation*& operation) {
    if (operation) {
        pa_operation_cancel(operation);
        pa_operation_unref(std::exchange(operation, nullptr));
    }
}

void release(pa_stream*& stream) {
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
}

} // namespace

// The C callbacks, each back into the streams object it was given.
struct DeviceStreams::Callbacks {
    static DeviceStreams& of(void* self) { return *static_cast<DeviceStreams*>(self); }

    static void state(pa_stream* stream, void* self) {
        const auto state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED) {
            of(self).failed(stream);
        } else if (state == PA_STREAM_READY) {
            of(self).ready();
        }
    }

    static void remake(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) { of(self).remake(); }

    static void read(pa_stream*, std::size_t, void* self) { of(self).received(); }

    static void drained(pa_stream*, int, void* self) { of(self).silent(); }

    static void timing(pa_stream*, int success, void* self) { of(self).queueTold(success != 0); }

    static void underflow(pa_stream*, void* self) { of(self).ranDry(); }

    static void event(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
        of(self).refresh();
    }

    static void sink(pa_context*, const pa_sink_info* info, int last, void* self) {
        auto& s = of(self);
        if (info) {
            s.sinkIndex_ = info->index;
        }
        if (last != 0) {
            s.answered();
        }
    }

    static void source(pa_context*, const pa_source_info* info, int last, void* self) {
        auto& s = of(self);
        if (info) {
            s.sourceIndex_ = info->index;
        }
        if (last != 0) {
            s.answered();
        }
    }

    static void input(pa_context*, const pa_sink_input_info* info, int last, void* self) {
        auto& s = of(self);
        if (info && !info->corked) {
            s.playingInto_.push_back(info->sink);
        }
        if (last != 0) {
            s.answered();
        }
    }

    static void output(pa_context*, const pa_source_output_info* info, int last, void* self) {
        auto& s = of(self);
        if (info && !info->corked) {
            s.recordingFrom_.push_back(info->source);
        }
        if (last != 0) {
            s.answered();
        }
    }
};

DeviceStreams::DeviceStreams(DeviceIO& device)
    : device_(device), readAhead_(device.inputLatency().value_or(0)),
      queueFrames_(std::max(readAhead_, leastQueue)), trim_(queueFrames_), toDevice_(largestCycle * 2),
      fromDevice_(largestCycle * 2) {
    // The most kept: all but the last frame of the queue, then a cycle.
    held_.reserve((std::size_t{queueFrames_} + largestCycle) * 2);
}

DeviceStreams::~DeviceStreams() {
    detach();
}

void DeviceStreams::attach(pa_mainloop_api* api, pa_context* context, pa_context* recording) {
    detach();
    api_ = api;
    context_ = context;
    recording_ = recording;
    record_ = makeStream(recording, "Microphone device");
    playback_ = makeStream(context, "Microphone loop-back");
    if (!record_ || !playback_) {
        std::fprintf(stderr, "halvorine-microphone-host: cannot make the device's streams\n");
        detach();
        return;
    }
    pa_stream_set_state_callback(record_, &Callbacks::state, this);
    pa_stream_set_state_callback(playback_, &Callbacks::state, this);
    pa_stream_set_read_callback(record_, &Callbacks::read, this);
    pa_stream_set_underflow_callback(playback_, &Callbacks::underflow, this);

    // Corked until the device is used; never moved elsewhere.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
    pa_buffer_attr input{};
    input.maxlength = static_cast<std::uint32_t>(-1);
    input.fragsize = blockFrames * frameBytes;
    // The device sink renders no further ahead than this recording asks.
    const auto inputFlags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_ADJUST_LATENCY);
    const std::string monitor = std::string(PulsePublisher::sinkName) + ".monitor";
    pa_buffer_attr output{};
    output.maxlength = static_cast<std::uint32_t>(-1);
    output.tlength = (queueFrames_ + queueMargin) * frameBytes;
    output.prebuf = queueFrames_ * frameBytes;
    output.minreq = blockFrames * frameBytes;
    if (pa_stream_connect_record(record_, monitor.c_str(), &input, inputFlags) < 0 ||
        pa_stream_connect_playback(playback_, PulsePublisher::loopbackName, &output, flags, nullptr,
                                   nullptr) < 0) {
        std::fprintf(stderr, "halvorine-microphone-host: cannot connect the device's streams: %s\n",
                     pa_strerror(pa_context_errno(context)));
        detach();
        return;
    }
    pa_context_set_subscribe_callback(context, &Callbacks::event, this);
    forget(pa_context_subscribe(context,
                                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                                    PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
                                nullptr, nullptr));
}

void DeviceStreams::detach() {
    use(false);
    // Asked while the device was used, and not answered yet: a failed
    // restart of its IO leaves it out without a use to end.
    cancel(timing_);
    cancel(silencing_);
    silence_ = SilenceDrain();
    for (pa_operation* operation : questions_) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    questions_.clear();
    pending_ = 0;
    again_ = false;
    release(record_);
    release(playback_);
    if (remake_) {
        api_->time_free(std::exchange(remake_, nullptr));
    }
    if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        forget(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr));
    }
    context_ = nullptr;
    recording_ = nullptr;
}

// A failed stream is of no more use, and the device needs both: they are
// made again, later, on the same connections. A connection that broke is
// the publisher's to see to: it withdraws the device and publishes it anew.
void DeviceStreams::failed(pa_stream* stream) {
    pa_context* context = pa_stream_get_context(stream);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || remake_) {
        return;
    }
    if (!std::exchange(failureSaid_, true)) {
        std::fprintf(stderr,
                     "halvorine-microphone-host: the device's %s stream failed: %s; making both again\n",
                     stream == record_ ? "input" : "output", pa_strerror(pa_context_errno(context)));
    }
    use(false);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(remakeDelay_.count()) * PA_USEC_PER_SEC);
    remakeDelay_ = std::min(remakeDelay_ * 2, longestRemake);
    remake_ = api_->time_new(api_, &when, &Callbacks::remake, this);
}

void DeviceStreams::ready() {
    if (record_ && playback_ && pa_stream_get_state(record_) == PA_STREAM_READY &&
        pa_stream_get_state(playback_) == PA_STREAM_READY) {
        failureSaid_ = false;
        remakeDelay_ = firstRemake;
    }
    refresh();
}

void DeviceStreams::remake() {
    api_->time_free(std::exchange(remake_, nullptr));
    attach(api_, context_, recording_);
}

// Who uses the device, asked anew whenever a stream comes, goes or changes
// anywhere on the server: one question at a time, and one more if something
// changed while it was out.
void DeviceStreams::refresh() {
    if (!context_ || !record_ || !playback_ || pa_stream_get_state(record_) != PA_STREAM_READY ||
        pa_stream_get_state(playback_) != PA_STREAM_READY) {
        return;
    }
    if (pending_ > 0) {
        again_ = true;
        return;
    }
    for (pa_operation* operation : questions_) {
        pa_operation_unref(operation);
    }
    questions_.clear();
    playingInto_.clear();
    recordingFrom_.clear();
    // The server answers in the order it was asked, so both indices are
    // known by the time the lists are.
    const std::string sink = PulsePublisher::sinkName;
    const std::string source = PulsePublisher::sourceName;
    questions_ = {
        pa_context_get_sink_info_by_name(context_, sink.c_str(), &Callbacks::sink, this),
        pa_context_get_source_info_by_name(context_, source.c_str(), &Callbacks::source, this),
        pa_context_get_sink_input_info_list(context_, &Callbacks::input, this),
        pa_context_get_source_output_info_list(context_, &Callbacks::output, this),
    };
    std::erase(questions_, nullptr);
    pending_ = static_cast<int>(questions_.size());
}

void DeviceStreams::answered() {
    if (--pending_ > 0) {
        return;
    }
    const bool playing =
        std::find(playingInto_.begin(), playingInto_.end(), sinkIndex_) != playingInto_.end();
    const bool recording =
        std::find(recordingFrom_.begin(), recordingFrom_.end(), sourceIndex_) != recordingFrom_.end();
    use(playing || recording);
    if (std::exchange(again_, false)) {
        refresh();
    }
}

// Starting, nothing from before may come out: not what the recording kept
// while corked, nor what the loop-back still held, and the plug-in forgets
// its ring as its IO starts. The loop-back starts once the last stop's
// silence has drained (SilenceDrain); until then, what the device gives is
// dropped.
void DeviceStreams::use(bool used) {
    if (used == running_ || !record_ || !playback_) {
        return;
    }
    if (used) {
        if (!device_.startIO()) {
            std::fprintf(stderr, "halvorine-microphone-host: the device's IO did not start\n");
            return;
        }
        running_ = true;
        trim_ = QueueTrim(queueFrames_);
        excess_ = 0;
        ranDry_ = false;
        lastRead_.reset();
        discardRecorded();
        forget(pa_stream_flush(record_, nullptr, nullptr));
        forget(pa_stream_cork(record_, 0, nullptr, nullptr));
        if (silence_.started()) {
            startLoopBack();
        }
    } else {
        running_ = false;
        cancel(timing_);
        device_.stopIO();
        forget(pa_stream_cork(record_, 1, nullptr, nullptr));
        fallSilent();
    }
}

// The loop-back runs at once, empty, and is given its queue whole (deliver):
// PipeWire's Pulse server plays a stream as soon as it holds one of its
// cycles, whatever pre-buffer it granted, and blocks given one by one would
// start it on a block or two less than its queue.
void DeviceStreams::startLoopBack() {
    forget(pa_stream_flush(playback_, nullptr, nullptr));
    forget(pa_stream_cork(playback_, 0, nullptr, nullptr));
    held_.clear();
    toHold_ = queueFrames_;
}

// Stopping, the loop-back is left silent before it is corked: what it still
// held is dropped (nobody records it), and it plays a queue of silence. A
// server that remaps the loop-back through a stream of its own (PipeWire)
// keeps that stream's last block while nobody records the source, and plays
// it to the next recording first: that block must be silence, not the end
// of what was played into the device. The server's drain tells when the
// silence has played (SilenceDrain).
void DeviceStreams::fallSilent() {
    forget(pa_stream_flush(playback_, nullptr, nullptr));
    held_.clear();
    toHold_ = 0;
    const std::uint32_t frames = std::min(queueFrames_, largestCycle);
    std::fill_n(fromDevice_.begin(), std::size_t{frames} * 2, 0.0f);
    pa_stream_write(playback_, fromDevice_.data(), std::size_t{frames} * frameBytes, nullptr, 0,
                    PA_SEEK_RELATIVE);
    if (silence_.stopped()) {
        drainSilence();
    }
}

void DeviceStreams::drainSilence() {
    silencing_ = pa_stream_drain(playback_, &Callbacks::drained, this);
    if (!silencing_) {
        silent();
    }
}

void DeviceStreams::silent() {
    if (silencing_) {
        pa_operation_unref(std::exchange(silencing_, nullptr));
    }
    switch (silence_.ended()) {
    case SilenceDrain::Then::drainAgain:
        drainSilence();
        break;
    case SilenceDrain::Then::cork:
        forget(pa_stream_cork(playback_, 1, nullptr, nullptr));
        break;
    case SilenceDrain::Then::startLoopBack:
        forget(pa_stream_cork(playback_, 1, nullptr, nullptr));
        startLoopBack();
        break;
    }
}

void DeviceStreams::discardRecorded() {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(record_) > 0 && pa_stream_peek(record_, &data, &bytes) == 0 && bytes > 0) {
        pa_stream_drop(record_);
    }
}

void DeviceStreams::received() {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (record_ && pa_stream_readable_size(record_) > 0 && pa_stream_peek(record_, &data, &bytes) == 0 &&
           bytes > 0) {
        if (running_) {
            // A hole (no data) is silence the server did not have.
            const auto* frames = static_cast<const float*>(data);
            // A cycle whose restart failed ends the IO: no more after it.
            for (std::size_t done = 0, total = bytes / frameBytes; done < total && running_;) {
                const auto count =
                    static_cast<std::uint32_t>(std::min<std::size_t>(total - done, largestCycle));
                cycle(frames ? frames + done * 2 : nullptr, count);
                done += count;
            }
        }
        pa_stream_drop(record_);
    }
}

void DeviceStreams::cycle(const float* frames, std::uint32_t count) {
    const std::size_t samples = std::size_t{count} * 2;
    if (frames) {
        std::copy_n(frames, samples, toDevice_.begin());
    } else {
        std::fill_n(toDevice_.begin(), samples, 0.0f);
    }
    device_.write(sampleTime_, std::span(toDevice_.data(), samples));
    device_.read(sampleTime_ + readAhead_, std::span(fromDevice_.data(), samples));
    sampleTime_ += count;
    deliver(fromDevice_.data(), count);

    if (device_.changesRequested()) {
        device_.stopIO();
        device_.performRequestedChanges();
        if (!device_.startIO()) {
            std::fprintf(stderr, "halvorine-microphone-host: the device's IO did not start again\n");
            running_ = false;
            cancel(timing_);
            forget(pa_stream_cork(record_, 1, nullptr, nullptr));
            forget(pa_stream_cork(playback_, 1, nullptr, nullptr));
        }
    }
}

// Plays the plug-in's frames into the loop-back, leaving out the oldest
// while the server holds more than the queue: after the host was not run
// for a while, the server went on, and what the recording delivers at once
// then would only add to the delay for good. From the start of a use, the
// frames are kept until they make the queue, and given at once.
void DeviceStreams::deliver(const float* frames, std::uint32_t count) {
    // The loop-back waits for the last stop's drain.
    if (silence_.out()) {
        return;
    }
    const auto left = static_cast<std::uint32_t>(std::min<std::uint64_t>(excess_, count));
    excess_ -= left;
    frames += std::size_t{left} * 2;
    count -= left;
    if (toHold_ > 0) {
        held_.insert(held_.end(), frames, frames + std::size_t{count} * 2);
        toHold_ -= std::min(toHold_, count);
        if (toHold_ > 0) {
            askQueue();
            return;
        }
        frames = held_.data();
        count = static_cast<std::uint32_t>(held_.size() / 2);
    }
    if (count > 0) {
        pa_stream_write(playback_, frames, std::size_t{count} * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    }
    held_.clear();
    askQueue();
}

// How much the server holds, asked now and then while the device is used:
// its own count of what it played, so that it tells on every server (their
// requests for more are counted each their own way).
void DeviceStreams::askQueue() {
    const auto now = std::chrono::steady_clock::now();
    // Not before the last cut is done: the trim takes each answer for what
    // the server holds after it.
    if (timing_ || excess_ > 0 || now - lastAsked_ < queueCheck) {
        return;
    }
    lastAsked_ = now;
    timing_ = pa_stream_update_timing_info(playback_, &Callbacks::timing, this);
}

void DeviceStreams::queueTold(bool success) {
    pa_operation_unref(std::exchange(timing_, nullptr));
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(playback_) : nullptr;
    if (!running_ || !timing || timing->write_index_corrupt || timing->read_index_corrupt) {
        return;
    }
    const bool played = lastRead_ && timing->read_index > *lastRead_;
    lastRead_ = timing->read_index;
    excess_ = trim_.told((timing->write_index - timing->read_index) / std::int64_t{frameBytes},
                         std::exchange(ranDry_, false), played);
}

void DeviceStreams::ranDry() {
    ranDry_ = true;
}

} // namespace halvorine::driver
