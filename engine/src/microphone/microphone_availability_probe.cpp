#include "halvorine/engine/microphone/microphone_availability_probe.hpp"

#include <utility>

namespace halvorine {

std::shared_ptr<MicrophoneAvailabilityProbe>
MicrophoneAvailabilityProbe::create(Query query, std::shared_ptr<Executor> engine,
                                    std::shared_ptr<Executor> worker) {
    return std::make_shared<MicrophoneAvailabilityProbe>(Private{}, std::move(query), std::move(engine),
                                                         std::move(worker));
}

MicrophoneAvailabilityProbe::MicrophoneAvailabilityProbe(Private, Query query,
                                                         std::shared_ptr<Executor> engine,
                                                         std::shared_ptr<Executor> worker)
    : query_(std::move(query)), engine_(std::move(engine)), worker_(std::move(worker)) {}

MicrophoneAvailabilityProbe::~MicrophoneAvailabilityProbe() {
    if (deadline_) {
        deadline_->cancel();
    }
}

void MicrophoneAvailabilityProbe::poll(std::function<void(bool)> delivery) {
    if (pending_) {
        return;
    }
    pending_ = true;
    delivery_ = std::move(delivery);
    const std::weak_ptr<MicrophoneAvailabilityProbe> weak = weak_from_this();
    deadline_ = engine_->postAfter(timeout, [weak] {
        if (auto self = weak.lock()) {
            self->finish(MicrophonePlayback::Availability::unanswered);
        }
    });
    if (querying_) {
        // The last question is still out; its answer serves this poll too.
        return;
    }
    querying_ = true;
    // The query runs without the probe: it may outlive it.
    worker_->post([weak, query = query_, engine = engine_] {
        const auto availability = query();
        engine->post([weak, availability] {
            if (auto self = weak.lock()) {
                self->querying_ = false;
                self->finish(availability);
            }
        });
    });
}

void MicrophoneAvailabilityProbe::finish(MicrophonePlayback::Availability availability) {
    if (availability != MicrophonePlayback::Availability::unanswered) {
        // Also when no poll waits for it any more: it is the latest word.
        available_ = availability == MicrophonePlayback::Availability::available;
    }
    if (!pending_) {
        return;
    }
    pending_ = false;
    if (deadline_) {
        deadline_->cancel();
        deadline_.reset();
    }
    auto delivery = std::exchange(delivery_, nullptr);
    delivery(available_);
}

} // namespace halvorine
