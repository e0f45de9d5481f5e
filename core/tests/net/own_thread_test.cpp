// A listener's connections each on a thread of their own: one connection's
// work never holds up another's, only such a thread is ever raised, and it
// ends with its connection.
#include "halvorine/core/base/real_time_priority.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/net/tls_listener.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/pairing.hpp"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

const std::string deviceSecret = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Whether this process may have real-time priority at all (root, or an
// audio group's limits); where it may not, nothing may change.
bool realTimeAllowed() {
    bool allowed = false;
    std::thread probe([&] {
        askRealTimePriority();
        allowed = sched_getscheduler(0) != SCHED_OTHER;
    });
    probe.join();
    return allowed;
}

// Phones and host ends over loopback TLS; the network has a single shared
// thread, which every connection shared before connections had threads of
// their own.
class OwnThreadTest : public ::testing::Test {
  protected:
    struct Link {
        std::shared_ptr<Peer> phone, host;
        std::shared_ptr<PeerConnection> phoneConnection, hostConnection;
        std::atomic<int> received{0};
        bool ready = false;
    };

    asio::io_context engine;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(engine);
    std::shared_ptr<Executor> engineExecutor = AsioExecutor::onContext(engine);
    NetworkContext network{1};
    const TlsParameters parameters = Pairing::parameters(std::string_view(deviceSecret));
    std::unique_ptr<TlsListener> listener;
    std::vector<std::shared_ptr<PeerConnection>> accepted;
    std::deque<Link> links;

    void SetUp() override {
        listener = std::make_unique<TlsListener>(network, parameters, "127.0.0.1", 0);
        listener->start(engineExecutor, [this](std::shared_ptr<PeerConnection> c) { accepted.push_back(c); });
    }

    void TearDown() override {
        listener.reset();
        std::size_t closed = 0;
        for (auto& link : links) {
            for (auto* peer : {&link.phone, &link.host}) {
                if (*peer) {
                    (*peer)->cancel([&closed] { ++closed; });
                    (*peer)->onFrameOnQueue = nullptr;
                }
            }
        }
        std::size_t expected = 0;
        for (auto& link : links) {
            expected += (link.phone ? 1 : 0) + (link.host ? 1 : 0);
        }
        EXPECT_TRUE(runUntil([&] { return closed == expected; }));
        links.clear();
        accepted.clear();
        engine.poll();
    }

    template <class Done> bool runUntil(Done done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            engine.run_for(5ms);
        }
        return true;
    }

    // A phone connected and both ends past their hello; the host end counts
    // the messages it splits off, on its connection's thread.
    Link& connect() {
        Link& link = links.emplace_back();
        const std::size_t before = accepted.size();
        link.phoneConnection = AsioConnection::connect(network, parameters, "127.0.0.1", listener->port());
        link.phone = Peer::create(link.phoneConnection, Peer::Role::client, engineExecutor);
        link.phone->start();
        EXPECT_TRUE(runUntil([&] { return accepted.size() > before; }));
        link.hostConnection = accepted.back();
        link.host = Peer::create(link.hostConnection, Peer::Role::host, engineExecutor);
        link.host->onReady = [&link] { link.ready = true; };
        link.host->onFrameOnQueue = [&link](Wire::Kind, ByteView) {
            ++link.received;
            return true;
        };
        link.host->start();
        EXPECT_TRUE(runUntil([&] { return link.ready; }));
        return link;
    }

    // Closes the host end of `link` and lets go of it; whether the thread it
    // ran on then ends.
    bool closeHostAndItsThreadEnds(Link& link) {
        const auto path = std::filesystem::path("/proc/self/task") /
                          std::to_string(onThreadOf(*link.hostConnection, [] { return gettid(); }));
        bool closed = false;
        link.host->cancel([&closed] { closed = true; });
        if (!runUntil([&] { return closed; })) {
            return false;
        }
        link.host->onFrameOnQueue = nullptr;
        link.host.reset();
        std::erase(accepted, link.hostConnection);
        link.hostConnection.reset();
        return runUntil([&] { return !std::filesystem::exists(path); });
    }

    // Runs `task` on the connection's thread and waits for its answer.
    template <class Task> auto onThreadOf(PeerConnection& connection, Task task) -> decltype(task()) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto answer = packaged.get_future();
        connection.executor().post([&packaged] { packaged(); });
        EXPECT_TRUE(runUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
        return answer.get();
    }
};

