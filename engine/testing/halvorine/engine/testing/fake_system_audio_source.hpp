#pragma once

#include "halvorine/engine/ports/system_audio_source.hpp"

#include <vector>

namespace halvorine::testing {

// A source that delivers only what the test hands it, on the test's thread.
class FakeSystemAudioSource : public SystemAudioSource {
  public:
    void start(OnPiece onPiece, OnError onError) override {
        onPiece_ = std::move(onPiece);
        onError_ = std::move(onError);
        ++starts;
        running = true;
    }
    void stop() override {
        onPiece_ = nullptr;
        onError_ = nullptr;
        running = false;
    }

    // Hands interleaved stereo samples on while running; whether they went.
    bool deliver(const std::vector<float>& samples) {
        if (!onPiece_) {
            return false;
        }
        onPiece_(samples, samples.size() / channels);
        return true;
    }
    // Fails the running stream as the real one would: no pieces after it.
    bool fail(SystemAudioError error) {
        if (!onError_) {
            return false;
        }
        auto onError = std::move(onError_);
        onPiece_ = nullptr;
        onError_ = nullptr;
        onError(error);
        return true;
    }

    int starts = 0;
    bool running = false;

  private:
    OnPiece onPiece_;
    OnError onError_;
};

} // namespace halvorine::testing
