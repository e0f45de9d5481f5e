#include "microphone_source.hpp"

#include "halvorine/core/audio/audio_frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace halvorine::phone {
namespace {

class Tone final : public MicrophoneSource {
  public:
    explicit Tone(double hertz) : step_(2 * std::numbers::pi * hertz / AudioFrame::sampleRate) {}

    Bytes next(std::size_t frames) override {
        Bytes pcm;
        pcm.reserve(frames * AudioFrame::bytesPerFrame);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto sample = static_cast<std::int16_t>(std::lround(std::sin(phase_) * amplitude));
            const auto bits = static_cast<std::uint16_t>(sample);
            const auto low = static_cast<std::uint8_t>(bits & 0xFF);
            const auto high = static_cast<std::uint8_t>(bits >> 8);
            pcm.insert(pcm.end(), {low, high, low, high});
            // Kept within one turn, so a long run loses no precision.
            phase_ = std::fmod(phase_ + step_, 2 * std::numbers::pi);
        }
        return pcm;
    }

  private:
    static constexpr double amplitude = 32767.0 / 4;
    double step_;
    double phase_ = 0;
};

class Recording final : public MicrophoneSource {
  public:
    explicit Recording(Bytes pcm) : pcm_(std::move(pcm)) {}

    Bytes next(std::size_t frames) override {
        const std::size_t size = std::min(frames * AudioFrame::bytesPerFrame, pcm_.size() - at_);
        Bytes out(pcm_.begin() + static_cast<std::ptrdiff_t>(at_),
                  pcm_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
        at_ += size;
        return out;
    }

  private:
    Bytes pcm_;
    std::size_t at_ = 0;
};

} // namespace

std::unique_ptr<MicrophoneSource> toneSource(double hertz) {
    if (!std::isfinite(hertz) || hertz <= 0 || hertz >= AudioFrame::sampleRate / 2) {
        throw std::invalid_argument("a tone between 0 and 24000 Hz");
    }
    return std::make_unique<Tone>(hertz);
}

std::unique_ptr<MicrophoneSource> recordingSource(Bytes pcm) {
    pcm.resize(pcm.size() - pcm.size() % AudioFrame::bytesPerFrame);
    return std::make_unique<Recording>(std::move(pcm));
}

} // namespace halvorine::phone
