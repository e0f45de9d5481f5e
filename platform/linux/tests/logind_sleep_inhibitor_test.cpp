#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/engine/power/power_controller.hpp"
#include "halvorine/platform/logind_sleep_inhibitor.hpp"
#include "sd_bus_handles.hpp"
#include "test_services.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

namespace halvorine {
namespace {

using testing::env;
using testing::waitUntil;

using sdbus::Bus;
using sdbus::connect;
using sdbus::Message;

Message callLogind(sd_bus* bus, const char* interface, const char* method) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", interface,
                                          method, &error, &reply, "");
    sd_bus_error_free(&error);
    return called < 0 ? nullptr : Message(reply);
}

// The reasons of the inhibitors logind holds; none when it cannot be asked.
std::optional<std::multiset<std::string>> inhibitorReasons(sd_bus* bus) {
    const Message reply = callLogind(bus, "org.freedesktop.login1.Manager", "ListInhibitors");
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)") < 0) {
        return std::nullopt;
    }
    std::multiset<std::string> reasons;
    const char *what, *who, *why, *mode;
    std::uint32_t uid, pid;
    while (sd_bus_message_read(reply.get(), "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
        reasons.insert(why);
    }
    return reasons;
}

// How often the mock was asked for an inhibitor.
int inhibitCalls(sd_bus* bus) {
    const Message reply = callLogind(bus, "org.freedesktop.DBus.Mock", "GetCalls");
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(tsav)") < 0) {
        return -1;
    }
    int calls = 0;
    while (sd_bus_message_enter_container(reply.get(), 'r', "tsav") > 0) {
        std::uint64_t time = 0;
        const char* method = nullptr;
        sd_bus_message_read(reply.get(), "ts", &time, &method);
        calls += std::string(method) == "Inhibit";
        sd_bus_message_skip(reply.get(), "av");
        sd_bus_message_exit_container(reply.get());
    }
    return calls;
}

// What an inhibitor answers, and the hold it gives, once it has answered.
SleepInhibitor::Answer answered(SleepInhibitor& inhibitor, const std::string& why) {
    auto answer = std::make_shared<std::promise<SleepInhibitor::Answer>>();
    auto future = answer->get_future();
    inhibitor.acquire(why, [answer](SleepInhibitor::Answer given) { answer->set_value(std::move(given)); });
    return future.get();
}

std::unique_ptr<SleepInhibitor::Hold> acquired(SleepInhibitor& inhibitor, const std::string& why) {
    return answered(inhibitor, why).hold;
}

// Runs `body` on the executor and waits for what it gives.
template <class Body> auto on(Executor& executor, Body body) {
    std::packaged_task<decltype(body())()> task(std::move(body));
    auto result = task.get_future();
    executor.post([&task] { task(); });
    return result.get();
}

// The keep-awake policy as the host applies it, on an engine thread of the
// test's own: what apply said, and, as it returned, whether the lock was
// held and whether its request was still open.
struct Applied {
    bool result;
    bool active;
    bool pending;
};
Applied apply(Executor& engine, PowerController& power, bool available) {
    return on(engine, [&] {
        const bool result = power.apply(KeepAwakePolicy::whileAvailable, available, false);
        return Applied{result, power.active(), power.pending()};
    });
}

class LogindSleepInhibitorTest : public ::testing::Test {
  protected:
    void SetUp() override { HALVORINE_NEED_SERVICE("HALVORINE_LOGIND_MOCK", "the logind mock"); }
};

TEST_F(LogindSleepInhibitorTest, HoldIsListedUntilReleased) {
    const Bus bus = connect(env("DBUS_SYSTEM_BUS_ADDRESS"));
    ASSERT_NE(bus, nullptr);
    // Other tests hold inhibitors on the same mock: ours is told apart by
    // its reason.
    const std::string why = "test " + Uuid::random().lowerText();
    LogindSleepInhibitor inhibitor;

    auto hold = acquired(inhibitor, why);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(inhibitorReasons(bus.get()).value_or(std::multiset<std::string>{}).count(why), 1U);

    hold.reset();
    EXPECT_TRUE(waitUntil([&] {
        return inhibitorReasons(bus.get()).value_or(std::multiset{why}).count(why) == 0;
    })) << "logind still lists the inhibitor after the hold was released";
}

// A logind of this test's own, so that the calls it counts are its own.
TEST_F(LogindSleepInhibitorTest, PowerControllerAsksLogindOncePerChange) {
    const testing::PrivateBus privateBus;
    ASSERT_FALSE(privateBus.address().empty()) << "no private bus";
    const testing::Child logind(
        {env("HALVORINE_PYTHON"), "-m", "dbusmock", "--system", "--template", "logind"},
        {{"DBUS_SYSTEM_BUS_ADDRESS", privateBus.address()}});
    const Bus bus = connect(privateBus.address());
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(waitUntil([&] { return inhibitCalls(bus.get()) >= 0; })) << "the logind mock did not start";

    const auto engine = std::make_shared<ThreadExecutor>("test-engine");
    std::atomic<int> settled = 0;
    auto power = on(*engine, [&] {
        auto made = std::make_unique<PowerController>(
            std::make_shared<LogindSleepInhibitor>(
                LogindSleepInhibitor::Options{.busAddress = privateBus.address()}),
            engine);
        made->setOnSettled([&] { ++settled; });
        return made;
    });
    struct Step {
        bool available;
        int calls;
        std::size_t held;
    };
    const Step steps[] = {
        {.available = true, .calls = 1, .held = 1},  {.available = true, .calls = 1, .held = 1},
        {.available = false, .calls = 1, .held = 0}, {.available = false, .calls = 1, .held = 0},
        {.available = true, .calls = 2, .held = 1},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        EXPECT_TRUE(apply(*engine, *power, step.available).result);
        EXPECT_TRUE(waitUntil([&] { return !on(*engine, [&] { return power->pending(); }); }));
        EXPECT_EQ(on(*engine, [&] { return power->active(); }), step.held == 1);
        EXPECT_EQ(inhibitCalls(bus.get()), step.calls);
        EXPECT_TRUE(waitUntil([&] {
            return inhibitorReasons(bus.get()).value_or(std::multiset<std::string>{}).size() == step.held;
        }));
    }
    EXPECT_EQ(settled, 2) << "each request answered once";
    on(*engine, [&] {
        power.reset();
        return 0;
    });
}

