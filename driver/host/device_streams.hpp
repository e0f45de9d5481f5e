#pragma once

#include "device_io.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_stream;
struct pa_time_event;

namespace halvorine::driver {

// The device's IO, run on two streams of the sound server: a recording of
// the device sink's monitor brings what programs play into the device, one
// IO cycle of the plug-in per block it delivers (the plug-in's sample times
// only need to rise), and what the plug-in's input gives back is played
// into the loop-back sink, whose monitor the published source remaps. The
// server's clock paces both.
//
// Each cycle reads the input as far ahead of the output as the device's
// input latency allows, so that the latency the plug-in adds is not spent
// in its ring but queued at the server, where it rides out a late cycle:
// the way through takes the device's latency and the streams' own
// fragments, and a host that is not run in time for a while costs no gap
// as long as the queue lasts.
//
// IO runs only while the device is used: while a program plays into its
// sink or records from its source. Otherwise both streams are corked and
// the device's IO is stopped, so an idle device wakes nobody.
//
// A stream the server ends while the connection lives on (killed by the
// user, its device gone for a moment) takes the other with it: both are made
// anew a second later, then after twice as long each time they fail again.
//
// Everything runs on the publisher's loop thread, with its lock held.
class DeviceStreams {
  public:
    // What the recording asks the server for at a time: 10.7 ms, small
    // against the device's latency. PipeWire runs everything linked to the
    // device's sink (the program playing into it as well) in cycles of the
    // smallest fragment any of them asks, and a cycle the machine does not
    // run within its length loses its samples: with the CPUs taken away
    // for 6 ms now and then, as a virtual machine's are, 5.3-ms cycles lost
    // a hundred per 10 s where the 10.7-ms cycles that programs recording a
    // voice ask for lost next to none.
    static constexpr std::uint32_t blockFrames = 512;
    // The least queued at the server, whatever the device says, and how far
    // beyond its queue the loop-back may run for good before the excess is
    // dropped, oldest first: after a stall the server goes on while the
    // host does not, and what the recording then delivers at once would
    // otherwise add to the delay for as long as the device is used.
    static constexpr std::uint32_t leastQueue = 2 * blockFrames;
    static constexpr std::uint32_t queueMargin = blockFrames;
    // For good: in each of this many answers in a row. A sound server that
    // delivers the recording in bursts (PipeWire's Pulse server, on a busy
    // machine) shows the queue a few blocks over now and then, and back the
    // next time; dropping those would only cut the voice.
    static constexpr std::size_t trimAnswers = 3;
    // Beyond this, one answer is enough: a burst that large is a stall's
    // backlog, and every pulse of voice waits behind it until it is cut.
    static constexpr std::uint32_t stallMargin = 4 * blockFrames;
    static constexpr std::size_t frameBytes = 2 * sizeof(float);
    // How often the server is asked how much it holds while the device is
    // used.
    static constexpr std::chrono::milliseconds queueCheck{100};

    // The frames to leave out of the loop-back after the server's last
    // answers how much it holds (oldest first), against a queue of `queue`:
    // all beyond the queue when the last is beyond the stall margin, else
    // the least of `trimAnswers` answers beyond the queue, once that is
    // beyond the margin.
    static constexpr std::uint64_t excessOf(std::span<const std::int64_t> answers, std::uint32_t queue) {
        if (!answers.empty() && answers.back() > std::int64_t{queue} + stallMargin) {
            return static_cast<std::uint64_t>(answers.back() - queue);
        }
        if (answers.size() < trimAnswers) {
            return 0;
        }
        const std::int64_t least = *std::min_element(answers.begin(), answers.end());
        return least > std::int64_t{queue} + queueMargin ? static_cast<std::uint64_t>(least - queue) : 0;
    }

    // The trim, fed one answer at a time. A server may need more queued
    // than the device asks, as PipeWire's Pulse server came to after CPU
    // stops: it ran dry as soon as the queue was cut to the device's, played
    // silence until it had as much as before, and was cut every 100 ms for
    // as long as the device was used. So a cut must show in the count: when
    // the server ran dry after a cut, the answers since never came down by
    // it, and the rule asks to cut again, the server's count is taken for
    // the queue from then on (what it holds beyond is left as an offset)
    // instead. A cut that did not run the server dry was only followed by
    // more backlog (a start's, on PipeWire, comes in pieces), which is cut.
    // And a server that played nothing since it was last asked (PipeWire's,
    // on a busy machine, stopped reading the loop-back for seconds after a
    // start) has no backlog to cut: it waits, and cutting what it is given
    // only keeps it waiting.
    class QueueTrim {
      public:
        explicit QueueTrim(std::uint32_t queue) : queue_(queue) {}

        // The frames to leave out of the loop-back after `answer`, how much
        // the server says it holds once the last cut is done, whether it
        // ran dry since the answer before, and whether it played anything
        // since.
        std::uint64_t told(std::int64_t answer, bool ranDry, bool played) {
            dry_ = dry_ || ranDry;
            if (!played) {
                return 0;
            }
            const std::int64_t count = answer - offset_;
            if (owing_ && count <= owed_ + std::int64_t{queueMargin}) {
                owing_ = false;
            }
            if (answers_.size() == trimAnswers) {
                answers_.erase(answers_.begin());
            }
            answers_.push_back(count);
            const std::uint64_t excess = excessOf(answers_, queue_);
            if (excess == 0) {
                owing_ = owing_ && ++sinceCut_ < trimAnswers;
                return 0;
            }
            // What was heard so far told of the queue before the cut.
            answers_.clear();
            if (std::exchange(owing_, false) && dry_) {
                offset_ += static_cast<std::int64_t>(excess);
                return 0;
            }
            owing_ = true;
            owed_ = count - static_cast<std::int64_t>(excess);
            sinceCut_ = 0;
            dry_ = false;
            return excess;
        }

