// The listener's states and its cancel over loopback: what the owner hears,
// in which order, and that nothing reaches it once it has cancelled.
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/tls_listener.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/testing/loopback_rig.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace halvorine {
namespace {

using State = TlsListener::State;

const std::vector<Pairing::Key> keys{
    {"Halvorine-device-6f1c0e9a-4b1d-4c55-9a0e-3d2f1b7c8e01", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"}};

// The engine executor, counting what is posted to it, so a test can wait
// until the listener has handed something over without running it.
class CountingExecutor final : public Executor {
  public:
    explicit CountingExecutor(std::shared_ptr<Executor> inner) : inner_(std::move(inner)) {}

    void post(Task task) override {
        inner_->post(std::move(task));
        std::lock_guard lock(mutex_);
        ++posts_;
        posted_.notify_all();
    }
    std::unique_ptr<ScheduledTask> postAt(Clock::time_point when, Task task) override {
        return inner_->postAt(when, std::move(task));
    }
    Clock::time_point now() const override { return inner_->now(); }

    bool waitForPosts(int count) {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, std::chrono::seconds(20), [&] { return posts_ >= count; });
    }

  private:
    std::shared_ptr<Executor> inner_;
    std::mutex mutex_;
    std::condition_variable posted_;
    int posts_ = 0;
};

// A client that only records, on its own strand, how its handshake ended.
struct Client {
    std::shared_ptr<PeerConnection> connection;
    std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);

    Client(asio::io_context& network, const std::string& host, std::uint16_t port)
        : connection(AsioConnection::connect(network, Pairing::parameters(keys), host, port)) {
        connection->start([ended = ended](PeerConnection::State state, const std::string&) {
            if (state == PeerConnection::State::failed) {
                ++*ended;
            }
        });
    }
    ~Client() { connection->cancel(); }
    bool failed() const { return *ended > 0; }
};

// The listening socket of `port` in this process: the way a test reaches
// under the listener without it offering its descriptor to everyone.
std::optional<int> listeningSocket(std::uint16_t port) {
    std::optional<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) {
        return found;
    }
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        int listening = 0;
        socklen_t length = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) {
            continue;
        }
        sockaddr_storage address{};
        socklen_t addressLength = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
            continue;
        }
        const std::uint16_t bound = address.ss_family == AF_INET6
                                        ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        if (bound == port) {
            found = fd;
        }
    }
    closedir(dir);
    return found;
}

class TlsListenerTest : public ::testing::Test, protected testing::LoopbackEngine {
  protected:
    std::shared_ptr<CountingExecutor> deliver = std::make_shared<CountingExecutor>(engineExecutor);
    std::vector<std::unique_ptr<TlsListener>> listeners;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::shared_ptr<PeerConnection>> accepted;
    // States, connections and completions as the owner saw them, in order.
    std::vector<std::string> heard;

    void TearDown() override {
        clients.clear();
        for (auto& c : accepted) {
            c->cancel();
        }
        accepted.clear();
        listeners.clear();
        engine.poll();
    }

    TlsListener& listen(const std::string& address, std::uint16_t port = 0) {
        return *listeners.emplace_back(
            std::make_unique<TlsListener>(network.context(), Pairing::parameters(keys), address, port));
    }

    void start(TlsListener& listener) {
        listener.start(
            deliver,
            [this](std::shared_ptr<PeerConnection> c) {
                heard.push_back("connection");
                accepted.push_back(std::move(c));
            },
            [this](State state, const std::string& error) {
                switch (state) {
                case State::ready:
                    heard.push_back("ready");
                    break;
                case State::failed:
                    heard.push_back("failed");
                    EXPECT_FALSE(error.empty());
                    break;
                case State::cancelled:
                    heard.push_back("cancelled");
                    break;
                }
            });
    }

    Client& connect(const std::string& host, std::uint16_t port) {
        return *clients.emplace_back(std::make_unique<Client>(network.context(), host, port));
    }

    bool heardAll(std::size_t count) {
        return runUntil([&] { return heard.size() >= count; });
    }
};

