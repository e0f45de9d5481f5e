// Real TLS over loopback: our listener and connector, peers on the network
// threads with their events on a test-driven engine context, and OpenSSL's
// own command-line client as an independent peer.
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/net/tls_listener.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/testing/loopback_rig.hpp"
#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/hello.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using Kind = Wire::Kind;
using Role = Peer::Role;

const std::string deviceIdentity = "Halvorine-device-6f1c0e9a-4b1d-4c55-9a0e-3d2f1b7c8e01";
const std::string deviceSecret = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::string otherSecret = "00112233445566778899aabbccddeeff";

using testing::hex;

// Counts the pings the peer hands to its connection.
class CountingConnection final : public PeerConnection {
  public:
    explicit CountingConnection(std::shared_ptr<PeerConnection> inner) : inner_(std::move(inner)) {}
    Executor& executor() override { return inner_->executor(); }
    void start(StateHandler handler) override { inner_->start(std::move(handler)); }
    void receive(std::span<std::uint8_t> into, ReceiveHandler handler) override {
        inner_->receive(into, std::move(handler));
    }
    void send(Bytes head, SharedBytes body, SendCompletion completion) override {
        if (!head.empty() && head[0] == Wire::rawValue(Kind::ping)) {
            ++pings;
        }
        inner_->send(std::move(head), std::move(body), std::move(completion));
    }
    void cancel() override { inner_->cancel(); }
    void cancel(std::function<void()> closed) override { inner_->cancel(std::move(closed)); }

    std::atomic<int> pings{0};

  private:
    std::shared_ptr<PeerConnection> inner_;
};

// One peer and what it reported, in order; touched on the engine context
// only.
struct Attached {
    std::shared_ptr<Peer> peer;
    bool ready = false;
    std::vector<std::pair<Kind, Bytes>> frames;
    std::vector<std::string> closes;
};

class TransportTest : public ::testing::Test, protected testing::LoopbackEngine {
  protected:
    std::unique_ptr<TlsListener> listener;
    std::vector<std::shared_ptr<PeerConnection>> accepted;
    // Stable addresses: the callbacks hold references.
    std::deque<Attached> peers;

    // Every peer is closed and its close delivered before the contexts go,
    // so no event is left holding a peer whose network is gone.
    void TearDown() override {
        listener.reset();
        for (auto& a : peers) {
            a.peer->cancel();
        }
        EXPECT_TRUE(runUntil([&] {
            return std::all_of(peers.begin(), peers.end(),
                               [](const Attached& a) { return !a.closes.empty(); });
        }));
        for (auto& a : peers) {
            a.peer.reset();
        }
        engine.poll();
    }

    void listen(const TlsParameters& parameters) {
        listener = std::make_unique<TlsListener>(network, parameters, "127.0.0.1", 0);
        listener->start(engineExecutor, [this](std::shared_ptr<PeerConnection> c) { accepted.push_back(c); });
    }

    Attached& attach(std::shared_ptr<PeerConnection> connection, Role role) {
        Attached& a = peers.emplace_back();
        a.peer = Peer::create(std::move(connection), role, engineExecutor);
        a.peer->onReady = [&a] { a.ready = true; };
        a.peer->onFrame = [&a](Kind kind, const SharedBytes& payload) {
            a.frames.emplace_back(kind, testing::bytesOf(payload));
        };
        a.peer->onClose = [&a](const std::string& reason) { a.closes.push_back(reason); };
        a.peer->start();
        return a;
    }

    std::shared_ptr<PeerConnection> connectTo(const TlsParameters& parameters) {
        return AsioConnection::connect(network, parameters, "127.0.0.1", listener->port());
    }

