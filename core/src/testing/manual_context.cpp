#include "halvorine/core/testing/manual_context.hpp"

#include <deque>
#include <map>
#include <utility>

namespace halvorine {

struct ManualContext::State {
    using Key = std::pair<Executor::Clock::time_point, std::uint64_t>;
    struct Entry {
        const Executor* executor;
        Executor::Task task;
    };

    // Far from the clock's epoch, so that "now minus a few seconds" never
    // goes below it.
    Executor::Clock::time_point now = Executor::Clock::time_point(std::chrono::hours(24));
    std::deque<Entry> ready;
    std::map<Key, Entry> timers;
    std::uint64_t sequence = 0;
    const Executor* current = nullptr;

    void run(Entry entry) {
        const Executor* outer = std::exchange(current, entry.executor);
        entry.task();
        current = outer;
    }
};

namespace {

class ManualTimer final : public ScheduledTask {
  public:
    ManualTimer(std::weak_ptr<ManualContext::State> state, ManualContext::State::Key key)
        : state_(std::move(state)), key_(key) {}
    void cancel() override {
        if (auto state = state_.lock()) {
            state->timers.erase(key_);
        }
    }

  private:
    std::weak_ptr<ManualContext::State> state_;
    ManualContext::State::Key key_;
};

class ManualExecutor final : public Executor {
  public:
    explicit ManualExecutor(std::shared_ptr<ManualContext::State> state) : state_(std::move(state)) {}

    void post(Task task) override { state_->ready.push_back({this, std::move(task)}); }

    std::unique_ptr<ScheduledTask> postAt(Clock::time_point when, Task task) override {
        const ManualContext::State::Key key{when, ++state_->sequence};
        state_->timers.emplace(key, ManualContext::State::Entry{this, std::move(task)});
        return std::make_unique<ManualTimer>(state_, key);
    }

    Clock::time_point now() const override { return state_->now; }

  private:
    std::shared_ptr<ManualContext::State> state_;
};

} // namespace

ManualContext::ManualContext() : state_(std::make_shared<State>()) {}
ManualContext::~ManualContext() = default;

std::shared_ptr<Executor> ManualContext::makeExecutor() {
    return std::make_shared<ManualExecutor>(state_);
}

Executor::Clock::time_point ManualContext::now() const {
    return state_->now;
}

std::size_t ManualContext::runPending() {
    std::size_t count = 0;
    // Timers due now (postAt with a time already passed) run as well.
    for (;;) {
        if (!state_->ready.empty()) {
            State::Entry entry = std::move(state_->ready.front());
            state_->ready.pop_front();
            state_->run(std::move(entry));
            ++count;
            continue;
        }
        auto due = state_->timers.begin();
        if (due == state_->timers.end() || due->first.first > state_->now) {
            return count;
        }
        State::Entry entry = std::move(due->second);
        state_->timers.erase(due);
        state_->run(std::move(entry));
        ++count;
    }
}

void ManualContext::advance(Executor::Clock::duration duration) {
    const auto target = state_->now + duration;
    runPending();
    for (;;) {
        auto due = state_->timers.begin();
        if (due == state_->timers.end() || due->first.first > target) {
            break;
        }
        state_->now = std::max(state_->now, due->first.first);
        runPending();
    }
    state_->now = target;
    runPending();
}

const Executor* ManualContext::current() const {
    return state_->current;
}

} // namespace halvorine
