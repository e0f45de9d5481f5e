#pragma once

#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/engine/ports/microphone_playback.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace halvorine {

// Plays the controlling phone's microphone into the virtual microphone
// device, with a small bounded backlog so the voice arrives with little delay:
// a late burst is dropped rather than queued.
//
// Everything but the admission count lives on `queue`, a serial executor of
// its own; the output's reports come back there too. Every stop raises the
// generation, so a report of an output that was torn down finds nothing to
// change.
//
// The backlog is what was handed to the output and has not played yet. The
// output reports what it played when the sound server says so, and a busy
// server says so late, by a hundred milliseconds and more, while it goes on
// playing: counted by the reports alone, frames long played would still
// fill the backlog, and the next ones would be dropped. So what has played
// is reckoned from time as well: from the last report (or the start, or the
// moment more came after the output had run dry) on, at the sample rate,
// never beyond what was handed over, and never more than `reckonLimit`
// ahead of the last report, so a device that really stopped still fills the
// backlog. Each report sets the reckoning back to what the server said.
class MicrophoneOutput : public std::enable_shared_from_this<MicrophoneOutput> {
    struct Private {};

  public:
    // Pieces handed to the output that have not played yet. Sixteen: with
    // the 10 ms frames phones send, the backlog's fifteen and one more; a
    // frame finding sixteen waiting is dropped.
    static constexpr std::size_t pieceLimit = 16;
    // 150 ms: a frame that would raise the backlog above it is dropped.
    static constexpr std::int64_t backlogLimit = 7200;
    // 20 ms: the output starts once this much is queued, so the first gap in
    // the network does not already run it dry.
    static constexpr std::int64_t startThreshold = 960;
    // 300 ms: how far the reckoning may run ahead of the device's last
    // report. The sound servers' main threads, which answer for what was
    // played, were seen stalled for over 100 ms under load, and the threads
    // around them late by up to 300.
    static constexpr std::int64_t reckonLimit = 2 * backlogLimit;
    // Frames that may wait for or run on the queue at once: as many of the
    // 10 ms frames phones send as the backlog holds. A busy machine runs the
    // threads on the frames' way late by over 100 ms now and then, and what
    // they held back then comes at once; frames dropped here were lost for
    // good, and the output ran dry again after the gap. What waits comes out
    // late, but whole, within the backlog limit.
    static constexpr int admissionLimit = static_cast<int>(backlogLimit / 480);
    // While the device is missing, frames look for it at most this often:
    // asking the sound server for each of fifty frames a second would load it
    // for nothing.
    static constexpr auto retryInterval = std::chrono::seconds(1);

    static std::shared_ptr<MicrophoneOutput> create(std::shared_ptr<MicrophonePlayback> playback,
                                                    std::shared_ptr<Executor> queue);
    MicrophoneOutput(Private, std::shared_ptr<MicrophonePlayback> playback, std::shared_ptr<Executor> queue);
    MicrophoneOutput(const MicrophoneOutput&) = delete;
    MicrophoneOutput& operator=(const MicrophoneOutput&) = delete;

    // The controlling phone switched its microphone on or off. Either way the
    // output is built anew or torn down, and the sequence starts afresh.
    void setActive(bool on);
    // One frame of the phone's microphone, from any thread: the registry
    // hands frames on from the phone's network strand. Never waits: a frame
    // that finds the admission limit's worth waiting is dropped at once.
    // Frames and switches are played in the order they were handed over.
    void receive(const AudioFrame& frame);

  private:
    void accept(const AudioFrame& frame);
    void startGraph();
    void stopGraph();
    void played(std::uint64_t generation, std::size_t piece);
    void failed(std::uint64_t generation);
    // Frames of this output played by now, as reckoned.
    std::int64_t playedByNow() const;

    std::shared_ptr<MicrophonePlayback> playback_;
    std::shared_ptr<Executor> queue_;
    std::atomic<int> admission_{admissionLimit};

    // Only on queue_.
    std::unique_ptr<MicrophonePlayback::Output> output_;
    // Converted samples, allocated once: nothing is allocated per frame.
    std::vector<float> samples_;
    struct Piece {
        std::size_t number;
        // Where it ends among the frames handed to this output.
        std::int64_t end;
    };
    // Handed to the output and not yet reported played, oldest first.
    std::deque<Piece> pending_;
    std::size_t nextPiece_ = 0;
    bool active_ = false;
    bool started_ = false;
    // Frames handed to this output, and reported played by it.
    std::int64_t written_ = 0;
    std::int64_t reported_ = 0;
    // The reckoning: `reckonedFrom_` frames had played at `reckonedAt_`,
    // and it plays on from there. None until the output starts.
    std::optional<Executor::Clock::time_point> reckonedAt_;
    std::int64_t reckonedFrom_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<std::uint64_t> lastSequence_;
    std::optional<Executor::Clock::time_point> lastFailedBuild_;
};

} // namespace halvorine