    // Both ends of one connection, started without peers: the phone's and
    // the host's.
    std::pair<std::shared_ptr<PeerConnection>, std::shared_ptr<PeerConnection>> bareConnection() {
        const auto parameters = Pairing::parameters(std::string_view(deviceSecret));
        listen(parameters);
        const auto start = [this](const std::shared_ptr<PeerConnection>& c) {
            c->executor().post([c, this] {
                c->start([this](PeerConnection::State state, const std::string&) {
                    bareReady += state == PeerConnection::State::ready ? 1 : 0;
                });
            });
        };
        const auto phone = connectTo(parameters);
        start(phone);
        EXPECT_TRUE(runUntil([&] { return !accepted.empty(); }));
        const auto host = accepted.front();
        start(host);
        EXPECT_TRUE(runUntil([&] { return bareReady == 2; }));
        return {phone, host};
    }
    std::atomic<int> bareReady{0};

    // Both ends close without ever getting ready, and a failed handshake is
    // the platform's error, not damage.
    void expectRefused(const Attached& phone, const Attached& host) {
        ASSERT_TRUE(runUntil([&] { return !phone.closes.empty() && !host.closes.empty(); }));
        EXPECT_FALSE(phone.ready || host.ready);
        EXPECT_NE(host.closes.front(), L("Incompatible protocol or damaged data."));
        EXPECT_FALSE(host.closes.front().empty());
    }
};

TEST_F(TransportTest, HostAndClientExchangeHellosPingsAndChunkedVideo) {
    const std::vector<Pairing::Key> keys{{deviceIdentity, deviceSecret}};
    listen(Pairing::parameters(keys));
    auto phoneConnection = std::make_shared<CountingConnection>(connectTo(Pairing::parameters(keys)));
    Attached& phone = attach(phoneConnection, Role::client);
    ASSERT_TRUE(runUntil([&] { return !accepted.empty(); }));
    auto hostConnection = std::make_shared<CountingConnection>(accepted.front());
    Attached& host = attach(hostConnection, Role::host);
    auto& hostPeer = host.peer;
    auto& phonePeer = phone.peer;
    ASSERT_TRUE(runUntil([&] { return phone.ready && host.ready; }));

    Bytes payload(100000);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i % 253);
    }
    std::atomic<int> completions{0};
    hostPeer->sendVideoPayload(payload, Peer::VideoForm::binaryChunked, [&] { ++completions; });
    hostPeer->sendVideoPayload(payload, Peer::VideoForm::jsonChunked, [&] { ++completions; });
    hostPeer->sendVideoPayload(payload, Peer::VideoForm::jsonWhole, [&] { ++completions; });
    phonePeer->requestKeyframe();
    ASSERT_TRUE(runUntil([&] { return phone.frames.size() == 3 && !host.frames.empty(); }));
    // The whole message may overtake the paced chunks.
    EXPECT_EQ(std::count(phone.frames.begin(), phone.frames.end(), std::make_pair(Kind::video, payload)), 2);
    EXPECT_EQ(
        std::count(phone.frames.begin(), phone.frames.end(), std::make_pair(Kind::videoBinary, payload)), 1);
    EXPECT_EQ(host.frames[0], std::make_pair(Kind::requestKeyframe, Bytes{}));
    EXPECT_EQ(completions, 3);

    // The first keep-alive tick comes 5 s after the start; pings are never
    // delivered as frames.
    ASSERT_TRUE(runUntil([&] { return phoneConnection->pings > 0 && hostConnection->pings > 0; }));
    (void)runUntil([] { return false; }, 1s); // let the last pings arrive
    EXPECT_EQ(phone.frames.size(), 3u);
    EXPECT_EQ(host.frames.size(), 1u);
    EXPECT_TRUE(phone.closes.empty());
    EXPECT_TRUE(host.closes.empty());

    phonePeer->cancel();
    ASSERT_TRUE(runUntil([&] { return !phone.closes.empty() && !host.closes.empty(); }));
    EXPECT_EQ(phone.closes, std::vector<std::string>{L("Disconnect")});
    EXPECT_EQ(host.closes, std::vector<std::string>{L("The other device disconnected.")});
}

