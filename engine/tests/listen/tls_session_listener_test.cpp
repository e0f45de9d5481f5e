// The engine's session listener over loopback: what the controller hears,
// on its own thread, from a listener keyed with the paired phones' keys.
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/testing/loopback_rig.hpp"
#include "halvorine/engine/listen/tls_session_listener.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace halvorine {
namespace {

using State = SessionListener::State;

const Pairing::Key phone{"Halvorine-device-6f1c0e9a-4b1d-4c55-9a0e-3d2f1b7c8e01",
                         "0f1e2d3c4b5a69788796a5b4c3d2e1f0"};
const Pairing::Key otherPhone{"Halvorine-device-0b4de3a2-9c7e-4f11-8a6d-52e1c9f0a7b3",
                              "00112233445566778899aabbccddeeff"};

// One end of a connection and whether its handshake and hello got through.
struct End {
    std::shared_ptr<Peer> peer;
    bool ready = false;
    bool closed = false;
};

class TlsSessionListenerTest : public ::testing::Test, protected testing::LoopbackEngine {
  protected:
    TlsSessionListenerFactory factory{network, engineExecutor};
    std::vector<std::shared_ptr<SessionListener>> listeners;
    std::vector<std::string> states;
    std::vector<std::shared_ptr<PeerConnection>> accepted;
    std::vector<std::unique_ptr<End>> ends;

    void TearDown() override {
        for (auto& end : ends) {
            end->peer->cancel();
        }
        EXPECT_TRUE(runUntil([&] {
            return std::all_of(ends.begin(), ends.end(), [](const auto& end) { return end->closed; });
        }));
        ends.clear();
        accepted.clear();
        listeners.clear();
        engine.poll();
    }

    SessionListener& listen(std::vector<Pairing::Key> keys, std::uint16_t port = 0) {
        auto& listener = listeners.emplace_back(factory.listen(keys, port));
        listener->start({
            .onState =
                [this](State state, const std::string& error) {
                    switch (state) {
                    case State::ready:
                        states.push_back("ready");
                        break;
                    case State::failed:
                        states.push_back("failed: " + error);
                        break;
                    case State::cancelled:
                        states.push_back("cancelled");
                        break;
                    }
                },
            .onConnection = [this](std::shared_ptr<PeerConnection> c) { accepted.push_back(std::move(c)); },
        });
        return *listener;
    }

    End& attach(std::shared_ptr<PeerConnection> connection, Peer::Role role) {
        End& end = *ends.emplace_back(std::make_unique<End>());
        end.peer = Peer::create(std::move(connection), role, engineExecutor);
        end.peer->onReady = [&end] { end.ready = true; };
        end.peer->onClose = [&end](const std::string&) { end.closed = true; };
        end.peer->start();
        return end;
    }
};

TEST_F(TlsSessionListenerTest, ReadyThenPhonesWithAKeyOfTheListenerOnEitherFamily) {
    SessionListener& listener = listen({otherPhone, phone});
    ASSERT_TRUE(runUntil([&] { return !states.empty(); }));
    EXPECT_EQ(states, std::vector<std::string>{"ready"});

    struct Case {
        const char* name;
        const char* address;
        Pairing::Key key;
        bool handshakes;
    };
    const Case cases[] = {
        {.name = "second key, IPv4", .address = "127.0.0.1", .key = phone, .handshakes = true},
        {.name = "first key, IPv6", .address = "::1", .key = otherPhone, .handshakes = true},
        {.name = "unknown secret",
         .address = "127.0.0.1",
         .key = {phone.identity, "ffeeddccbbaa99887766554433221100"},
         .handshakes = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = accepted.size();
        End& client =
            attach(AsioConnection::connect(network, Pairing::parameters({c.key}), c.address, listener.port()),
                   Peer::Role::client);
        ASSERT_TRUE(runUntil([&] { return accepted.size() > before; }));
        End& host = attach(accepted.back(), Peer::Role::host);
        ASSERT_TRUE(runUntil([&] { return (client.ready && host.ready) || (client.closed && host.closed); }));
        EXPECT_EQ(client.ready, c.handshakes);
        EXPECT_EQ(host.ready, c.handshakes);
    }
    EXPECT_EQ(states, std::vector<std::string>{"ready"});
}

TEST_F(TlsSessionListenerTest, CancelReportsCancelledOnceAndATakenPortThrows) {
    SessionListener& listener = listen({phone});
    ASSERT_TRUE(runUntil([&] { return !states.empty(); }));

    EXPECT_THROW(factory.listen({phone}, listener.port()), std::system_error);

    listener.cancel();
    EXPECT_EQ(states, std::vector<std::string>{"ready"});
    ASSERT_TRUE(runUntil([&] { return states.size() == 2; }));
    engine.poll();
    EXPECT_EQ(states, (std::vector<std::string>{"ready", "cancelled"}));

    // The port is free again for the listener that replaces it.
    SessionListener& next = listen({phone}, listener.port());
    EXPECT_EQ(next.port(), listener.port());
}

} // namespace
} // namespace halvorine
