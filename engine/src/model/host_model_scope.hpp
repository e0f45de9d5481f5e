#pragma once

// The controller's entry scope, its deferred completions and its bound
// callbacks, shared by the source files of HostModel.
#include "halvorine/engine/host_model.hpp"

#include <functional>
#include <utility>

namespace halvorine {

// Marks one entry into the controller: checks the thread, and publishes the
// state once the outermost entry ends.
class HostModel::Scope {
  public:
    explicit Scope(HostModel& model) : model_(&model) { ++model_->entries_.depth; }
    Scope(Scope&& other) noexcept : model_(std::exchange(other.model_, nullptr)) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Scope& operator=(Scope&&) = delete;
    ~Scope() {
        if (model_ && --model_->entries_.depth == 0) {
            model_->publish();
            for (auto& done : std::exchange(model_->entries_.afterPublish, {})) {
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
        if (model && model->entries_.depth > 0) {
            model->entries_.afterPublish.push_back([done, args...] { done(args...); });
        } else {
            done(args...);
        }
    };
}

template <class Body> auto HostModel::bound(Body body) {
    return [weak = weak_from_this(), body = std::move(body)](auto&&... arguments) {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            body(*model, std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

template <class Body, class Gone> auto HostModel::bound(Body body, Gone gone) {
    return [weak = weak_from_this(), body = std::move(body), gone = std::move(gone)](auto&&... arguments) {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            body(*model, std::forward<decltype(arguments)>(arguments)...);
        } else {
            gone();
        }
    };
}

} // namespace halvorine
