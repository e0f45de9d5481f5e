#include "halvorine/core/base/uuid.hpp"
#include "halvorine/engine/power/joint_sleep_inhibitor.hpp"
#include "halvorine/platform/desktop_sleep_inhibitor.hpp"
#include "halvorine/platform/logind_sleep_inhibitor.hpp"
#include "sd_bus_handles.hpp"
#include "test_services.hpp"

#include <chrono>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

// The desktop's inhibitors against mocks of the portal, GNOME's session
// manager and the screen saver (python-dbusmock templates beside this file),
// each on a session bus of the case's own, with a logind mock on a system bus
// of its own.
namespace halvorine {
namespace {

using testing::env;
using testing::waitUntil;

// A desktop service as the mocks play it: what its inhibitor is called, and
// what the call that lets go of it carries when the first Inhibit was asked.
struct Desktop {
    const char* mock;
    const char* name;
    const char* path;
    // Where among Inhibit's arguments the flags are; none for a service
    // without flags.
    std::optional<std::size_t> flagsAt;
    const char* release;
    const char* releaseArgument;
};

const Desktop portal{"portal_inhibit.py",
                     "org.freedesktop.portal.Desktop",
                     "/org/freedesktop/portal/desktop",
                     1,
                     "Close",
                     "/org/freedesktop/portal/desktop/request/t1"};
const Desktop gnome{"gnome_session_manager.py",
                    "org.gnome.SessionManager",
                    "/org/gnome/SessionManager",
                    3,
                    "Uninhibit",
                    "41"};
const Desktop screenSaver{"freedesktop_screensaver.py",
                          "org.freedesktop.ScreenSaver",
                          "/org/freedesktop/ScreenSaver",
                          std::nullopt,
                          "UnInhibit",
                          "71"};

struct Call {
    std::string method;
    // Texts, numbers and paths as text; other arguments as "?".
    std::vector<std::string> arguments;
};

// The calls a mock logged on its main object; none when it cannot be asked.
std::optional<std::vector<Call>> callsOf(sd_bus* bus, const char* name, const char* path) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* raw = nullptr;
    const int called =
        sd_bus_call_method(bus, name, path, "org.freedesktop.DBus.Mock", "GetCalls", &error, &raw, "");
    sd_bus_error_free(&error);
    if (called < 0) {
        return std::nullopt;
    }
    const sdbus::Message reply(raw);
    std::vector<Call> calls;
    if (sd_bus_message_enter_container(raw, 'a', "(tsav)") < 0) {
        return std::nullopt;
    }
    while (sd_bus_message_enter_container(raw, 'r', "tsav") > 0) {
        std::uint64_t time = 0;
        const char* method = nullptr;
        sd_bus_message_read(raw, "ts", &time, &method);
        Call call{method, {}};
        sd_bus_message_enter_container(raw, 'a', "v");
        while (!sd_bus_message_at_end(raw, false)) {
            char type = 0;
            const char* contents = nullptr;
            sd_bus_message_peek_type(raw, &type, &contents);
            sd_bus_message_enter_container(raw, 'v', contents);
            const std::string kind = contents;
            if (kind == "s" || kind == "o") {
                const char* text = nullptr;
                sd_bus_message_read_basic(raw, kind[0], &text);
                call.arguments.emplace_back(text);
            } else if (kind == "u") {
                std::uint32_t number = 0;
                sd_bus_message_read_basic(raw, 'u', &number);
                call.arguments.push_back(std::to_string(number));
            } else {
                sd_bus_message_skip(raw, contents);
                call.arguments.emplace_back("?");
            }
            sd_bus_message_exit_container(raw);
        }
        sd_bus_message_exit_container(raw);
        sd_bus_message_exit_container(raw);
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<Call> callsNamed(const std::vector<Call>& calls, const std::string& method) {
    std::vector<Call> named;
    for (const Call& call : calls) {
        if (call.method == method) {
            named.push_back(call);
        }
    }
    return named;
}

// A dbusmock template on a bus, running until destroyed.
class Mock {
  public:
    Mock(const std::string& busAddress, const std::string& name, const char* path,
         std::vector<std::string> arguments)
        : bus_(sdbus::connect(busAddress)), name_(name), path_(path),
          process_(std::move(arguments),
                   {{"DBUS_SESSION_BUS_ADDRESS", busAddress}, {"DBUS_SYSTEM_BUS_ADDRESS", busAddress}}) {
        ready_ = bus_ && waitUntil([&] { return calls().has_value(); });
    }
    bool ready() const { return ready_; }
    std::optional<std::vector<Call>> calls() const { return callsOf(bus_.get(), name_.c_str(), path_); }

  private:
    sdbus::Bus bus_;
    std::string name_;
    const char* path_;
    testing::Child process_;
    bool ready_ = false;
};

std::unique_ptr<Mock> desktopMock(const std::string& busAddress, const Desktop& desktop,
                                  const std::string& parameters = "{}") {
    return std::make_unique<Mock>(
        busAddress, desktop.name, desktop.path,
        std::vector<std::string>{env("HALVORINE_PYTHON"), "-m", "dbusmock", "--session", "--template",
                                 std::string(HALVORINE_DESKTOP_MOCKS) + "/" + desktop.mock, "-p",
                                 parameters});
}

std::unique_ptr<Mock> logindMock(const std::string& busAddress) {
    return std::make_unique<Mock>(busAddress, "org.freedesktop.login1", "/org/freedesktop/login1",
                                  std::vector<std::string>{env("HALVORINE_PYTHON"), "-m", "dbusmock",
                                                           "--system", "--template", "logind"});
}

SleepInhibitor::Answer answered(SleepInhibitor& inhibitor, const std::string& why) {
    auto answer = std::make_shared<std::promise<SleepInhibitor::Answer>>();
    auto future = answer->get_future();
    inhibitor.acquire(why, [answer](SleepInhibitor::Answer given) { answer->set_value(std::move(given)); });
    return future.get();
}

std::unique_ptr<SleepInhibitor::Hold> acquired(SleepInhibitor& inhibitor, const std::string& why) {
    return answered(inhibitor, why).hold;
}

class DesktopSleepInhibitorTest : public ::testing::Test {
  protected:
    void SetUp() override { HALVORINE_NEED_SERVICE("HALVORINE_LOGIND_MOCK", "the logind mock"); }
};

// The host keeps the computer awake with logind's lock and with the first
// desktop inhibitor there is: each asked once, for idling and suspend, and
// let go of once, with what the desktop answered.
TEST_F(DesktopSleepInhibitorTest, TakesLogindAndTheDesktopsOwnInhibitorAndLetsGoOfThemTogether) {
    struct Case {
        const char* name;
        std::vector<const Desktop*> desktops;
        // The one that must be asked; null for none.
        const Desktop* taken;
    };
    const Case cases[] = {
        {.name = "the portal comes first", .desktops = {&portal, &gnome, &screenSaver}, .taken = &portal},
        {.name = "GNOME without the portal", .desktops = {&gnome, &screenSaver}, .taken = &gnome},
        {.name = "the screen saver alone", .desktops = {&screenSaver}, .taken = &screenSaver},
        {.name = "no desktop: logind alone", .desktops = {}, .taken = nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::PrivateBus system, session;
        ASSERT_FALSE(system.address().empty() || session.address().empty()) << "no private bus";
        const auto logind = logindMock(system.address());
        ASSERT_TRUE(logind->ready()) << "the logind mock did not start";
        std::vector<std::unique_ptr<Mock>> mocks;
        for (const Desktop* desktop : c.desktops) {
            mocks.push_back(desktopMock(session.address(), *desktop));
            ASSERT_TRUE(mocks.back()->ready()) << desktop->name << " did not start";
        }
        JointSleepInhibitor inhibitor({
            std::make_shared<LogindSleepInhibitor>(
                LogindSleepInhibitor::Options{.busAddress = system.address()}),
            std::make_shared<DesktopSleepInhibitor>(
                DesktopSleepInhibitor::Options{.busAddress = session.address()}),
        });
        const std::string why = "test " + Uuid::random().lowerText();

        auto hold = acquired(inhibitor, why);
        ASSERT_NE(hold, nullptr);
        const auto logindCalls = logind->calls().value_or(std::vector<Call>{});
        const auto inhibits = callsNamed(logindCalls, "Inhibit");
        ASSERT_EQ(inhibits.size(), 1U) << "logind's lock is the floor";
        EXPECT_EQ(inhibits[0].arguments, (std::vector<std::string>{"idle", "Halvorine", why, "block"}));
        for (std::size_t i = 0; i < mocks.size(); ++i) {
            const Desktop& desktop = *c.desktops[i];
            SCOPED_TRACE(desktop.name);
            const auto calls = mocks[i]->calls().value_or(std::vector<Call>{});
            const auto asked = callsNamed(calls, "Inhibit");
            ASSERT_EQ(asked.size(), &desktop == c.taken ? 1U : 0U);
            if (!asked.empty() && desktop.flagsAt) {
                EXPECT_EQ(asked[0].arguments.at(*desktop.flagsAt), "12") << "idle and suspend";
            }
            EXPECT_TRUE(callsNamed(calls, desktop.release).empty());
        }

        hold.reset();
        for (std::size_t i = 0; i < mocks.size(); ++i) {
            const Desktop& desktop = *c.desktops[i];
            if (&desktop != c.taken) {
                continue;
            }
            SCOPED_TRACE(desktop.name);
            std::vector<Call> released;
            EXPECT_TRUE(waitUntil([&] {
                released = callsNamed(mocks[i]->calls().value_or(std::vector<Call>{}), desktop.release);
                return !released.empty();
            })) << "never let go";
            ASSERT_EQ(released.size(), 1U);
            EXPECT_EQ(released[0].arguments, (std::vector<std::string>{desktop.releaseArgument}));
        }
    }
}

// A desktop that never answers costs the desktop inhibitor's timeout, and
// nothing more: logind's lock is held all the same.
TEST_F(DesktopSleepInhibitorTest, ADesktopThatNeverAnswersLeavesLogindsLock) {
    const testing::PrivateBus system, session;
    ASSERT_FALSE(system.address().empty() || session.address().empty()) << "no private bus";
    const auto logind = logindMock(system.address());
    ASSERT_TRUE(logind->ready()) << "the logind mock did not start";
    const auto silent = desktopMock(session.address(), portal, R"({"silent": true})");
    ASSERT_TRUE(silent->ready()) << "the portal mock did not start";
    JointSleepInhibitor inhibitor({
        std::make_shared<LogindSleepInhibitor>(LogindSleepInhibitor::Options{.busAddress = system.address()}),
        std::make_shared<DesktopSleepInhibitor>(DesktopSleepInhibitor::Options{
            .busAddress = session.address(), .timeout = std::chrono::milliseconds(300)}),
    });
    auto hold = acquired(inhibitor, "test");
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(callsNamed(logind->calls().value_or(std::vector<Call>{}), "Inhibit").size(), 1U);
}

// With no inhibitor anywhere, neither logind nor a desktop's, the joint
// answer says there is nothing to ask, so that the host can say what is
// missing; a service that is there and does not answer is a refusal, which
// a later try may turn.
TEST_F(DesktopSleepInhibitorTest, NothingToAskAnywhereIsToldFromAServiceThatDoesNotAnswer) {
    struct Case {
        const char* name;
        // Private buses with nothing on them, or addresses where no bus is.
        bool buses;
        bool silentPortal;
        bool missing;
    };
    const Case cases[] = {
        {.name = "buses without any inhibitor", .buses = true, .silentPortal = false, .missing = true},
        {.name = "no buses", .buses = false, .silentPortal = false, .missing = true},
        {.name = "a desktop that never answers", .buses = true, .silentPortal = true, .missing = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::PrivateBus system, session;
        ASSERT_FALSE(system.address().empty() || session.address().empty()) << "no private bus";
        const std::string nowhere = "unix:path=" + env("HALVORINE_STATE_DIR") + "/no-such-bus";
        const auto silent =
            c.silentPortal ? desktopMock(session.address(), portal, R"({"silent": true})") : nullptr;
        ASSERT_TRUE(!silent || silent->ready()) << "the portal mock did not start";
        JointSleepInhibitor inhibitor({
            std::make_shared<LogindSleepInhibitor>(
                LogindSleepInhibitor::Options{.busAddress = c.buses ? system.address() : nowhere}),
            std::make_shared<DesktopSleepInhibitor>(
                DesktopSleepInhibitor::Options{.busAddress = c.buses ? session.address() : nowhere,
                                               .timeout = std::chrono::milliseconds(300)}),
        });
        const auto answer = answered(inhibitor, "test");
        EXPECT_EQ(answer.hold, nullptr);
        EXPECT_EQ(answer.missing, c.missing);
    }
}

} // namespace
} // namespace halvorine