TEST_F(TransportTest, ListenerChoosesTheKeyByTheOfferedIdentity) {
    const std::string second = "Halvorine-device-0c6f4d8e-2a8b-4e7f-8a51-1e9d3b6c2f44";
    listen(Pairing::parameters(
        {{"unregistered", otherSecret}, {deviceIdentity, deviceSecret}, {second, otherSecret}}));
    struct Case {
        const char* name;
        std::vector<Pairing::Key> client;
        bool connects;
    };
    const Case cases[] = {
        {.name = "second pair", .client = {{deviceIdentity, deviceSecret}}, .connects = true},
        {.name = "third pair", .client = {{second, otherSecret}}, .connects = true},
        {.name = "secret written differently",
         .client = {{deviceIdentity, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"}},
         .connects = true},
        {.name = "key of another identity", .client = {{deviceIdentity, otherSecret}}, .connects = false},
        {.name = "unknown identity",
         .client = {{"Halvorine-device-unknown", deviceSecret}},
         .connects = false},
        {.name = "no key at all", .client = {}, .connects = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accepted.clear();
        Attached& phone = attach(connectTo(Pairing::parameters(c.client)), Role::client);
        ASSERT_TRUE(runUntil([&] { return !accepted.empty(); }));
        Attached& host = attach(accepted.front(), Role::host);
        if (c.connects) {
            EXPECT_TRUE(runUntil([&] { return phone.ready && host.ready; }));
        } else {
            expectRefused(phone, host);
        }
    }
}

// The host keeps a connection only through its peer: forgetting the peer
// closes the connection at once. Left open, it would end only when the
// phone's next ping woke the forgotten stream.
TEST_F(TransportTest, DroppingTheLastPeerReferenceClosesTheConnection) {
    const auto parameters = Pairing::parameters(std::string_view(deviceSecret));
    listen(parameters);
    auto phoneConnection = std::make_shared<CountingConnection>(connectTo(parameters));
    Attached& phone = attach(phoneConnection, Role::client);
    ASSERT_TRUE(runUntil([&] { return !accepted.empty(); }));
    auto host = Peer::create(accepted.front(), Role::host, engineExecutor);
    accepted.clear();
    bool hostReady = false;
    host->onReady = [&hostReady] { hostReady = true; };
    host->start();
    ASSERT_TRUE(runUntil([&] { return phone.ready && hostReady; }));

    const int pings = phoneConnection->pings;
    const std::weak_ptr<Peer> weak = host;
    host.reset();
    ASSERT_TRUE(runUntil([&] { return weak.expired() && !phone.closes.empty(); }));
    EXPECT_EQ(phone.closes, std::vector<std::string>{L("The other device disconnected.")});
    EXPECT_EQ(phoneConnection->pings, pings);
}

TEST_F(TransportTest, RoleMismatchClosesAsDamage) {
    const auto parameters = Pairing::parameters(std::string_view(deviceSecret));
    listen(parameters);
    Attached& phone = attach(connectTo(parameters), Role::host);
    ASSERT_TRUE(runUntil([&] { return !accepted.empty(); }));
    Attached& host = attach(accepted.front(), Role::host);
    ASSERT_TRUE(runUntil([&] { return !phone.closes.empty() && !host.closes.empty(); }));
    EXPECT_FALSE(phone.ready || host.ready);
    EXPECT_EQ(host.closes.front(), L("Incompatible protocol or damaged data."));
}

// The engine refuses a connection it will not take by cancelling it from its
// own thread, without ever starting it.
TEST_F(TransportTest, ARefusedConnectionNeverGetsReady) {
    const auto parameters = Pairing::parameters(std::string_view(deviceSecret));
    listen(parameters);
    Attached& phone = attach(connectTo(parameters), Role::client);
    ASSERT_TRUE(runUntil([&] { return !accepted.empty(); }));
    accepted.front()->cancel();
    ASSERT_TRUE(runUntil([&] { return !phone.closes.empty(); }));
    EXPECT_FALSE(phone.ready);
}

// A bare connection, without a peer, writes what a peer never would.
TEST_F(TransportTest, VersionMismatchClosesAsDamage) {
    const auto parameters = Pairing::parameters(std::string_view(deviceSecret));
    listen(parameters);
    auto raw = connectTo(parameters);
    std::atomic<bool> wrote{false};
    raw->executor().post([&wrote, raw] {
        std::weak_ptr<PeerConnection> weak = raw;
        raw->start([&wrote, weak](PeerConnection::State state, const std::string&) {
            auto connection = weak.lock();
            if (connection && state == PeerConnection::State::ready) {
                connection->send(Wire::encode(Kind::hello, json::encode(Hello(5, "client"))),
                                 [&wrote](const std::optional<std::string>&) { wrote = true; });
            }
        });
    });
    ASSERT_TRUE(runUntil([&] { return !accepted.empty(); }));
    Attached& host = attach(accepted.front(), Role::host);
    ASSERT_TRUE(runUntil([&] { return !host.closes.empty(); }));
    // The bytes are on the wire before the writer hears of its write: the
    // host can read them and close while the completion still waits for the
    // network thread.
    EXPECT_TRUE(runUntil([&] { return wrote.load(); }));
    EXPECT_FALSE(host.ready);
    EXPECT_EQ(host.closes, std::vector<std::string>{L("Incompatible protocol or damaged data.")});
}

// A connection's socket in this process: the one whose other end is the
// listener's port.
std::optional<int> socketConnectedTo(std::uint16_t port) {
    std::optional<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) {
        return found;
    }
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.ss_family == AF_INET &&
            ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) == port) {
            found = fd;
        }
    }
    closedir(dir);
    return found;
}

