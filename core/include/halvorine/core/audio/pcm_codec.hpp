#pragma once

#include "halvorine/core/audio/audio_buffer_view.hpp"
#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/audio/audio_pcm_buffer.hpp"

#include <cstdint>

// Conversions between captured or playable PCM and audio frames. Every
// failure is ProtocolError malformed, and no partial frame is ever produced.
namespace halvorine::PCMCodec {

// Copies 1...4800 frames of 48 kHz mono or stereo audio, 32-bit float or
// 16-bit integer, interleaved or planar, out of `view` and encodes them. Any
// other form, or buffers too short for the frames they claim, is refused.
AudioFrame capture(const AudioBufferView& view, std::uint64_t sequence);

// One frame of the buffer's 1...4800 frames. Mono is sent on both sides. A
// float sample is clamped to -1...1 and scaled by 32767, rounding halves away
// from zero (so -32768 never occurs); a non-finite one becomes 0. 16-bit
// samples are copied unchanged.
AudioFrame encode(const AudioPCMBuffer& buffer, std::uint64_t sequence);

// A planar 48 kHz stereo float buffer of the frame's samples, each divided by
// 32768.
AudioPCMBuffer playback(const AudioFrame& frame);

} // namespace halvorine::PCMCodec
