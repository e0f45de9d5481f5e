#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvorine {

// Samples of one format held in memory: what captured audio is copied into
// before conversion, and what play-out hands to an audio output.
//
// Exactly one of the two sample stores is in use. Planar buffers keep one
// array per channel; interleaved buffers keep a single array of
// frameLength × channelCount samples, frame by frame.
struct AudioPCMBuffer {
    double sampleRate = 0;
    int channelCount = 0;
    bool interleaved = false;
    std::size_t frameLength = 0;
    std::vector<std::vector<float>> floatChannelData;
    std::vector<std::vector<std::int16_t>> int16ChannelData;
};

} // namespace halvorine
