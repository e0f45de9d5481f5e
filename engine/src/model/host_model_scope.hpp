#pragma once

// The controller's entry scope and its deferred completions, shared by the
// source files of HostModel.
#include "halvorine/engine/host_model.hpp"

#include <functional>
#include <utility>

namespace halvorine {

// Marks one entry into the controller: checks the thread, and publishes the
// state once the outermost entry ends.
class HostModel::Scope {
  public:
    explicit Scope(HostModel& model) : model_(&model) { ++model_->depth_; }
    Scope(Scope&& other) noexcept : model_(std::exchange(other.model_, nullptr)) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Scope& operator=(Scope&&) = delete;
    ~Scope() {
        if (model_ && --model_->depth_ == 0) {
            model_->publish();
            for (auto& done : std::exchange(model_->afterPublish_, {})) {
                done();
            }
        }
    }

  private:
    HostModel* model_;
};

template <class... Args>
std::function<void(Args...)> HostModel::afterPublishing(std::function<void(Args...)> done) {
    return [weak = weak_from_this(), done = std::move(done)](Args... args) {
        auto model = weak.lock();
        if (model && model->depth_ > 0) {
            model->afterPublish_.push_back([done, args...] { done(args...); });
        } else {
            done(args...);
        }
    };
}

} // namespace halvorine
