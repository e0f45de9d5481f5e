// Packed video from a peer: decoding either refuses it or gives a frame that
// packs back into exactly the same bytes.
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace halvorine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    VideoFrame frame;
    try {
        frame = VideoBinary::decode(input);
    } catch (const ProtocolError&) {
        return 0;
    }
    // It packs back as it lies, and its parts copied apart pack into the
    // same bytes too.
    const auto apart = [](const SharedBytes& part) { return Bytes(part.begin(), part.end()); };
    const VideoFrame separate{frame.width,
                              frame.height,
                              {apart(frame.parameterSets[0]), apart(frame.parameterSets[1])},
                              apart(frame.avcc),
                              frame.isKeyframe};
    for (const SharedBytes& packed : {VideoBinary::encode(frame), VideoBinary::encode(separate)}) {
        if (!std::equal(packed.begin(), packed.end(), input.begin(), input.end())) {
            std::abort();
        }
    }
    return 0;
}
