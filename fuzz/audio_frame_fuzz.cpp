// Audio frames from a peer, and captured buffers of any description. A
// decoded frame re-encodes to the same bytes and survives play-out and
// re-encoding with its frame count; capture refuses or gives a valid frame.
#include "halvorine/core/audio/pcm_codec.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <cstdint>
#include <cstdlib>

using namespace halvorine;

namespace {

void decodeFrame(ByteView input) {
    AudioFrame frame;
    try {
        frame = AudioFrame::decode(input);
    } catch (const ProtocolError&) {
        return;
    }
    const Bytes encoded = frame.encoded();
    if (!std::equal(encoded.begin(), encoded.end(), input.begin(), input.end())) {
        std::abort();
    }
    const AudioFrame again = PCMCodec::encode(PCMCodec::playback(frame), frame.sequence);
    if (again.frameCount() != frame.frameCount() || !again.isValid()) {
        std::abort();
    }
}

// The first bytes describe the view (mostly within the accepted forms, so
// the copy is reached); the rest are the sample bytes, cut into buffers.
void captureView(ByteView input) {
    if (input.size() < 4) {
        return;
    }
    AudioBufferView view;
    view.sampleRate = (input[0] & 0x80) ? 44100 : 48000;
    view.channelCount = input[0] & 0x03;
    view.sampleKind = (input[0] & 0x04) ? AudioBufferView::SampleKind::signedInteger
                                        : AudioBufferView::SampleKind::floatingPoint;
    view.bitsPerSample = (input[0] & 0x08) ? 16 : (input[0] & 0x10) ? 64 : 32;
    view.interleaved = (input[0] & 0x20) != 0;
    view.frameCount = be::read16(input, 1);
    const std::size_t buffers = input[3] % 4;
    const ByteView samples = input.subspan(4);
    const std::size_t each = buffers ? samples.size() / buffers : 0;
    for (std::size_t b = 0; b < buffers; ++b) {
        view.buffers.push_back(samples.subspan(b * each, each));
    }
    try {
        const AudioFrame frame = PCMCodec::capture(view, 1);
        if (!frame.isValid() || frame.frameCount() != view.frameCount) {
            std::abort();
        }
    } catch (const ProtocolError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    decodeFrame(input);
    captureView(input);
    return 0;
}
