#include "halvorine/engine/testing/fake_display_capture.hpp"

#include <utility>

namespace halvorine::testing {

// What the owner holds; everything it knows lives in the shared record.
class FakeDisplayCaptureFactory::Capture::Object final : public DisplayCapture {
  public:
    explicit Object(std::shared_ptr<Capture> record) : record_(std::move(record)) {}

    ~Object() override {
        stop();
        std::lock_guard lock(record_->mutex_);
        record_->released_ = true;
    }

    void start(const DisplayInfo& display, bool showsPointer, OnFrame onFrame, OnStop onStop) override {
        std::lock_guard lock(record_->mutex_);
        record_->display_ = display;
        if (record_->failStart_) {
            throw DisplayCaptureError(*record_->failStart_);
        }
        record_->pointerSettings_.push_back(showsPointer);
        record_->onFrame_ = std::move(onFrame);
        record_->onStop_ = std::move(onStop);
        record_->running_ = true;
    }

    void setShowsPointer(bool showsPointer) override {
        std::lock_guard lock(record_->mutex_);
        ++record_->setShowsPointerCalls_;
        if (!record_->running_ || record_->refusePointer_) {
            throw DisplayCaptureError("The capture refused the pointer setting.");
        }
        record_->pointerSettings_.push_back(showsPointer);
    }

    void stop() override {
        std::lock_guard lock(record_->mutex_);
        if (!record_->running_) {
            return;
        }
        record_->running_ = false;
        record_->onFrame_ = nullptr;
        record_->onStop_ = nullptr;
        ++record_->stops_;
    }

  private:
    std::shared_ptr<Capture> record_;
};

// The callbacks run under the record's lock, as a real capture's run on its
// one thread: stop() cannot return while one of them is running.
bool FakeDisplayCaptureFactory::Capture::deliver(CapturedFrame frame) {
    std::lock_guard lock(mutex_);
    if (!running_) {
        return false;
    }
    onFrame_(std::move(frame));
    return true;
}

bool FakeDisplayCaptureFactory::Capture::fail(const std::string& error, DisplayCaptureEnd why) {
    std::lock_guard lock(mutex_);
    if (!running_) {
        return false;
    }
    running_ = false;
    auto onStop = std::move(onStop_);
    onFrame_ = nullptr;
    onStop_ = nullptr;
    onStop(why, error);
    return true;
}

void FakeDisplayCaptureFactory::Capture::refusePointerChanges(bool refuse) {
    std::lock_guard lock(mutex_);
    refusePointer_ = refuse;
}

bool FakeDisplayCaptureFactory::Capture::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<DisplayInfo> FakeDisplayCaptureFactory::Capture::display() const {
    std::lock_guard lock(mutex_);
    return display_;
}

std::vector<bool> FakeDisplayCaptureFactory::Capture::pointerSettings() const {
    std::lock_guard lock(mutex_);
    return pointerSettings_;
}

int FakeDisplayCaptureFactory::Capture::setShowsPointerCalls() const {
    std::lock_guard lock(mutex_);
    return setShowsPointerCalls_;
}

int FakeDisplayCaptureFactory::Capture::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

bool FakeDisplayCaptureFactory::Capture::released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

std::unique_ptr<DisplayCapture> FakeDisplayCaptureFactory::create() {
    auto record = std::make_shared<Capture>();
    std::lock_guard lock(mutex_);
    record->failStart_ = std::exchange(failNextStart_, std::nullopt);
    made_.push_back(record);
    return std::make_unique<Capture::Object>(std::move(record));
}

std::vector<std::shared_ptr<FakeDisplayCaptureFactory::Capture>> FakeDisplayCaptureFactory::made() const {
    std::lock_guard lock(mutex_);
    return made_;
}

std::shared_ptr<FakeDisplayCaptureFactory::Capture> FakeDisplayCaptureFactory::last() const {
    std::lock_guard lock(mutex_);
    return made_.empty() ? nullptr : made_.back();
}

void FakeDisplayCaptureFactory::failNextStart(std::string error) {
    std::lock_guard lock(mutex_);
    failNextStart_ = std::move(error);
}

} // namespace halvorine::testing