      private:
        std::uint32_t queue_;
        std::vector<std::int64_t> answers_;
        std::int64_t offset_ = 0;
        // The count the last cut should bring the server's down to, while
        // no answer showed it yet, and the answers since it: as many as it
        // may take the rule to cut again, the cut is judged by. Whether the
        // server ran dry since the cut.
        bool owing_ = false;
        std::int64_t owed_ = 0;
        std::size_t sinceCut_ = 0;
        bool dry_ = false;
    };

    // When to ask the server to drain the silence played into the loop-back
    // on stopping, when the loop-back may start again, and what to do once
    // the server says a drain ended. PipeWire's Pulse server keeps a drain
    // armed until the stream next runs dry uncorked, whatever was flushed
    // or corked meanwhile, and answers whoever waits for a drain when the
    // stream's drain ends, whichever drain that end was for; a stream whose
    // drain ended stays drained until it is corked. So no drain is let go or
    // asked while another is out, and none is out while the device is used:
    // a use that begins while the last stop's silence drains starts the
    // loop-back once it drained, corked and run anew. Otherwise the next
    // running dry drained the stream in the middle of a use (a stall, or a
    // start), and the microphone fell silent for the rest of it.
    class SilenceDrain {
      public:
        enum class Then { drainAgain, cork, startLoopBack };

        // The device stops: whether to ask for a drain now.
        bool stopped() {
            running_ = false;
            again_ = out_;
            return !std::exchange(out_, true);
        }
        // The device is used: whether the loop-back may start now.
        bool started() {
            running_ = true;
            again_ = false;
            return !out_;
        }
        // The server says the drain asked ended; or it was never asked, or
        // the streams went.
        Then ended() {
            out_ = false;
            if (running_) {
                return Then::startLoopBack;
            }
            if (std::exchange(again_, false)) {
                out_ = true;
                return Then::drainAgain;
            }
            return Then::cork;
        }
        // Whether a drain is out: while the device is used, the loop-back
        // waits for it.
        bool out() const { return out_; }

      private:
        bool running_ = false;
        bool out_ = false;
        bool again_ = false;
    };

    // How long after a stream failed both are made again, the first time and
    // at the most.
    static constexpr std::chrono::seconds firstRemake{1};
    static constexpr std::chrono::seconds longestRemake{64};

    explicit DeviceStreams(DeviceIO& device);
    ~DeviceStreams();
    DeviceStreams(const DeviceStreams&) = delete;
    DeviceStreams& operator=(const DeviceStreams&) = delete;

    // Once the device is published on `context`: makes both streams, corked,
    // the recording on `recording`, a connection nothing else uses (see
    // PulsePublisher::Options), and starts watching who uses the device.
    // `api` is the loop both connections run on.
    void attach(pa_mainloop_api* api, pa_context* context, pa_context* recording);
    // Before the device is withdrawn, or once the connection broke: stops
    // IO and lets both streams go.
    void detach();

    struct Callbacks;

  private:
    void refresh();
    void answered();
    void use(bool used);
    void received();
    void cycle(const float* frames, std::uint32_t count);
    void deliver(const float* frames, std::uint32_t count);
    void startLoopBack();
    void fallSilent();
    void drainSilence();
    void silent();
    void discardRecorded();
    void askQueue();
    void queueTold(bool success);
    void ranDry();
    void failed(pa_stream* stream);
    void ready();
    void remake();

    DeviceIO& device_;
    pa_mainloop_api* api_ = nullptr;
    pa_context* context_ = nullptr;
    pa_context* recording_ = nullptr;
    pa_stream* record_ = nullptr;
    pa_stream* playback_ = nullptr;
    std::uint32_t sinkIndex_ = UINT32_MAX;
    std::uint32_t sourceIndex_ = UINT32_MAX;
    // The question of who uses the device under way: its operations, the
    // answers still to come, whether another question is due after it, and
    // what the answers said so far (the sinks played into and the sources
    // recorded from by running streams).
    std::vector<pa_operation*> questions_;
    int pending_ = 0;
    bool again_ = false;
    std::vector<std::uint32_t> playingInto_;
    std::vector<std::uint32_t> recordingFrom_;
    bool running_ = false;
    // Making both streams again after one failed: when, how long the next
    // wait is, and whether the failure was said (once, until both run).
    pa_time_event* remake_ = nullptr;
    std::chrono::seconds remakeDelay_ = firstRemake;
    bool failureSaid_ = false;
    // The drain of the silence played into the loop-back on stopping, until
    // the server says it ended.
    SilenceDrain silence_;
    pa_operation* silencing_ = nullptr;
    // What the loop-back is still to be given, once it starts, before what
    // it was given so far goes to the server at once.
    std::uint32_t toHold_ = 0;
    std::vector<float> held_;
    // The last question how much the server holds, while it is out, and
    // when it was asked; the frames still to be left out of the loop-back
    // since its last cut, whether the loop-back ran dry since the last
    // answer, and where the server had read it to then.
    pa_operation* timing_ = nullptr;
    std::chrono::steady_clock::time_point lastAsked_;
    std::uint64_t excess_ = 0;
    bool ranDry_ = false;
    std::optional<std::int64_t> lastRead_;
    // How far ahead of the output the input is read, and as much is queued
    // at the server before it plays.
    const std::uint32_t readAhead_;
    const std::uint32_t queueFrames_;
    // What the answers how much the server holds are judged by, against
    // that queue.
    QueueTrim trim_;
    double sampleTime_ = 0;
    std::vector<float> toDevice_;
    std::vector<float> fromDevice_;
};

} // namespace halvorine::driver
