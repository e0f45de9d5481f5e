#include "halvorine/core/video/h264_sample.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include "halvorine/core/video/codec_error.hpp"
#include "video/h264_nal.hpp"
#include "video/video_limits.hpp"

namespace halvorine {
namespace {

bool validSetSize(const SharedBytes& set) {
    return !set.empty() && set.size() <= H264Sample::maxParameterSetSize;
}

// The decoder configuration record a decoder needs before the first access
// unit. The SPS must carry at least its profile, constraint and level bytes.
H264FormatDescription describe(ByteView sps, ByteView pps) {
    if (sps.size() < 4 || h264::nalType(sps) != h264::sps || (sps[0] & 0x80) != 0 || pps.size() < 2 ||
        h264::nalType(pps) != h264::pps || (pps[0] & 0x80) != 0) {
        throw CodecError::withStatus(AVERROR_INVALIDDATA);
    }
    Bytes record{1, sps[1], sps[2], sps[3], 0xFC | (H264FormatDescription::nalLengthSize - 1), 0xE0 | 1};
    be::append16(record, static_cast<std::uint16_t>(sps.size()));
    record.insert(record.end(), sps.begin(), sps.end());
    record.push_back(1);
    be::append16(record, static_cast<std::uint16_t>(pps.size()));
    record.insert(record.end(), pps.begin(), pps.end());
    return {Bytes(sps.begin(), sps.end()), Bytes(pps.begin(), pps.end()), std::move(record)};
}

} // namespace

H264SampleBuffer H264Sample::make(const VideoFrame& frame) {
    if (frame.parameterSets.size() != 2 || !validSetSize(frame.parameterSets[0]) ||
        !validSetSize(frame.parameterSets[1]) || frame.avcc.empty() ||
        frame.avcc.size() > maxAccessUnitSize || !video::validSide(frame.width) ||
        !video::validSide(frame.height)) {
        throw CodecError::invalidFrame();
    }
    H264SampleBuffer sample;
    sample.format = describe(frame.parameterSets[0], frame.parameterSets[1]);
    sample.data = frame.avcc;
    sample.sampleSizes = {frame.avcc.size()};
    return sample;
}

} // namespace halvorine
