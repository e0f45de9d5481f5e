// The debounced display refresh on the manual clock: when each refresh
// starts for a script of changes, of a busy host and of refreshes that take
// time, and how many failed captures it takes on.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/displays/display_refresh.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

struct Rig {
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    std::shared_ptr<DisplayRefresh> refresh = DisplayRefresh::create(engine);
    const Executor::Clock::time_point start = context.now();
    bool busy = false;
    // How long each refresh takes.
    Executor::Clock::duration takes = 0ms;
    // When each refresh started, in milliseconds from the start.
    std::vector<long> refreshes;
    std::unique_ptr<ScheduledTask> running;

    Rig() {
        refresh->isBusy = [this] { return busy; };
        refresh->onRefresh = [this](DisplayRefresh::Completion done) {
            refreshes.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(context.now() - start).count());
            running = engine->postAfter(takes, std::move(done));
        };
    }

    // Runs `step` at `at` milliseconds from the start.
    void at(long at, const std::function<void()>& step) {
        context.advance(start + std::chrono::milliseconds(at) - context.now());
        step();
    }
};

TEST(DisplayRefresh, OneRefreshAQuarterSecondAfterABurstAndOneMoreForWhatCameMeanwhile) {
    struct Case {
        const char* name;
        std::vector<long> changes;
        // The host is busy from the start until then.
        long busyUntil = 0;
        Executor::Clock::duration takes = 0ms;
        std::vector<long> refreshes;
    };
    const Case cases[] = {
        {.name = "one change", .changes = {0}, .refreshes = {250}},
        {.name = "five changes within 0.2 s", .changes = {0, 50, 100, 150, 200}, .refreshes = {250, 500}},
        {.name = "changes during the refresh",
         .changes = {0, 300, 320},
         .takes = 100ms,
         .refreshes = {250, 600}},
        {.name = "a busy host", .changes = {0}, .busyUntil = 320, .refreshes = {350}},
        {.name = "changes far apart", .changes = {0, 1000}, .refreshes = {250, 1250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.takes = c.takes;
        rig.busy = c.busyUntil > 0;
        for (long change : c.changes) {
            if (rig.busy && change >= c.busyUntil) {
                rig.at(c.busyUntil, [&rig] { rig.busy = false; });
            }
            rig.at(change, [&rig] { rig.refresh->schedule(); });
        }
        if (rig.busy) {
            rig.at(c.busyUntil, [&rig] { rig.busy = false; });
        }
        rig.context.advance(3s);
        EXPECT_EQ(rig.refreshes, c.refreshes);
    }
}

TEST(DisplayRefresh, FailedCapturesAreMendedTwiceInARowAndAgainAfterAFrame) {
    Rig rig;
    EXPECT_TRUE(rig.refresh->captureFailed());
    rig.context.advance(1s);
    EXPECT_TRUE(rig.refresh->captureFailed());
    rig.context.advance(1s);
    EXPECT_FALSE(rig.refresh->captureFailed()) << "a third failure without a frame";
    rig.context.advance(1s);
    EXPECT_EQ(rig.refreshes, (std::vector<long>{250, 1250}));

    rig.refresh->frameDelivered();
    EXPECT_TRUE(rig.refresh->captureFailed());
    rig.context.advance(1s);
    EXPECT_EQ(rig.refreshes.size(), 3u);
}

} // namespace
} // namespace halvorine
