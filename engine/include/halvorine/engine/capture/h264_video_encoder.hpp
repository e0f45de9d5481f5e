#pragma once

#include "halvorine/engine/ports/video_encoder.hpp"

namespace halvorine {

// The capture's encoders, made from the Core's H264Encoder.
class H264VideoEncoderFactory final : public VideoEncoderFactory {
  public:
    std::unique_ptr<VideoEncoder> create(const VideoEncoderSettings& settings,
                                         VideoEncoderCallbacks callbacks) override;
};

} // namespace halvorine
