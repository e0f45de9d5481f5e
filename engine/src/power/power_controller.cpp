#include "halvorine/engine/power/power_controller.hpp"

#include <cstdint>
#include <thread>
#include <utility>

namespace halvorine {

struct PowerController::State {
    std::shared_ptr<SleepInhibitor> inhibitor;
    std::shared_ptr<Executor> engine;
    std::function<void()> onSettled;
    std::unique_ptr<SleepInhibitor::Hold> hold;
    // Numbers the requests, so that the answer to one that was given up on
    // is told from the answer to the open one.
    std::uint64_t requests = 0;
    bool pending = false;
    // A refusal that came after apply returned and was not said yet, and
    // whether the last refusal found no inhibitor at all.
    bool refused = false;
    bool missing = false;
    std::unique_ptr<ScheduledTask> deadline;

    ~State() { stopWaiting(); }

    void stopWaiting() {
        pending = false;
        if (deadline) {
            deadline->cancel();
            deadline.reset();
        }
    }

    // Gives up on the open request: its answer, when it comes, is let go.
    void abandon() {
        if (pending) {
            ++requests;
            stopWaiting();
        }
    }

    void settle(std::uint64_t request, SleepInhibitor::Answer answer) {
        if (!pending || request != requests) {
            return; // the hold of a request given up on goes with `answer`
        }
        stopWaiting();
        hold = std::move(answer.hold);
        refused = !hold;
        missing = refused && answer.missing;
        if (onSettled) {
            onSettled();
        }
    }
};

PowerController::PowerController(std::shared_ptr<SleepInhibitor> inhibitor, std::shared_ptr<Executor> engine)
    : state_(std::make_shared<State>()) {
    state_->inhibitor = std::move(inhibitor);
    state_->engine = std::move(engine);
}

PowerController::~PowerController() = default;

void PowerController::setOnSettled(std::function<void()> onSettled) {
    state_->onSettled = std::move(onSettled);
}

bool PowerController::active() const {
    return state_->hold != nullptr;
}

bool PowerController::inhibitorMissing() const {
    return state_->missing;
}

bool PowerController::pending() const {
    return state_->pending;
}

bool PowerController::apply(KeepAwakePolicy policy, bool available, bool connected) {
    State& s = *state_;
    if (!preventsSleep(policy, available, connected)) {
        s.abandon();
        s.hold.reset();
        s.refused = false;
        return true;
    }
    if (s.refused) {
        s.refused = false;
        return false;
    }
    if (s.hold || s.pending) {
        return true;
    }
    return request();
}

bool PowerController::request() {
    State& s = *state_;
    const std::uint64_t request = ++s.requests;
    s.pending = true;
    // An answer given inside acquire is taken here; one from another thread,
    // or from a later task, comes through the engine executor.
    struct Call {
        std::thread::id caller = std::this_thread::get_id();
        bool inside = true;
        bool answered = false;
        SleepInhibitor::Answer answer;
    };
    auto call = std::make_shared<Call>();
    const std::weak_ptr<State> weak = state_;
    s.inhibitor->acquire(reason, [call, weak, engine = s.engine, request](SleepInhibitor::Answer answer) {
        // `inside` is only ever touched on the caller's thread.
        if (std::this_thread::get_id() == call->caller && call->inside) {
            call->answered = true;
            call->answer = std::move(answer);
            return;
        }
        // A task must be copyable; the hold travels in a shared box and is
        // let go with it if the task never runs.
        auto box = std::make_shared<SleepInhibitor::Answer>(std::move(answer));
        engine->post([weak, request, box] {
            if (auto state = weak.lock()) {
                state->settle(request, std::move(*box));
            }
        });
    });
    call->inside = false;
    if (call->answered) {
        s.pending = false;
        s.hold = std::move(call->answer.hold);
        s.missing = !s.hold && call->answer.missing;
        return s.hold != nullptr;
    }
    s.deadline = s.engine->postAfter(answerTimeout, [weak, request] {
        if (auto state = weak.lock()) {
            state->settle(request, {});
        }
    });
    return true;
}

} // namespace halvorine
