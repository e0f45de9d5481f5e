#include "halvorine/core/audio/pcm_codec.hpp"

#include "halvorine/core/wire/protocol_error.hpp"

#include <cmath>
#include <cstring>

namespace halvorine::PCMCodec {

namespace {

[[noreturn]] void refuse() {
    throw ProtocolError(ProtocolError::Code::malformed);
}

bool acceptedShape(double sampleRate, int channelCount, std::size_t frames) {
    return frames >= 1 && frames <= AudioFrame::maxFrames && sampleRate == AudioFrame::sampleRate &&
           (channelCount == 1 || channelCount == 2);
}

// The arrays of one sample store must hold every sample the buffer claims,
// however the buffer was put together.
template <class T> bool coversFrames(const std::vector<std::vector<T>>& store, const AudioPCMBuffer& buffer) {
    const auto channels = static_cast<std::size_t>(buffer.channelCount);
    if (buffer.interleaved) {
        return store.size() == 1 && store[0].size() >= buffer.frameLength * channels;
    }
    if (store.size() != channels) {
        return false;
    }
    for (const auto& channel : store) {
        if (channel.size() < buffer.frameLength) {
            return false;
        }
    }
    return true;
}

std::int16_t fromFloat(float x) {
    if (!std::isfinite(x)) {
        return 0;
    }
    if (x >= 1) {
        return 32767;
    }
    // float × 32767 is exact in double, so rounding sees the true product.
    const double scaled = static_cast<double>(x < -1 ? -1.0f : x) * 32767.0;
    return static_cast<std::int16_t>(std::round(scaled));
}

std::int16_t fromSample(float x) {
    return fromFloat(x);
}
std::int16_t fromSample(std::int16_t x) {
    return x;
}

void putLittle16(std::uint8_t* at, std::int16_t value) {
    const auto u = static_cast<std::uint16_t>(value);
    at[0] = static_cast<std::uint8_t>(u);
    at[1] = static_cast<std::uint8_t>(u >> 8);
}

template <class T> Bytes interleave(const std::vector<std::vector<T>>& store, const AudioPCMBuffer& buffer) {
    const auto channels = static_cast<std::size_t>(buffer.channelCount);
    const std::size_t right = channels == 2 ? 1 : 0; // mono goes to both sides
    const auto sample = [&](std::size_t i, std::size_t c) {
        return buffer.interleaved ? store[0][i * channels + c] : store[c][i];
    };
    Bytes pcm(buffer.frameLength * AudioFrame::bytesPerFrame);
    for (std::size_t i = 0; i < buffer.frameLength; ++i) {
        putLittle16(&pcm[i * 4], fromSample(sample(i, 0)));
        putLittle16(&pcm[i * 4 + 2], fromSample(sample(i, right)));
    }
    return pcm;
}

template <class T> std::vector<std::vector<T>> copySamples(const AudioBufferView& view) {
    const auto channels = static_cast<std::size_t>(view.channelCount);
    const std::size_t arrays = view.interleaved ? 1 : channels;
    const std::size_t perArray = view.interleaved ? view.frameCount * channels : view.frameCount;
    if (view.buffers.size() != arrays) {
        refuse();
    }
    std::vector<std::vector<T>> store(arrays);
    for (std::size_t a = 0; a < arrays; ++a) {
        if (view.buffers[a].size() < perArray * sizeof(T)) {
            refuse();
        }
        store[a].resize(perArray);
        // The capture source gives no alignment guarantee: copy, never cast.
        std::memcpy(store[a].data(), view.buffers[a].data(), perArray * sizeof(T));
    }
    return store;
}

} // namespace

AudioFrame capture(const AudioBufferView& view, std::uint64_t sequence) {
    using Kind = AudioBufferView::SampleKind;
    if (!acceptedShape(view.sampleRate, view.channelCount, view.frameCount)) {
        refuse();
    }
    AudioPCMBuffer buffer;
    buffer.sampleRate = view.sampleRate;
    buffer.channelCount = view.channelCount;
    buffer.interleaved = view.interleaved;
    buffer.frameLength = view.frameCount;
    if (view.sampleKind == Kind::floatingPoint && view.bitsPerSample == 32) {
        buffer.floatChannelData = copySamples<float>(view);
    } else if (view.sampleKind == Kind::signedInteger && view.bitsPerSample == 16) {
        buffer.int16ChannelData = copySamples<std::int16_t>(view);
    } else {
        refuse();
    }
    return encode(buffer, sequence);
}

AudioFrame encode(const AudioPCMBuffer& buffer, std::uint64_t sequence) {
    if (!acceptedShape(buffer.sampleRate, buffer.channelCount, buffer.frameLength)) {
        refuse();
    }
    if (!buffer.floatChannelData.empty()) {
        if (!coversFrames(buffer.floatChannelData, buffer)) {
            refuse();
        }
        return AudioFrame{sequence, interleave(buffer.floatChannelData, buffer)};
    }
    if (!buffer.int16ChannelData.empty()) {
        if (!coversFrames(buffer.int16ChannelData, buffer)) {
            refuse();
        }
        return AudioFrame{sequence, interleave(buffer.int16ChannelData, buffer)};
    }
    refuse();
}

AudioPCMBuffer playback(const AudioFrame& frame) {
    if (!frame.isValid()) {
        refuse();
    }
    const std::size_t frames = frame.frameCount();
    AudioPCMBuffer buffer;
    buffer.sampleRate = AudioFrame::sampleRate;
    buffer.channelCount = AudioFrame::channels;
    buffer.interleaved = false;
    buffer.frameLength = frames;
    buffer.floatChannelData.assign(AudioFrame::channels, std::vector<float>(frames));
    const auto read = [&](std::size_t at) {
        return static_cast<std::int16_t>(frame.pcm[at] | (frame.pcm[at + 1] << 8));
    };
    for (std::size_t i = 0; i < frames; ++i) {
        buffer.floatChannelData[0][i] = static_cast<float>(read(i * 4)) / 32768.0f;
        buffer.floatChannelData[1][i] = static_cast<float>(read(i * 4 + 2)) / 32768.0f;
    }
    return buffer;
}

} // namespace halvorine::PCMCodec
