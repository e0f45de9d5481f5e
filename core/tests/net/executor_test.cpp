// The executors the peers run on: the manual one the tests drive, and the
// Asio one of the application.
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/testing/manual_context.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

TEST(ManualContext, TimersRunInTimeOrderWithTheWorkTheyPost) {
    ManualContext context;
    auto a = context.makeExecutor();
    auto b = context.makeExecutor();
    std::vector<std::string> ran;
    const auto start = context.now();
    std::unique_ptr<ScheduledTask> cancelled;
    a->post([&] {
        a->postAfter(3s, [&] { ran.push_back("a 3s"); });
        cancelled = a->postAfter(2s, [&] { ran.push_back("cancelled"); });
        b->postAt(start + 1s, [&] {
            ran.push_back("b 1s");
            EXPECT_EQ(context.current(), b.get());
            a->post([&] { ran.push_back("posted at 1s"); });
        });
        a->postAfter(1s, [&] { ran.push_back("a 1s"); });
    });
    context.runPending();
    EXPECT_TRUE(ran.empty());
    context.advance(1500ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"b 1s", "posted at 1s", "a 1s"}));
    cancelled->cancel();
    context.advance(10s);
    EXPECT_EQ(ran.back(), "a 3s");
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_EQ(context.now(), start + 11500ms);
    EXPECT_EQ(context.current(), nullptr);
}

// A timer that had already expired when cancelled must still not run.
TEST(AsioExecutor, CancelledTimersNeverRun) {
    asio::io_context engine;
    auto executor = AsioExecutor::onContext(engine);
    bool ranDue = false;
    bool ranLater = false;
    bool ranKept = false;
    executor->post([&] {
        executor->postAt(executor->now() - 1s, [&] { ranDue = true; })->cancel();
        executor->postAfter(1ms, [&] { ranLater = true; })->cancel();
        executor->postAfter(1ms, [&] { ranKept = true; });
    });
    engine.run();
    EXPECT_FALSE(ranDue);
    EXPECT_FALSE(ranLater);
    EXPECT_TRUE(ranKept);
}

} // namespace
} // namespace halvorine