TEST_F(TlsListenerTest, ReportsReadyHandsOutConnectionsAndKeepsItsPort) {
    struct Case {
        const char* name;
        const char* address;
        const char* client;
    };
    const Case cases[] = {
        {.name = "IPv4 loopback", .address = "127.0.0.1", .client = "127.0.0.1"},
        {.name = "any address, IPv4 client", .address = "::", .client = "127.0.0.1"},
        {.name = "any address, IPv6 client", .address = "::", .client = "::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        TlsListener& listener = listen(c.address);
        start(listener);
        ASSERT_TRUE(heardAll(1));
        connect(c.client, listener.port());
        ASSERT_TRUE(heardAll(2));
        EXPECT_EQ(heard, (std::vector<std::string>{"ready", "connection"}));

        // Taken while it listens, whichever family asks, and said in the
        // standard's terms, which callers tell a taken port by.
        for (const char* other : {"127.0.0.1", "::"}) {
            SCOPED_TRACE(other);
            try {
                listen(other, listener.port());
                ADD_FAILURE() << "a second listener on a taken port";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code(), std::errc::address_in_use) << e.what();
            }
        }
        bool closed = false;
        listener.cancel([&] { closed = true; });
        ASSERT_TRUE(runUntil([&] { return closed; }));
        listeners.clear();
        clients.clear();
    }
}

TEST_F(TlsListenerTest, CancelClosesWhatWasNotHandedOutAndReportsOnce) {
    TlsListener& listener = listen("127.0.0.1");
    start(listener);
    // Three connections accepted while the engine does not run: they wait in
    // its queue behind the ready report when the owner cancels.
    for (int i = 0; i < 3; ++i) {
        connect("127.0.0.1", listener.port());
    }
    ASSERT_TRUE(deliver->waitForPosts(4));
    listener.cancel([this] { heard.push_back("closed"); });
    EXPECT_TRUE(heard.empty()) << "cancel reported from inside the call";

    ASSERT_TRUE(heardAll(3));
    EXPECT_EQ(heard, (std::vector<std::string>{"ready", "cancelled", "closed"}));
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->failed(); });
    }));

    // A second cancel only waits; the listening socket is gone.
    listener.cancel([this] { heard.push_back("closed again"); });
    ASSERT_TRUE(heardAll(4));
    EXPECT_EQ(heard.back(), "closed again");
    Client& late = connect("127.0.0.1", listener.port());
    ASSERT_TRUE(runUntil([&] { return late.failed(); }));
    engine.poll();
    EXPECT_EQ(heard, (std::vector<std::string>{"ready", "cancelled", "closed", "closed again"}));
}

TEST_F(TlsListenerTest, APersistentAcceptErrorFailsAndGivesThePortBack) {
    TlsListener& listener = listen("127.0.0.1");
    const std::uint16_t port = listener.port();
    start(listener);
    ASSERT_TRUE(heardAll(1));

    // Shutting a listening socket down makes every accept on it fail.
    const auto fd = listeningSocket(port);
    ASSERT_TRUE(fd);
    ASSERT_EQ(::shutdown(*fd, SHUT_RD), 0);
    ASSERT_TRUE(heardAll(2));
    EXPECT_EQ(heard, (std::vector<std::string>{"ready", "failed"}));

    TlsListener& next = listen("127.0.0.1", port);
    EXPECT_EQ(next.port(), port);

    listener.cancel();
    ASSERT_TRUE(heardAll(3));
    engine.poll();
    EXPECT_EQ(heard, (std::vector<std::string>{"ready", "failed", "cancelled"}));
}

// The sockets of a program this process started and that still runs.
int socketsOf(pid_t pid) {
    int sockets = 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return -1;
    }
    while (const dirent* entry = readdir(dir)) {
        char target[64] = {};
        const std::string link = folder + "/" + entry->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).rfind("socket:", 0) == 0) {
            ++sockets;
        }
    }
    closedir(dir);
    return sockets;
}

TEST_F(TlsListenerTest, ProgramsTheProcessStartsInheritNoneOfItsSockets) {
    TlsListener& listener = listen("::");
    const std::uint16_t port = listener.port();
    start(listener);
    ASSERT_TRUE(heardAll(1));
    // Both ends of a connection, past their handshake.
    auto ready = std::make_shared<std::atomic<int>>(0);
    const auto count = [ready](PeerConnection::State state, const std::string&) {
        *ready += state == PeerConnection::State::ready;
    };
    auto client = AsioConnection::connect(network.context(), Pairing::parameters(keys), "127.0.0.1", port);
    client->start(count);
    ASSERT_TRUE(heardAll(2));
    accepted.front()->start(count);
    ASSERT_TRUE(runUntil([&] { return *ready == 2; }));

    // A program started now, as the application starts openers and helpers.
    pid_t child = -1;
    char sleep[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(socketsOf(child), 0);

    // So the port is free again once the listener has closed, while the
    // program still runs.
    bool closed = false;
    listener.cancel([&] { closed = true; });
    ASSERT_TRUE(runUntil([&] { return closed; }));
    EXPECT_NO_THROW(listen("::", port));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    client->cancel();
}

} // namespace
} // namespace halvorine