// A receive takes in every record that has arrived before it hands
// anything over, not one record at a time: here everything is on the
// phone's socket before the phone asks, and one receive gets all of it,
// byte for byte as written.
TEST_F(TransportTest, OneReceiveTakesEverythingThatHasArrived) {
    const auto [phone, host] = bareConnection();

    // Each message goes in a record of its own, each record carrying 29
    // bytes of TLS besides (header, nonce and tag of AES-GCM).
    constexpr int count = 20;
    constexpr std::size_t size = 1000;
    std::vector<Bytes> sent;
    for (int i = 0; i < count; ++i) {
        sent.push_back(Wire::encode(Kind::audio, testing::pattern(size, static_cast<std::uint8_t>(i))));
    }
    std::atomic<int> written{0};
    host->executor().post([&] {
        for (const Bytes& message : sent) {
            host->send(message, [&written](const std::optional<std::string>&) { ++written; });
        }
    });
    ASSERT_TRUE(runUntil([&] { return written == count; }));
    const std::optional<int> socket = socketConnectedTo(listener->port());
    ASSERT_TRUE(socket);
    const int ciphertext = count * static_cast<int>(Wire::headerSize + size + 29);
    ASSERT_TRUE(runUntil([&] {
        int available = 0;
        return ::ioctl(*socket, FIONREAD, &available) == 0 && available >= ciphertext;
    }));

    Bytes into(512 * 1024);
    std::atomic<std::size_t> received{0};
    std::atomic<bool> done{false};
    phone->executor().post([&] {
        phone->receive(into, [&](std::size_t n, bool, const std::optional<std::string>&) {
            received = n;
            done = true;
        });
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    into.resize(received);
    std::vector<Bytes> expected{testing::bytesOf(into)};
    EXPECT_EQ(testing::splitFrames(expected), testing::splitFrames(sent));
    phone->cancel();
    host->cancel();
}

// Whatever the split between a message's head and the body written from
// where it lies, the bytes arrive as written: a small head in one record
// with part of the body, a large head on its own, no body at all.
TEST_F(TransportTest, MessagesOfEveryShapeArriveAsWritten) {
    const auto [phone, host] = bareConnection();
    struct Shape {
        std::size_t head;
        std::size_t body;
    };
    const Shape shapes[] = {{5, 0},     {5, 65536},  {21, 32768}, {5, 16379},   {5, 20000},
                            {3845, 0},  {40000, 0},  {300, 1000}, {5, 1000000}, {40000, 70000},
                            {16389, 0}, {16384, 16}, {1, 1}};
    Bytes expected;
    std::atomic<int> written{0};
    std::vector<std::pair<Bytes, SharedBytes>> messages;
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        const Bytes whole = testing::pattern(shapes[i].head + shapes[i].body, static_cast<std::uint8_t>(i));
        expected.insert(expected.end(), whole.begin(), whole.end());
        const SharedBytes shared = whole;
        messages.emplace_back(
            Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(shapes[i].head)),
            shared.slice(shapes[i].head, shapes[i].body));
    }
    host->executor().post([&, host = host] {
        for (auto& [head, body] : messages) {
            host->send(head, body, [&written](const std::optional<std::string>& error) {
                EXPECT_FALSE(error);
                ++written;
            });
        }
    });

    // Touched on the phone's thread until `ended` is set.
    Bytes received;
    Bytes into(256 * 1024);
    std::atomic<bool> ended{false};
    bool failed = false;
    std::function<void()> receiveMore;
    receiveMore = [&, phone = phone] {
        phone->receive(into, [&](std::size_t n, bool endOfStream, const std::optional<std::string>& error) {
            received.insert(received.end(), into.begin(), into.begin() + static_cast<std::ptrdiff_t>(n));
            failed = error || endOfStream;
            if (failed || received.size() >= expected.size()) {
                ended = true;
            } else {
                receiveMore();
            }
        });
    };
    phone->executor().post(receiveMore);
    ASSERT_TRUE(runUntil([&] { return ended && written == static_cast<int>(std::size(shapes)); }));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(received == expected);
    phone->cancel();
    host->cancel();
}

