#pragma once

namespace halvorine {

// Counts the frames handed to the phone's audio output and not yet played,
// between a 60 ms prefill and a 150 ms ceiling.
class AudioPlayoutBuffer {
  public:
    static constexpr int prefillFrames = 2880;
    static constexpr int maximumFrames = 7200;

    int frames() const { return frames_; }
    // Enough is queued to start playing.
    bool ready() const { return frames_ >= prefillFrames; }
    // Whether append(count) would refuse the chunk: an empty or negative
    // count, or one that does not fit whole.
    bool wouldOverflow(int count) const;
    // Queues the whole chunk, or nothing.
    void append(int count);
    // Takes `count` played frames off the queue; returns whether it ran empty.
    // A negative count plays nothing and returns false.
    bool rendered(int count);
    void reset() { frames_ = 0; }

  private:
    int frames_ = 0;
};

} // namespace halvorine
