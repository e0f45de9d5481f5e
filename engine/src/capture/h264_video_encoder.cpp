#include "halvorine/engine/capture/h264_video_encoder.hpp"

#include "halvorine/core/video/h264_encoder.hpp"

namespace halvorine {
namespace {

class H264VideoEncoder final : public VideoEncoder {
  public:
    H264VideoEncoder(const VideoEncoderSettings& settings, VideoEncoderCallbacks callbacks)
        : encoder_(settings.width, settings.height, settings.bitrate, settings.highProfile) {
        encoder_.onFrame = std::move(callbacks.onFrame);
        encoder_.onDrop = std::move(callbacks.onDrop);
        encoder_.onError = std::move(callbacks.onError);
    }

    void encode(const PixelBuffer& picture, std::chrono::microseconds at, bool forceKeyframe) override {
        encoder_.encode(picture, at, forceKeyframe);
    }
    void setBitrate(int bitrate) override { encoder_.setBitrate(bitrate); }
    void stop() override { encoder_.stop(); }

  private:
    H264Encoder encoder_;
};

} // namespace

std::unique_ptr<VideoEncoder> H264VideoEncoderFactory::create(const VideoEncoderSettings& settings,
                                                              VideoEncoderCallbacks callbacks) {
    return std::make_unique<H264VideoEncoder>(settings, std::move(callbacks));
}

} // namespace halvorine
