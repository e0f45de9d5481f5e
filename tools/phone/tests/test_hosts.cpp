#include "test_hosts.hpp"

#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/video/h264_encoder.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "phone_state.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace halvorine::phone::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto videoInterval = std::chrono::microseconds(33'333);
constexpr auto audioInterval = 20ms;
constexpr std::size_t audioChunk = 960;
constexpr double hostTone = 440;

PixelBuffer quarterPicture() {
    const PixelBuffer picture = PixelBuffer::allocate(TestVideo::width, TestVideo::height);
    for (int y = 0; y < TestVideo::height; ++y) {
        for (int x = 0; x < TestVideo::width; ++x) {
            const Rgb c =
                TestVideo::quarters[(y >= TestVideo::height / 2 ? 2 : 0) + (x >= TestVideo::width / 2)];
            std::uint8_t* p = picture.row(y) + static_cast<std::size_t>(x) * 4;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 255;
        }
    }
    return picture;
}

TestVideo encode() {
    H264Encoder encoder(TestVideo::width, TestVideo::height, H264Encoder::minBitrate, false);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<VideoFrame> frames;
    bool failed = false;
    encoder.onFrame = [&](VideoFrame frame) {
        std::lock_guard lock(mutex);
        frames.push_back(std::move(frame));
        changed.notify_all();
    };
    auto fail = [&] {
        std::lock_guard lock(mutex);
        failed = true;
        changed.notify_all();
    };
    encoder.onDrop = fail;
    encoder.onError = [fail](const CodecError&) { fail(); };
    const PixelBuffer picture = quarterPicture();
    for (int i = 0; i < TestVideo::length; ++i) {
        encoder.encode(picture, i * videoInterval, i == 0);
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 60s,
                              [&] { return failed || frames.size() == static_cast<std::size_t>(i) + 1; }) ||
            failed) {
            throw std::runtime_error("the test video did not encode");
        }
    }
    encoder.stop();
    return TestVideo{std::move(frames)};
}

} // namespace

const TestVideo& TestVideo::shared() {
    static const TestVideo video = encode();
    return video;
}

bool TestVideo::showsQuarters(const std::vector<std::uint8_t>& rgb, int width, int height, int tolerance) {
    if (rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        return false;
    }
    for (int q = 0; q < 4; ++q) {
        const int x = width / 4 + (q % 2) * width / 2;
        const int y = height / 4 + (q / 2) * height / 2;
        const std::uint8_t* p =
            rgb.data() +
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        const Rgb want = quarters[q];
        if (std::abs(p[0] - want.r) > tolerance || std::abs(p[1] - want.g) > tolerance ||
            std::abs(p[2] - want.b) > tolerance) {
            return false;
        }
    }
    return true;
}

AudioFrame toneFrame(double hertz, std::size_t start, std::size_t frames) {
    AudioFrame frame;
    frame.pcm.reserve(frames * AudioFrame::bytesPerFrame);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(start + i) / AudioFrame::sampleRate;
        const auto sample = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * hertz * t))));
        const auto low = static_cast<std::uint8_t>(sample & 0xFF);
        const auto high = static_cast<std::uint8_t>(sample >> 8);
        frame.pcm.insert(frame.pcm.end(), {low, high, low, high});
    }
    return frame;
}

TestSessionHost::TestSessionHost(std::shared_ptr<Executor> engine, HostRegistration registration)
    : sessions(HostSessions::create(std::move(registration), engine)), engine_(std::move(engine)) {
    sessions->onInput = [this](const RemoteInput& input) { inputs.push_back(input); };
    // Called on the connection's strand under the registry's microphone
    // lock: read after the session ended, or on a manual clock.
    sessions->setMicrophoneSink({.control = [this](bool on) { microphoneSwitches.push_back(on); },
                                 .audio = [this](const AudioFrame& frame) { microphone.push_back(frame); }});
    sessions->onVideoFeedback = [this](const VideoFeedback& report, double, SessionRole) {
        feedback.push_back(report);
    };
    sessions->onKeyframeNeeded = [this] {
        ++keyframeRequests;
        next_ = 0;
    };
    sessions->updateVideoQuality(VideoQuality::balanced, false);
    sessions->updateMicrophoneReady(true);
}