// A silent owner of a bus name: it holds the name and never reads what is
// sent to it, like a service that hangs.
class SilentOwner {
  public:
    SilentOwner(const std::string& busAddress, const char* name) : bus_(connect(busAddress)) {
        owns_ = bus_ && sd_bus_request_name(bus_.get(), name, 0) >= 0;
    }
    bool owns() const { return owns_; }

  private:
    Bus bus_;
    bool owns_ = false;
};

// Without logind there is no hold, and nothing to ask, which a logind that
// is there and does not answer is not.
TEST_F(LogindSleepInhibitorTest, WithoutLogindThereIsNoHoldAndNothingToAsk) {
    const testing::PrivateBus silentBus;
    ASSERT_FALSE(silentBus.address().empty()) << "no private bus";
    const SilentOwner silent(silentBus.address(), "org.freedesktop.login1");
    ASSERT_TRUE(silent.owns());
    struct Case {
        const char* name;
        std::string busAddress;
        bool missing;
    };
    const Case cases[] = {
        {.name = "a bus without logind", .busAddress = env("HALVORINE_BARE_DBUS_ADDRESS"), .missing = true},
        {.name = "no bus",
         .busAddress = "unix:path=" + env("HALVORINE_STATE_DIR") + "/no-such-bus",
         .missing = true},
        {.name = "a logind that never answers", .busAddress = silentBus.address(), .missing = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.busAddress.empty());
        LogindSleepInhibitor inhibitor(
            {.busAddress = c.busAddress, .timeout = std::chrono::milliseconds(300)});
        const auto answer = answered(inhibitor, "test");
        EXPECT_EQ(answer.hold, nullptr);
        EXPECT_EQ(answer.missing, c.missing);
    }
}

// The engine thread asks logind and goes on with its work; a logind that
// never answers is a refusal, said by the next apply once the inhibitor's
// timeout has passed, and the apply after that asks again.
TEST_F(LogindSleepInhibitorTest, ALogindThatNeverAnswersKeepsNoThreadOfOursWaiting) {
    const testing::PrivateBus privateBus;
    ASSERT_FALSE(privateBus.address().empty()) << "no private bus";
    const SilentOwner logind(privateBus.address(), "org.freedesktop.login1");
    ASSERT_TRUE(logind.owns());

    const auto engine = std::make_shared<ThreadExecutor>("test-engine");
    std::promise<void> settled;
    auto power = on(*engine, [&] {
        auto made = std::make_unique<PowerController>(
            std::make_shared<LogindSleepInhibitor>(LogindSleepInhibitor::Options{
                .busAddress = privateBus.address(), .timeout = std::chrono::milliseconds(500)}),
            engine);
        made->setOnSettled([&] { settled.set_value(); });
        return made;
    });
    // apply returned, on the engine thread, while logind keeps silent.
    const Applied first = apply(*engine, *power, true);
    EXPECT_TRUE(first.result) << "nothing is known yet";
    EXPECT_FALSE(first.active);
    EXPECT_TRUE(first.pending);

    settled.get_future().wait();
    const Applied reported = apply(*engine, *power, true);
    EXPECT_FALSE(reported.result) << "the refusal is said";
    EXPECT_FALSE(reported.active);
    EXPECT_TRUE(apply(*engine, *power, true).result) << "and asked again";
    EXPECT_TRUE(on(*engine, [&] { return power->pending(); }));
    on(*engine, [&] {
        power.reset();
        return 0;
    });
}

std::set<std::string> openFileTargets() {
    std::set<std::string> targets;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0) {
            targets.insert(target);
        }
    }
    return targets;
}

// A program we start must not keep the computer awake after we let go.
TEST_F(LogindSleepInhibitorTest, HoldIsNotInheritedByChildren) {
    const auto before = openFileTargets();
    LogindSleepInhibitor inhibitor;
    auto hold = acquired(inhibitor, "test " + Uuid::random().lowerText());
    ASSERT_NE(hold, nullptr);
    std::vector<std::string> opened;
    for (const auto& target : openFileTargets()) {
        if (!before.contains(target)) {
            opened.push_back(target);
        }
    }
    ASSERT_FALSE(opened.empty()) << "the hold keeps no descriptor open";

    std::string listing;
    FILE* child = ::popen("ls -l /proc/self/fd", "r");
    ASSERT_NE(child, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, child)) {
        listing += buffer;
    }
    ASSERT_EQ(::pclose(child), 0);
    for (const auto& target : opened) {
        EXPECT_EQ(listing.find(target), std::string::npos) << target << " was inherited:\n" << listing;
    }
}

} // namespace
} // namespace halvorine
