#include "halvorine/engine/testing/fake_microphone_playback.hpp"

namespace halvorine::testing {
namespace {

class FakeOutput : public MicrophonePlayback::Output {
  public:
    FakeOutput(std::shared_ptr<FakeMicrophonePlayback::Output> state, const FakeMicrophonePlayback& owner)
        : state_(std::move(state)), owner_(owner) {}
    ~FakeOutput() override { state_->closed = true; }

    bool enqueue(std::size_t buffer, std::span<const float> samples) override {
        if (owner_.refuseEnqueue) {
            return false;
        }
        state_->enqueued.push_back({buffer, {samples.begin(), samples.end()}});
        state_->queued.push_back(buffer);
        return true;
    }
    bool start() override {
        if (owner_.refuseStart) {
            return false;
        }
        state_->started = true;
        return true;
    }

  private:
    std::shared_ptr<FakeMicrophonePlayback::Output> state_;
    const FakeMicrophonePlayback& owner_;
};

} // namespace

std::unique_ptr<MicrophonePlayback::Output> FakeMicrophonePlayback::open(Events events) {
    ++opens;
    if (!present || refuseOpen) {
        return nullptr;
    }
    auto state = std::make_shared<Output>();
    state->events = std::move(events);
    outputs.push_back(state);
    return std::make_unique<FakeOutput>(state, *this);
}

FakeMicrophonePlayback::Output* FakeMicrophonePlayback::current() {
    if (outputs.empty() || outputs.back()->closed) {
        return nullptr;
    }
    return outputs.back().get();
}

bool FakeMicrophonePlayback::play(std::size_t count) {
    Output* output = current();
    if (!output || output->queued.size() < count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t buffer = output->queued.front();
        output->queued.pop_front();
        output->events.played(buffer);
    }
    return true;
}

bool FakeMicrophonePlayback::fail() {
    Output* output = current();
    if (!output) {
        return false;
    }
    output->events.failed();
    return true;
}

std::vector<FakeMicrophonePlayback::Buffer> FakeMicrophonePlayback::allEnqueued() const {
    std::vector<Buffer> all;
    for (const auto& output : outputs) {
        all.insert(all.end(), output->enqueued.begin(), output->enqueued.end());
    }
    return all;
}

} // namespace halvorine::testing
