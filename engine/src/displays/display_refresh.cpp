// The debounced display refresh and the count of captures it was asked to
// mend.
#include "halvorine/engine/displays/display_refresh.hpp"

#include <utility>

namespace halvorine {

std::shared_ptr<DisplayRefresh> DisplayRefresh::create(std::shared_ptr<Executor> engine) {
    return std::make_shared<DisplayRefresh>(Private{}, std::move(engine));
}

DisplayRefresh::DisplayRefresh(Private, std::shared_ptr<Executor> engine) : engine_(std::move(engine)) {}

DisplayRefresh::~DisplayRefresh() {
    if (wait_) {
        wait_->cancel();
    }
}

void DisplayRefresh::schedule() {
    pending_ = true;
    if (running_) {
        return;
    }
    running_ = true;
    loop();
}

bool DisplayRefresh::captureFailed() {
    if (failures_ >= rebuildLimit) {
        return false;
    }
    ++failures_;
    schedule();
    return true;
}

// The flag is cleared before the wait, so changes that arrive during the
// wait or the refresh cost one more pass, however many they are.
void DisplayRefresh::loop() {
    if (!pending_) {
        running_ = false;
        wait_.reset();
        return;
    }
    pending_ = false;
    wait_ = engine_->postAfter(debounce, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->whenIdle();
        }
    });
}

void DisplayRefresh::whenIdle() {
    if (isBusy && isBusy()) {
        wait_ = engine_->postAfter(busyRetry, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->whenIdle();
            }
        });
        return;
    }
    wait_.reset();
    auto again = [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->loop();
        }
    };
    if (onRefresh) {
        onRefresh(std::move(again));
    } else {
        engine_->post(std::move(again));
    }
}

} // namespace halvorine