// Each connection keeps to one network thread for all its work: outgoing
// connections are spread over the shared threads, and each accepted one has
// a thread of its own.
TEST_F(TransportTest, ConnectionsAreSpreadOverTheNetworkThreadsEachKeptToOne) {
    const auto parameters = Pairing::parameters(std::string_view(deviceSecret));
    listen(parameters);
    std::vector<std::shared_ptr<PeerConnection>> connections;
    for (int i = 0; i < 2; ++i) {
        connections.push_back(connectTo(parameters));
        attach(connections.back(), Role::client);
    }
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 2; }));
    for (const auto& c : accepted) {
        connections.push_back(c);
        attach(c, Role::host);
    }
    ASSERT_TRUE(runUntil(
        [&] { return std::all_of(peers.begin(), peers.end(), [](const Attached& a) { return a.ready; }); }));

    std::mutex mutex;
    std::vector<std::set<std::thread::id>> threads(connections.size());
    std::atomic<int> ran{0};
    for (std::size_t i = 0; i < connections.size(); ++i) {
        for (int k = 0; k < 5; ++k) {
            connections[i]->executor().post([&, i] {
                {
                    const std::lock_guard lock(mutex);
                    threads[i].insert(std::this_thread::get_id());
                }
                // Last: the test goes on, and its stack goes, once all ran.
                ++ran;
            });
        }
    }
    ASSERT_TRUE(runUntil([&] { return ran == 20; }));
    std::set<std::thread::id> all;
    for (const auto& used : threads) {
        EXPECT_EQ(used.size(), 1u);
        all.insert(used.begin(), used.end());
    }
    EXPECT_NE(threads[0], threads[1]);
    EXPECT_EQ(all.size(), 4u);
}

// OpenSSL's own client against our listener: the key is the SHA-256 of the
// normalised secret text, and only TLS 1.2 with the one suite gets through.
class IndependentClientTest : public TransportTest {
  protected:
    struct Result {
        int status = -1;
        std::string output;
    };

    // Runs s_client with our hello frame as its input; it stays until the
    // server closes.
    // A file name for this run, without extension, and a file holding the
    // hello a phone would send.
    std::string prepareRun() {
        const std::string dir =
            std::getenv("HALVORINE_STATE_DIR") ? std::getenv("HALVORINE_STATE_DIR") : "/tmp";
        const std::string base =
            dir + "/s_client_" + std::to_string(::getpid()) + "_" + std::to_string(++runs_);
        std::ofstream in(base + ".in", std::ios::binary);
        const Bytes hello = Wire::encode(Kind::hello, json::encode(Hello("client")));
        in.write(reinterpret_cast<const char*>(hello.data()), static_cast<std::streamsize>(hello.size()));
        return base;
    }

