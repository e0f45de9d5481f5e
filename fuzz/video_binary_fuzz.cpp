// Packed video from a peer: decoding either refuses it or gives a frame that
// packs back into exactly the same bytes.
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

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
    const Bytes packed = VideoBinary::encode(frame);
    if (!std::equal(packed.begin(), packed.end(), input.begin(), input.end())) {
        std::abort();
    }
    return 0;
}
