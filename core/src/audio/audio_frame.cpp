#include "halvorine/core/audio/audio_frame.hpp"

#include "halvorine/core/wire/protocol_error.hpp"

namespace halvorine {

bool AudioFrame::isValid() const {
    return !pcm.empty() && pcm.size() % bytesPerFrame == 0 && frameCount() <= maxFrames;
}

Bytes AudioFrame::encoded() const {
    if (!isValid()) {
        throw ProtocolError(ProtocolError::Code::malformed);
    }
    Bytes out;
    out.reserve(headerSize + pcm.size());
    be::append64(out, sequence);
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

AudioFrame AudioFrame::decode(ByteView payload) {
    if (payload.size() < headerSize + bytesPerFrame || payload.size() > maxEncodedSize) {
        throw ProtocolError(ProtocolError::Code::malformed);
    }
    const auto samples = payload.subspan(headerSize);
    AudioFrame frame{be::read64(payload, 0), Bytes(samples.begin(), samples.end())};
    if (!frame.isValid()) {
        throw ProtocolError(ProtocolError::Code::malformed);
    }
    return frame;
}

} // namespace halvorine
