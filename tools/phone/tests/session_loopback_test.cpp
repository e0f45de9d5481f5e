// The phone's session over real TLS on loopback, threaded as the program
// runs it: connections on the network context, decoding on a thread of its
// own, everything else on the engine thread, which is the test's.
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/tls_listener.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/testing/loopback_rig.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "media_files.hpp"
#include "phone_session.hpp"
#include "test_hosts.hpp"

#include <gtest/gtest.h>

namespace halvorine::phone {
namespace {

using ::halvorine::testing::credential;
using testing::TestSessionHost;
using testing::TestVideo;

class PhoneSessionOverTls : public ::testing::Test, protected ::halvorine::testing::LoopbackEngine {
  protected:
    std::shared_ptr<Executor> decodeQueue = std::make_shared<ThreadExecutor>("phone-decode");
    HostRegistration registration{::halvorine::testing::uuid("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C"),
                                  {credential(1)}};
    TestSessionHost host{engineExecutor, registration};
    std::unique_ptr<TlsListener> listener;

    void SetUp() override {
        listener = std::make_unique<TlsListener>(
            network.context(),
            Pairing::parameters({{registration.devices()[0].identity(), registration.devices()[0].secret()}}),
            "127.0.0.1", 0);
        listener->start(engineExecutor, [this](auto c) { host.sessions->accept(std::move(c)); });
    }

    void TearDown() override {
        listener.reset();
        bool closed = false;
        host.sessions->stop([&] { closed = true; });
        EXPECT_TRUE(runUntil([&] { return closed; }));
    }
};

TEST_F(PhoneSessionOverTls, DecodesOnItsOwnThreadAndEndsOnceTheConnectionIsGone) {
    const DeviceCredential& device = registration.devices()[0];
    auto session = PhoneSession::create(
        AsioConnection::connect(network.context(),
                                Pairing::parameters({{device.identity(), device.secret()}}), "127.0.0.1",
                                listener->port()),
        engineExecutor, decodeQueue, device, {.microphone = toneSource(440), .frames = 40});
    PixelBuffer picture;
    std::optional<SessionEnd> end;
    session->onPicture = [&](const VideoFrame&, const PixelBuffer& p) { picture = p; };
    session->onEnd = [&](const SessionEnd& e) { end = e; };
    session->start();
    ASSERT_TRUE(runUntil([&] { return session->welcome().has_value(); }));
    host.startStreaming();

    ASSERT_TRUE(runUntil([&] { return end.has_value(); }));
    EXPECT_EQ(end->kind, SessionEnd::Kind::finished);
    EXPECT_EQ(session->summary().frames, 40);
    EXPECT_EQ(session->summary().decodeErrors, 0);
    EXPECT_TRUE(TestVideo::showsQuarters(rgbPixels(picture), picture.width(), picture.height()));
    // The host has seen the session end: its controller left, and the
    // microphone with it.
    EXPECT_TRUE(runUntil([&] { return host.sessions->count() == 0; }));
    EXPECT_FALSE(host.microphone.empty());
    session.reset();
}

} // namespace
} // namespace halvorine::phone