TestSessionHost::~TestSessionHost() {
    sessions->stop();
}

void TestSessionHost::startStreaming() {
    TestVideo::shared();
    started_ = engine_->now();
    videoTick();
    audioTick();
}

void TestSessionHost::videoTick() {
    const auto& frames = TestVideo::shared().frames;
    sessions->broadcast(frames[next_]);
    next_ = (next_ + 1) % frames.size();
    ++videoSent;
    videoTimer_ =
        engine_->postAt(started_ + videoInterval * ++videoTicks_, [alive = std::weak_ptr(alive_), this] {
            if (alive.lock()) {
                videoTick();
            }
        });
}

void TestSessionHost::audioTick() {
    sessions->broadcast(toneFrame(hostTone, static_cast<std::size_t>(audioTicks_) * audioChunk, audioChunk));
    audioTimer_ =
        engine_->postAt(started_ + audioInterval * ++audioTicks_, [alive = std::weak_ptr(alive_), this] {
            if (alive.lock()) {
                audioTick();
            }
        });
}

TestPairingHost::TestPairingHost(std::shared_ptr<Executor> engine, HostRegistration registration,
                                 std::string address, std::uint16_t port)
    : invite(registration.id(), "Test Host", std::move(address), port, Uuid::random(),
             Pairing::generateCode(), date::now() + 120),
      registration(std::move(registration)), engine_(std::move(engine)) {}

TestPairingHost::~TestPairingHost() {
    if (peer_) {
        peer_->onFrame = nullptr;
        peer_->onClose = nullptr;
        peer_->cancel();
    }
}

std::vector<Pairing::Key> TestPairingHost::keys() const {
    return {{invite.identity(), invite.secret}};
}

void TestPairingHost::accept(std::shared_ptr<PeerConnection> connection) {
    if (peer_) {
        connection->cancel();
        return;
    }
    peer_ = Peer::create(std::move(connection), Peer::Role::pairHost, engine_);
    peer_->onFrame = [this](Wire::Kind kind, const SharedBytes& payload) { received(kind, payload); };
    peer_->onClose = [this](const std::string&) { closed = true; };
    peer_->start();
}

void TestPairingHost::received(Wire::Kind kind, const SharedBytes& payload) {
    if (kind == Wire::Kind::pairAck && !acknowledgement) {
        acknowledgement = Bytes(payload.begin(), payload.end());
        peer_->cancel();
        return;
    }
    if (kind != Wire::Kind::pairRequest || request) {
        peer_->cancel();
        return;
    }
    request = json::tryDecode<RegistrationRequest>(payload);
    if (!request || !request->isValid()) {
        peer_->cancel();
        return;
    }
    try {
        if (registration.authorization(*request, invite, date::now()).kind() ==
            RegistrationAuthorization::Case::approvalRequired) {
            awaitingApproval = true;
            return;
        }
        std::string name = request->name;
        for (const auto& device : registration.devices()) {
            if (device.id() == request->deviceID) {
                name = device.name();
            }
        }
        const DeviceCredential credential(request->deviceID, name, Pairing::generateCode(), date::now());
        registration.registerDevice(credential);
        peer_->send(Wire::Kind::pairResponse, RegisteredMac(recordHostID.value_or(registration.id()),
                                                            "Test Host", invite.address, credential));
        if (hangUpAfterRecord) {
            peer_->cancel();
        }
    } catch (const RegistrationError&) {
        peer_->cancel();
    }
}

void writePairedState(const std::string& path, const Uuid& hostID, const DeviceCredential& credential,
                      const std::string& address) {
    PhoneState state{.deviceID = credential.id(), .name = credential.name(), .host = std::nullopt};
    state.host = RegisteredMac(hostID, "Test Host", address, credential);
    state.save(path);
}

} // namespace halvorine::phone::testing
