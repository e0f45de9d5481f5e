#pragma once

#include "halvorine/engine/ports/system_audio_source.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace halvorine::testing {

// A source that delivers only what the test hands it, on the test's thread.
// The callbacks run under a lock, as a real source's run on its one thread:
// stop() cannot return while one of them runs, whichever thread stops it.
class FakeSystemAudioSource : public SystemAudioSource {
  public:
    void start(OnPiece onPiece, OnError onError) override {
        std::lock_guard lock(mutex_);
        onPiece_ = std::move(onPiece);
        onError_ = std::move(onError);
        ++starts_;
        running_ = true;
        held_ = false;
    }
    void hold(bool held) override {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        onPiece_ = nullptr;
        onError_ = nullptr;
        running_ = false;
    }

    // Hands interleaved stereo samples on while running and not held;
    // whether they went.
    bool deliver(const std::vector<float>& samples) {
        std::lock_guard lock(mutex_);
        if (!onPiece_ || held_) {
            return false;
        }
        onPiece_(samples, samples.size() / channels);
        return true;
    }
    // Reports the error as the real source would: no pieces after one that
    // ends the stream.
    bool fail(SystemAudioError error) {
        std::lock_guard lock(mutex_);
        if (!onError_) {
            return false;
        }
        if (!endsTheStream(error)) {
            onError_(error);
            return true;
        }
        auto onError = std::move(onError_);
        onPiece_ = nullptr;
        onError_ = nullptr;
        onError(error);
        return true;
    }

    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    bool running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    bool held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }

  private:
    mutable std::mutex mutex_;
    OnPiece onPiece_;
    OnError onError_;
    int starts_ = 0;
    bool running_ = false;
    bool held_ = false;
};

// Makes a fresh FakeSystemAudioSource for every run and keeps it for the
// test; destroying what the owner holds stops it, as the real source does.
class FakeSystemAudioSourceFactory : public SystemAudioSourceFactory {
  public:
    std::unique_ptr<SystemAudioSource> create() override {
        auto source = std::make_shared<FakeSystemAudioSource>();
        made.push_back(source);
        return std::make_unique<Handle>(std::move(source));
    }

    void keepReady(bool ready) override { keptReady.push_back(ready); }

    // The newest source; null before the first.
    std::shared_ptr<FakeSystemAudioSource> last() const { return made.empty() ? nullptr : made.back(); }

    std::vector<std::shared_ptr<FakeSystemAudioSource>> made;
    // Every keepReady() in order.
    std::vector<bool> keptReady;

  private:
    class Handle : public SystemAudioSource {
      public:
        explicit Handle(std::shared_ptr<FakeSystemAudioSource> source) : source_(std::move(source)) {}
        ~Handle() override { source_->stop(); }
        void start(OnPiece onPiece, OnError onError) override {
            source_->start(std::move(onPiece), std::move(onError));
        }
        void hold(bool held) override { source_->hold(held); }
        void stop() override { source_->stop(); }

      private:
        std::shared_ptr<FakeSystemAudioSource> source_;
    };
};

} // namespace halvorine::testing
