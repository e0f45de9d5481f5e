#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <cstddef>
#include <memory>

namespace halvorine::phone {

// Where the phone's microphone sound comes from: 48 kHz interleaved stereo
// 16-bit PCM, handed out a chunk at a time as the session paces it.
class MicrophoneSource {
  public:
    virtual ~MicrophoneSource() = default;
    // The next `frames` frames, fewer at the end of the sound, or nothing
    // once it is over.
    virtual Bytes next(std::size_t frames) = 0;
};

// A sine of `hertz` (finite, above 0 and below 24000) on both sides at a
// quarter of full scale, without end.
std::unique_ptr<MicrophoneSource> toneSource(double hertz);

// The samples given, once.
std::unique_ptr<MicrophoneSource> recordingSource(Bytes pcm);

} // namespace halvorine::phone
