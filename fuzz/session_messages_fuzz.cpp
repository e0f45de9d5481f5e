// What an authenticated controlling phone can send the host's session
// registry: the input, after a real hello and proof, is a stream of frames
// of any kinds and payloads. The registry must neither fail nor break its
// limits, whatever arrives. The same bytes are also read as the welcome and
// the rejection the phone side decodes.
#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/session/session_challenge.hpp"
#include "halvorine/core/session/session_rejection.hpp"
#include "halvorine/core/session/session_welcome.hpp"
#include "halvorine/core/testing/fake_connection.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/video/video_frame.hpp"
#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/hello.hpp"

#include <cstdint>
#include <cstdlib>

using namespace halvorine;

namespace {

template <class T> void roundTrip(ByteView input) {
    T record;
    try {
        record = json::decode<T>(input);
    } catch (const json::Error&) {
        return;
    }
    if (!(json::decode<T>(json::encode(record)) == record)) {
        std::abort();
    }
}

// A test-only secret.
const DeviceCredential phone(*Uuid::parse("6F1C0E9A-4B1D-4C55-9A0E-3D2F1B7C8E01"), "Fuzz phone",
                             "0f1e2d3c4b5a69788796a5b4c3d2e1f0", 1000);

void session(ByteView input) {
    ManualContext context;
    auto engine = context.makeExecutor();
    auto sessions = HostSessions::create(HostRegistration(phone.id(), {phone}), engine);
    sessions->updateVideoQuality(VideoQuality::balanced, false);
    sessions->updatePointerScale(2);
    sessions->updateMicrophoneReady(true);
    int callbacks = 0;
    sessions->onInput = [&](const RemoteInput& i) { callbacks += i.isValid() ? 1 : 1000; };
    sessions->onPointerScale = [&](double s) { callbacks += s >= 1 && s <= 3 ? 1 : 1000; };
    sessions->setMicrophoneSink(
        {.control = {}, .audio = [&](const AudioFrame& f) { callbacks += f.isValid() ? 1 : 1000; }});

    auto connection = std::make_shared<FakeConnection>(context.makeExecutor());
    connection->completeWritesAtOnce(true);
    sessions->accept(connection);
    context.runPending();
    connection->becomeReady();
    connection->deliver(Wire::encode(Wire::Kind::hello, json::encode(Hello("client"))));
    context.runPending();

    FrameParser parser;
    std::string nonce;
    for (const auto& w : connection->written()) {
        for (const auto& f : parser.append(w)) {
            if (f.kind == Wire::Kind::sessionChallenge) {
                nonce = json::decode<SessionChallenge>(f.payload).nonce;
            }
        }
    }
    connection->deliver(Wire::encode(
        Wire::Kind::sessionAuthenticate,
        json::encode(SessionAuthentication(phone, nonce, SessionAuthentication::sessionPurpose))));
    context.runPending();
    if (sessions->controllerCount() != 1) {
        std::abort();
    }

    connection->deliver(Bytes(input.begin(), input.end()));
    context.runPending();
    // Feedback windows and deadlines come due too.
    context.advance(std::chrono::seconds(1));
    sessions->broadcast(VideoFrame{64, 48, {Bytes{0x67}, Bytes{0x68}}, Bytes{0, 0, 0, 1, 0x65}, true});
    sessions->broadcast(AudioFrame{0, Bytes(480 * 4)});
    context.runPending();
    if (sessions->count() > 1 || callbacks >= 1000 || sessions->audioSequence() != 1) {
        std::abort();
    }
    sessions->stop();
    context.runPending();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    roundTrip<SessionWelcome>(input);
    roundTrip<SessionRejection>(input);
    session(input);
    return 0;
}
