// A video frame from a host, as the phone receives it: unpacked, then turned
// into a decoder sample. Either step refuses it, or the sample holds the
// frame's access unit unchanged and a configuration record that reads back to
// the frame's own parameter sets.
#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/h264_sample.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <cstdint>
#include <cstdlib>

using namespace halvorine;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Reads the record's one SPS and one PPS back out, checking every length.
void checkRecord(const H264FormatDescription& format) {
    const Bytes& r = format.configurationRecord;
    require(r.size() >= 8 && r[0] == 1 && r[4] == 0xFF && r[5] == 0xE1);
    const std::size_t spsSize = be::read16(r, 6);
    require(r.size() >= 8 + spsSize + 3);
    require(Bytes(r.begin() + 8, r.begin() + 8 + static_cast<std::ptrdiff_t>(spsSize)) == format.sps);
    std::size_t at = 8 + spsSize;
    require(r[at] == 1);
    const std::size_t ppsSize = be::read16(r, at + 1);
    at += 3;
    require(r.size() == at + ppsSize);
    require(Bytes(r.begin() + static_cast<std::ptrdiff_t>(at), r.end()) == format.pps);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VideoFrame frame;
    try {
        frame = VideoBinary::decode(ByteView(data, size));
    } catch (const ProtocolError&) {
        return 0;
    }
    try {
        const H264SampleBuffer sample = H264Sample::make(frame);
        require(sample.data == frame.avcc);
        require(sample.sampleSizes.size() == 1 && sample.sampleSizes[0] == frame.avcc.size());
        require(frame.parameterSets.size() == 2 && sample.format.sps == frame.parameterSets[0] &&
                sample.format.pps == frame.parameterSets[1]);
        checkRecord(sample.format);
    } catch (const CodecError&) {
    }
    return 0;
}
