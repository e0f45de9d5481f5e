// The session listener's life over fakes: how each way a listener can end
// its open wait is reported, what stays announced, and which connections
// are let through.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/listen/session_listening.hpp"
#include "halvorine/engine/testing/fake_service_advertiser.hpp"
#include "halvorine/engine/testing/fake_session_listener.hpp"

#include <gtest/gtest.h>
#include <system_error>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

enum class Outcome { ready, failed, cancelled, notMade, waiting };

Outcome outcomeOf(const std::optional<std::exception_ptr>& opened) {
    if (!opened) {
        return Outcome::waiting;
    }
    if (!*opened) {
        return Outcome::ready;
    }
    try {
        std::rethrow_exception(*opened);
    } catch (const SessionListening::ListenerFailed&) {
        return Outcome::failed;
    } catch (const SessionListening::ListenerCancelled&) {
        return Outcome::cancelled;
    } catch (const std::system_error&) {
        return Outcome::notMade;
    } catch (...) {
        return Outcome::waiting;
    }
}

struct Rig {
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    std::shared_ptr<testing::FakeSessionListenerFactory> listeners =
        std::make_shared<testing::FakeSessionListenerFactory>(engine);
    std::shared_ptr<testing::FakeServiceAdvertiser> advertiser =
        std::make_shared<testing::FakeServiceAdvertiser>();
    std::shared_ptr<SessionListening> listening =
        SessionListening::create(listeners, advertiser, engine, 10s);
    std::optional<std::exception_ptr> opened;
    int failures = 0;
    std::vector<std::shared_ptr<PeerConnection>> connections;

    Rig() {
        listening->onFailed = [this] { ++failures; };
        listening->onConnection = [this](std::shared_ptr<PeerConnection> c) { connections.push_back(c); };
    }

    void open() {
        listening->open({{"phone", "secret"}}, 0,
                        ServiceRecord{.name = "host", .type = "_t._tcp", .port = 0, .txt = {}},
                        [this](std::exception_ptr error) { opened = error; });
    }
    testing::FakeSessionListener& listener() { return listeners->last(); }
};

TEST(SessionListening, EachWayTheWaitEndsIsReportedOnceAndLeavesTheRightThingsBehind) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> after;
        Outcome outcome;
        bool open;
        std::size_t announced;
    };
    const Case cases[] = {
        {"ready", [](Rig& r) { r.listener().becomeReady(); }, Outcome::ready, true, 1},
        {"failed before ready", [](Rig& r) { r.listener().fail(); }, Outcome::failed, false, 0},
        {"never ready", [](Rig& r) { r.context.advance(10s); }, Outcome::failed, false, 0},
        {"still waiting just before the bound", [](Rig& r) { r.context.advance(9s); }, Outcome::waiting, true,
         0},
        {"closed before ready", [](Rig& r) { r.listening->close({}); }, Outcome::cancelled, false, 0},
        {"cancelled by itself", [](Rig& r) { r.listener().cancel(); }, Outcome::cancelled, false, 0},
        {"not made: the port is taken", [](Rig&) {}, Outcome::notMade, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.listeners->refuse = c.outcome == Outcome::notMade;
        rig.open();
        EXPECT_FALSE(rig.opened) << "never inside the call";
        rig.context.runPending();
        c.after(rig);
        rig.context.runPending();
        EXPECT_EQ(outcomeOf(rig.opened), c.outcome);
        EXPECT_EQ(rig.listening->isOpen(), c.open);
        EXPECT_EQ(rig.advertiser->live().size(), c.announced);
        if (c.announced) {
            EXPECT_EQ(rig.advertiser->live()[0].port, rig.listener().port());
            EXPECT_EQ(rig.listening->port(), rig.listener().port());
        }
        if (c.outcome == Outcome::failed) {
            EXPECT_TRUE(rig.listener().cancelled()) << "a listener that did not get ready is let go";
        }
        if (c.outcome == Outcome::waiting) {
            continue;
        }
        // A later timeout changes nothing once the wait has ended.
        rig.opened.reset();
        rig.context.advance(20s);
        EXPECT_FALSE(rig.opened);
        EXPECT_EQ(rig.failures, 0);
    }
}

TEST(SessionListening, AFailureAfterReadyClosesTheDoorButOnlyReportsIt) {
    Rig rig;
    rig.open();
    rig.context.runPending();
    rig.listener().becomeReady();
    rig.context.runPending();
    rig.listener().fail();
    rig.context.runPending();
    EXPECT_EQ(rig.failures, 1);
    EXPECT_FALSE(rig.listening->isOpen());
    EXPECT_TRUE(rig.listener().cancelled());
    EXPECT_TRUE(rig.advertiser->live().empty());
}

TEST(SessionListening, CloseWithdrawsAtOnceAndCompletesOnceTheListenerHasGone) {
    Rig rig;
    rig.open();
    rig.context.runPending();
    rig.listener().becomeReady();
    rig.context.runPending();
    bool closed = false;
    rig.listening->close([&] { closed = true; });
    EXPECT_TRUE(rig.advertiser->live().empty());
    EXPECT_FALSE(closed);
    rig.context.runPending();
    EXPECT_TRUE(closed);

    bool nothingOpen = false;
    rig.listening->close([&] { nothingOpen = true; });
    EXPECT_FALSE(nothingOpen) << "never inside the call";
    rig.context.runPending();
    EXPECT_TRUE(nothingOpen);
}

TEST(SessionListening, OnlyTheCurrentListenersConnectionsGetThrough) {
    Rig rig;
    rig.open();
    rig.context.runPending();
    auto& first = rig.listener();
    first.becomeReady();
    rig.context.runPending();
    first.connect();
    rig.context.runPending();
    ASSERT_EQ(rig.connections.size(), 1u);

    rig.listening->close({});
    auto late = first.connect();
    rig.open();
    rig.context.runPending();
    rig.listener().becomeReady();
    rig.listener().connect();
    rig.context.runPending();
    EXPECT_TRUE(late->cancelled());
    EXPECT_EQ(rig.connections.size(), 2u);
    EXPECT_EQ(outcomeOf(rig.opened), Outcome::ready);
}

} // namespace
} // namespace halvorine
