#include "halvorine/engine/testing/fake_video_encoder.hpp"

#include <utility>

namespace halvorine::testing {

class FakeVideoEncoderFactory::Encoder::Object final : public VideoEncoder {
  public:
    Object(std::shared_ptr<Encoder> record, std::function<void()> onClose)
        : record_(std::move(record)), onClose_(std::move(onClose)) {}

    ~Object() override {
        stop();
        record_->callbacks_.reset();
        record_->closed_ = true;
        if (onClose_) {
            onClose_();
        }
    }

    void encode(const PixelBuffer& picture, std::chrono::microseconds at, bool forceKeyframe) override {
        if (!record_->stopped_) {
            record_->submissions_.push_back({picture, at, forceKeyframe});
        }
    }

    void setBitrate(int bitrate) override {
        if (!record_->stopped_) {
            record_->bitrates_.push_back(bitrate);
        }
    }

    void stop() override {
        // As the real one: what was submitted is finished before it returns.
        while (record_->finish()) {
        }
        record_->stopped_ = true;
    }

  private:
    std::shared_ptr<Encoder> record_;
    std::function<void()> onClose_;
};

bool FakeVideoEncoderFactory::Encoder::finish() {
    if (unfinished() == 0 || !callbacks_) {
        return false;
    }
    Submission& submission = submissions_[ended_++];
    submission.picture = PixelBuffer();
    VideoFrame frame;
    frame.width = settings_.width;
    frame.height = settings_.height;
    frame.parameterSets = {{0x67, 0x64}, {0x68, 0xee}};
    frame.avcc = {0, 0, 0, 2, static_cast<std::uint8_t>(submission.forceKeyframe ? 0x65 : 0x41), 0x88};
    frame.isKeyframe = submission.forceKeyframe;
    const auto callbacks = callbacks_;
    if (callbacks->onFrame) {
        callbacks->onFrame(std::move(frame));
    }
    return true;
}

bool FakeVideoEncoderFactory::Encoder::drop() {
    if (unfinished() == 0 || !callbacks_) {
        return false;
    }
    submissions_[ended_++].picture = PixelBuffer();
    const auto callbacks = callbacks_;
    if (callbacks->onDrop) {
        callbacks->onDrop();
    }
    return true;
}

bool FakeVideoEncoderFactory::Encoder::fail(const CodecError& error) {
    if (unfinished() == 0 || !callbacks_) {
        return false;
    }
    submissions_[ended_++].picture = PixelBuffer();
    const auto callbacks = callbacks_;
    if (callbacks->onError) {
        callbacks->onError(error);
    }
    return true;
}

std::unique_ptr<VideoEncoder> FakeVideoEncoderFactory::create(const VideoEncoderSettings& settings,
                                                              VideoEncoderCallbacks callbacks) {
    if (onOpen) {
        onOpen();
    }
    if (auto error = std::exchange(failNextOpen, std::nullopt)) {
        throw *error;
    }
    auto record = std::make_shared<Encoder>();
    record->settings_ = settings;
    record->callbacks_ = std::make_shared<const VideoEncoderCallbacks>(std::move(callbacks));
    made.push_back(record);
    return std::make_unique<Encoder::Object>(std::move(record), onClose);
}

} // namespace halvorine::testing