TEST_F(OwnThreadTest, AConnectionIsNotHeldUpByAnotherConnectionsWork) {
    Link& busy = connect();
    Link& other = connect();

    // The busy connection's thread is held by a task of its own, as a long
    // piece of work would hold it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding = false;
    busy.hostConnection->executor().post([released, &holding] {
        holding = true;
        released.wait();
    });
    struct Release {
        std::promise<void>& promise;
        ~Release() { promise.set_value(); }
    } releaseAtEnd{release};
    ASSERT_TRUE(runUntil([&] { return holding.load(); }));

    other.phone->send(Wire::Kind::pointerScale, 2.0);
    EXPECT_TRUE(runUntil([&] { return other.received.load() == 1; }, 10s))
        << "another connection's work held this one's message up";
}

// Raised only where the connection has its thread to itself (never on the
// shared ones, here the phones'), never a connection's neighbour, and back
// when asked; a process forked meanwhile would not inherit it.
TEST_F(OwnThreadTest, OnlyAConnectionsOwnThreadIsRaised) {
    const int raised = realTimeAllowed() ? (SCHED_FIFO | SCHED_RESET_ON_FORK) : SCHED_OTHER;
    Link& speaking = connect();
    Link& other = connect();
    const auto urge = [](bool on) {
        return [on] {
            NetworkContext::urgeCurrentThread(on);
            return sched_getscheduler(0);
        };
    };
    const auto policy = [] { return sched_getscheduler(0); };

    EXPECT_EQ(onThreadOf(*speaking.hostConnection, urge(true)), raised);
    EXPECT_EQ(onThreadOf(*other.hostConnection, policy), SCHED_OTHER);
    EXPECT_EQ(onThreadOf(*speaking.hostConnection, policy), raised) << "it stays raised until asked back";
    EXPECT_EQ(onThreadOf(*speaking.hostConnection, urge(false)), SCHED_OTHER);
    EXPECT_EQ(onThreadOf(*speaking.phoneConnection, urge(true)), SCHED_OTHER) << "a shared thread was raised";
    EXPECT_EQ(onThreadOf(*speaking.phoneConnection, urge(false)), SCHED_OTHER);
}

// Each connection's thread goes with it: threads do not pile up as phones
// come and go.
TEST_F(OwnThreadTest, AConnectionsThreadEndsWithIt) {
    Link& link = connect();
    const pid_t thread = onThreadOf(*link.hostConnection, [] { return gettid(); });
    const auto path = std::filesystem::path("/proc/self/task") / std::to_string(thread);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(thread, onThreadOf(*link.phoneConnection, [] { return gettid(); }));

    EXPECT_TRUE(closeHostAndItsThreadEnds(link)) << "its thread outlived it";
}

// Past the limit a connection shares the network's threads and works as
// before, unraised; a thread that ended with its connection frees its place
// for a later one.
TEST_F(OwnThreadTest, PastTheLimitConnectionsShareThreadsUntilOneEnds) {
    const auto tid = [] { return gettid(); };
    std::vector<pid_t> own;
    for (std::size_t i = 0; i < NetworkContext::maxOwnThreads; ++i) {
        own.push_back(onThreadOf(*connect().hostConnection, tid));
    }
    std::sort(own.begin(), own.end());
    EXPECT_EQ(std::unique(own.begin(), own.end()), own.end()) << "two connections on one own thread";

    Link& extra = connect();
    const pid_t shared = onThreadOf(*extra.phoneConnection, tid);
    EXPECT_EQ(onThreadOf(*extra.hostConnection, tid), shared) << "a thread past the limit was started";
    extra.phone->send(Wire::Kind::pointerScale, 2.0);
    EXPECT_TRUE(runUntil([&] { return extra.received.load() == 1; }));
    EXPECT_EQ(onThreadOf(*extra.hostConnection,
                         [] {
                             NetworkContext::urgeCurrentThread(true);
                             const int policy = sched_getscheduler(0);
                             NetworkContext::urgeCurrentThread(false);
                             return policy;
                         }),
              SCHED_OTHER)
        << "a shared thread was raised";

    ASSERT_TRUE(closeHostAndItsThreadEnds(links.front()));

    // The accept already waiting was given its thread while none was free;
    // the one after it finds the freed place.
    connect();
    Link& later = connect();
    EXPECT_NE(onThreadOf(*later.hostConnection, tid), shared) << "an ended thread kept its place";
}

} // namespace
} // namespace halvorine
