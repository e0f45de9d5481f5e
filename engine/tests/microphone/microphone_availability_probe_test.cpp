// The presence probe on the manual clock, with a worker that runs its
// queries only when the test lets it, so a sound server that never answers
// can be played.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/microphone/microphone_availability_probe.hpp"

#include <deque>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

// Keeps every task until the test runs it.
class HeldExecutor : public Executor {
  public:
    explicit HeldExecutor(const ManualContext& context) : context_(context) {}
    void post(Task task) override { tasks.push_back(std::move(task)); }
    std::unique_ptr<ScheduledTask> postAt(Clock::time_point, Task) override {
        ADD_FAILURE() << "the worker is never given timers";
        return nullptr;
    }
    Clock::time_point now() const override { return context_.now(); }

    bool runOne() {
        if (tasks.empty()) {
            return false;
        }
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
        return true;
    }

    std::deque<Task> tasks;

  private:
    const ManualContext& context_;
};

using Availability = MicrophonePlayback::Availability;

struct ProbeRig {
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    std::shared_ptr<HeldExecutor> worker = std::make_shared<HeldExecutor>(context);
    Availability answer = Availability::available;
    int queries = 0;
    std::shared_ptr<MicrophoneAvailabilityProbe> probe = MicrophoneAvailabilityProbe::create(
        [this] {
            ++queries;
            return answer;
        },
        engine, worker);
    std::vector<bool> answers;

    void poll() {
        probe->poll([this](bool available) { answers.push_back(available); });
    }
};

TEST(MicrophoneAvailabilityProbe, AsksOnceWhileAPollIsPendingAndAnswersOnTheEngine) {
    ProbeRig rig;
    rig.poll();
    rig.poll();
    ASSERT_EQ(rig.worker->tasks.size(), 1u);
    ASSERT_TRUE(rig.worker->runOne());
    EXPECT_TRUE(rig.answers.empty()) << "answered on the worker";
    rig.context.runPending();
    EXPECT_EQ(rig.answers, std::vector<bool>{true});
    EXPECT_EQ(rig.queries, 1);

    rig.answer = Availability::unavailable;
    rig.poll();
    ASSERT_TRUE(rig.worker->runOne());
    rig.context.runPending();
    EXPECT_EQ(rig.answers, (std::vector<bool>{true, false}));
    // The answer's deadline went with it.
    rig.context.advance(MicrophoneAvailabilityProbe::timeout);
    EXPECT_EQ(rig.answers.size(), 2u);
}

TEST(MicrophoneAvailabilityProbe, AQueryThatHangsKeepsTheLastAnswerAndIsNotAskedTwice) {
    ProbeRig rig;
    rig.poll();
    ASSERT_TRUE(rig.worker->runOne());
    rig.context.runPending();
    ASSERT_EQ(rig.answers, std::vector<bool>{true});

    // The sound server stalls: the device is as ready as it was.
    rig.poll();
    rig.context.advance(MicrophoneAvailabilityProbe::timeout - 1ms);
    EXPECT_EQ(rig.answers.size(), 1u);
    rig.context.advance(1ms);
    EXPECT_EQ(rig.answers, (std::vector<bool>{true, true}));

    // The next poll waits for the question still out instead of piling
    // another one behind it, and times out again.
    rig.poll();
    EXPECT_EQ(rig.worker->tasks.size(), 1u);
    rig.context.advance(MicrophoneAvailabilityProbe::timeout);
    EXPECT_EQ(rig.answers, (std::vector<bool>{true, true, true}));

    // The server answers at last, that the device went: the poll pending
    // then takes the answer, and the one after asks anew.
    rig.answer = Availability::unavailable;
    rig.poll();
    ASSERT_TRUE(rig.worker->runOne());
    rig.context.runPending();
    EXPECT_EQ(rig.answers, (std::vector<bool>{true, true, true, false}));
    rig.poll();
    EXPECT_EQ(rig.worker->tasks.size(), 1u);
}

TEST(MicrophoneAvailabilityProbe, AQueryLeftUnansweredKeepsTheLastAnswer) {
    struct Case {
        const char* name;
        std::vector<Availability> replies;
        std::vector<bool> answers;
    };
    const Case cases[] = {
        {"nothing known yet: not ready", {Availability::unanswered}, {false}},
        {"ready stays ready",
         {Availability::available, Availability::unanswered, Availability::unanswered},
         {true, true, true}},
        {"gone stays gone",
         {Availability::available, Availability::unavailable, Availability::unanswered},
         {true, false, false}},
        {"the next answer counts again", {Availability::unanswered, Availability::available}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeRig rig;
        for (const Availability reply : c.replies) {
            rig.answer = reply;
            rig.poll();
            ASSERT_TRUE(rig.worker->runOne());
            rig.context.runPending();
        }
        EXPECT_EQ(rig.answers, c.answers);
    }
}

TEST(MicrophoneAvailabilityProbe, ReleasingItCancelsThePendingPoll) {
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "the answer comes after" : "no answer comes");
        ProbeRig rig;
        rig.poll();
        rig.probe.reset();
        if (answered) {
            ASSERT_TRUE(rig.worker->runOne());
        }
        rig.context.advance(MicrophoneAvailabilityProbe::timeout);
        EXPECT_TRUE(rig.answers.empty());
    }
}

} // namespace
} // namespace halvorine
