#pragma once

#include "halvorine/engine/ports/video_encoder.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace halvorine::testing {

// Opens encoders that encode nothing: each records what it is given, and the
// test ends every submission itself, as a frame, a drop or an error, in
// submission order. Everything runs on the test's one thread.
class FakeVideoEncoderFactory : public VideoEncoderFactory {
  public:
    struct Submission {
        // Held until the submission ends, as a real encoder holds it until
        // it has taken it in.
        PixelBuffer picture;
        std::chrono::microseconds at{};
        bool forceKeyframe = false;
    };

    // One opened encoder, as the test sees it; it outlives the encoder its
    // owner holds.
    class Encoder {
      public:
        const VideoEncoderSettings& settings() const { return settings_; }
        const std::vector<Submission>& submissions() const { return submissions_; }
        // Submitted and not yet ended.
        std::size_t unfinished() const { return submissions_.size() - ended_; }
        // Every setBitrate, in order.
        const std::vector<int>& bitrates() const { return bitrates_; }
        bool stopped() const { return stopped_; }
        // Its owner has destroyed it.
        bool closed() const { return closed_; }

        // Ends the oldest unfinished submission with an access unit of the
        // encoder's size, a keyframe when one was asked for. False when none
        // is unfinished.
        bool finish();
        // Ends it as a full queue would.
        bool drop();
        // Ends it with a failure.
        bool fail(const CodecError& error);

      private:
        friend class FakeVideoEncoderFactory;
        class Object;

        // Taken for the length of each callback, so that the owner may
        // destroy the encoder from inside one.
        std::shared_ptr<const VideoEncoderCallbacks> callbacks_;
        VideoEncoderSettings settings_;
        std::vector<Submission> submissions_;
        std::size_t ended_ = 0;
        std::vector<int> bitrates_;
        bool stopped_ = false;
        bool closed_ = false;
    };

    std::unique_ptr<VideoEncoder> create(const VideoEncoderSettings& settings,
                                         VideoEncoderCallbacks callbacks) override;

    // Every encoder opened, oldest first.
    std::vector<std::shared_ptr<Encoder>> made;
    // The next create throws this instead of opening an encoder.
    std::optional<CodecError> failNextOpen;
    // Run inside every open and every close (an encoder destroyed), so a
    // test can tell on which executor that happens.
    std::function<void()> onOpen;
    std::function<void()> onClose;
};

} // namespace halvorine::testing
