#pragma once

#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/engine/ports/microphone_playback.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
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
class MicrophoneOutput : public std::enable_shared_from_this<MicrophoneOutput> {
    struct Private {};

  public:
    // Each holds 100 ms, the largest frame a phone sends. Sixteen: with the
    // 10 ms frames phones send, the backlog's fifteen and one being filled;
    // a frame finding none free was lost.
    static constexpr std::size_t bufferCount = 16;
    static constexpr std::size_t bufferFrames = AudioFrame::maxFrames;
    // 150 ms: a frame that would raise the backlog above it is dropped.
    static constexpr std::int64_t backlogLimit = 7200;
    // 20 ms: the output starts once this much is queued, so the first gap in
    // the network does not already run it dry.
    static constexpr std::int64_t startThreshold = 960;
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
    void played(std::uint64_t generation, std::size_t buffer);
    void failed(std::uint64_t generation);

    std::shared_ptr<MicrophonePlayback> playback_;
    std::shared_ptr<Executor> queue_;
    std::atomic<int> admission_{admissionLimit};

    // Only on queue_.
    std::unique_ptr<MicrophonePlayback::Output> output_;
    // Converted samples, allocated once: nothing is allocated per frame.
    std::vector<std::vector<float>> buffers_;
    std::vector<std::size_t> availableBuffers_;
    // Buffers handed to the output and not yet played, with their frames.
    std::map<std::size_t, std::int64_t> pending_;
    bool active_ = false;
    bool started_ = false;
    // The backlog: frames in pending_.
    std::int64_t frames_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<std::uint64_t> lastSequence_;
    std::optional<Executor::Clock::time_point> lastFailedBuild_;
};

} // namespace halvorine