    Result runClient(const std::string& options) {
        const std::string base = prepareRun();
        const std::string command =
            "timeout 30 openssl s_client -connect 127.0.0.1:" + std::to_string(listener->port()) +
            " -ign_eof " + options + " < " + base + ".in > " + base + ".out 2>&1";
        std::atomic<bool> finished{false};
        Result result;
        std::thread client([&] {
            result.status = std::system(command.c_str());
            finished = true;
        });
        Attached* host = nullptr;
        const bool ended = runUntil([&] {
            if (!host && !accepted.empty()) {
                host = &attach(accepted.front(), Role::host);
            }
            if (host && host->ready && host->closes.empty()) {
                host->peer->cancel();
            }
            return finished && (!host || !host->closes.empty());
        });
        client.join();
        EXPECT_TRUE(ended);
        ready_ = host && host->ready;
        std::ifstream out(base + ".out", std::ios::binary);
        std::stringstream text;
        text << out.rdbuf();
        result.output = text.str();
        std::remove((base + ".in").c_str());
        std::remove((base + ".out").c_str());
        return result;
    }

    bool ready_ = false;
    int runs_ = 0;
};

TEST_F(IndependentClientTest, HandshakesOnlyWithTheDigestKeyOverTls12AndTheOneSuite) {
    // The phone's code as a person might type it.
    const std::string code = "0F1E-2D3C-4B5A-6978 8796-A5B4-C3D2-E1F0";
    listen(Pairing::parameters(std::string_view(code)));
    const std::string key = hex(Pairing::preSharedKey(code));
    ASSERT_EQ(key.size(), 64u);
    const std::string good = "-psk " + key + " -psk_identity Halvorine-v1";
    struct Case {
        const char* name;
        std::string options;
        bool connects;
    };
    const Case cases[] = {
        {.name = "TLS 1.2 with the suite",
         .options = good + " -tls1_2 -cipher PSK-AES128-GCM-SHA256",
         .connects = true},
        {.name = "TLS 1.3 only", .options = good + " -tls1_3", .connects = false},
        {.name = "another suite",
         .options = good + " -tls1_2 -cipher PSK-AES256-GCM-SHA384",
         .connects = false},
        {.name = "unknown identity",
         .options = "-psk " + key + " -psk_identity Halvorine-v2 -tls1_2 -cipher PSK-AES128-GCM-SHA256",
         .connects = false},
        {.name = "the secret read as hex",
         .options = "-psk " + Pairing::normalize(code) +
                    " -psk_identity Halvorine-v1 -tls1_2 -cipher PSK-AES128-GCM-SHA256",
         .connects = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accepted.clear();
        const Result r = runClient(c.options);
        EXPECT_EQ(ready_, c.connects) << r.output;
        if (c.connects) {
            EXPECT_NE(r.output.find("PSK-AES128-GCM-SHA256"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("TLSv1.2"), std::string::npos) << r.output;
            // Our hello came back through it.
            EXPECT_NE(r.output.find(R"("role":"host")"), std::string::npos) << r.output;
            // No ticket for later resumption.
            EXPECT_EQ(r.output.find("TLS session ticket:"), std::string::npos) << r.output;
        } else {
            EXPECT_NE(r.status, 0) << r.output;
        }
    }
}

// A host with no paired device at all still listens, and nobody gets
// through, whatever identity and key it offers.
TEST_F(IndependentClientTest, AListenerWithoutKeysRefusesEveryHandshake) {
    listen(Pairing::parameters(std::vector<Pairing::Key>{}));
    const std::string code = Pairing::generateCode();
    const std::string key = hex(Pairing::preSharedKey(code));
    const std::string suite = " -tls1_2 -cipher PSK-AES128-GCM-SHA256";
    struct Case {
        const char* name;
        std::string options;
    };
    const Case cases[] = {
        {.name = "the pairing identity", .options = "-psk " + key + " -psk_identity Halvorine-v1" + suite},
        {.name = "a device identity", .options = "-psk " + key + " -psk_identity " + deviceIdentity + suite},
        {.name = "a one-byte key", .options = "-psk 00 -psk_identity Halvorine-v1" + suite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accepted.clear();
        const Result r = runClient(c.options);
        EXPECT_FALSE(ready_) << r.output;
        EXPECT_NE(r.status, 0) << r.output;
    }

    // Our own connector, offering the pairing identity.
    accepted.clear();
    Attached& phone = attach(connectTo(Pairing::parameters(std::string_view(code))), Role::client);
    ASSERT_TRUE(runUntil([&] { return !accepted.empty(); }));
    Attached& host = attach(accepted.front(), Role::host);
    expectRefused(phone, host);
}

// A phone that drops off the network closes TCP without TLS's closing alert:
// the client is killed once the host has it ready and it has read the
// host's hello, however long that took (killed with bytes unread, it would
// reset the connection instead).
TEST_F(IndependentClientTest, AVanishedClientReadsAsDisconnected) {
    const std::string code = Pairing::generateCode();
    listen(Pairing::parameters(std::string_view(code)));
    const std::string base = prepareRun();
    const std::string pidFile = base + ".pid";
    const std::string received = base + ".out";
    // The standard input stays open a while so that the client's end of
    // input is not what ends the connection.
    const std::string command =
        "(cat " + base +
        ".in; sleep 3) | openssl s_client -connect 127.0.0.1:" + std::to_string(listener->port()) +
        " -ign_eof -psk " + hex(Pairing::preSharedKey(code)) +
        " -psk_identity Halvorine-v1 -tls1_2 -cipher PSK-AES128-GCM-SHA256 -quiet > " + received +
        " 2>/dev/null & "
        "echo $! > " +
        pidFile + "; wait";
    std::thread client([&] { (void)std::system(command.c_str()); });
    Attached* host = nullptr;
    bool killed = false;
    const bool closed = runUntil(
        [&] {
            if (!host && !accepted.empty()) {
                host = &attach(accepted.front(), Role::host);
            }
            if (host && host->ready && !killed && std::filesystem::exists(received) &&
                std::filesystem::file_size(received) > 0) {
                pid_t pid = 0;
                std::ifstream(pidFile) >> pid;
                killed = pid > 0 && ::kill(pid, SIGKILL) == 0;
            }
            return host && !host->closes.empty();
        },
        std::chrono::seconds(60));
    client.join();
    std::remove((base + ".in").c_str());
    std::remove(pidFile.c_str());
    std::remove(received.c_str());
    ASSERT_TRUE(closed);
    EXPECT_TRUE(killed);
    EXPECT_TRUE(host->ready);
    EXPECT_EQ(host->closes, std::vector<std::string>{L("The other device disconnected.")});
}

TEST_F(IndependentClientTest, SessionsAreNeverResumed) {
    const std::string code = Pairing::generateCode();
    listen(Pairing::parameters(std::string_view(code)));
    std::atomic<bool> finished{false};
    int status = -1;
    const std::string command =
        "timeout 30 openssl s_client -connect 127.0.0.1:" + std::to_string(listener->port()) +
        " -reconnect -psk " + hex(Pairing::preSharedKey(code)) +
        " -psk_identity Halvorine-v1 -tls1_2 -cipher PSK-AES128-GCM-SHA256 < /dev/null 2>&1";
    std::string output;
    std::thread client([&] {
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
                output.append(buffer, n);
            }
            status = ::pclose(pipe);
        }
        finished = true;
    });
    std::size_t started = 0;
    ASSERT_TRUE(runUntil([&] {
        for (; started < accepted.size(); ++started) {
            attach(accepted[started], Role::host);
        }
        return finished.load();
    }));
    client.join();
    EXPECT_EQ(status, 0) << output;
    EXPECT_GE(started, 2u);
    EXPECT_NE(output.find("New, TLSv1.2"), std::string::npos) << output;
    EXPECT_EQ(output.find("Reused"), std::string::npos) << output;
}

} // namespace
} // namespace halvorine
