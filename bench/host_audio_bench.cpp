// The computer's sound as a phone hears it: halvorine-host, a process of its
// own on an Xvfb of the bench's own, recording the default output of the
// sound server the test services run, and a phone of the Core's phone half
// in this process that asks for the sound. Two figures:
//
//   start  a phone connects while a tone plays throughout: how long after
//          its welcome the first audio frame arrives (first_piece), and the
//          first that is not silent (first_sound); each session a cold one,
//          the host's capture ended before the next phone comes.
//   tone   with a phone listening, short tone bursts are played on the
//          default output by a player of the bench's own that keeps 20 ms
//          queued: from the moment a burst's first sample is handed to the
//          player to the arrival at the phone of the audio frame that
//          carries it (heard); the player's own buffering is in it, so the
//          sound is heard that much sooner after it is played. Beside it,
//          the audio frames the phone got and the frames missing from their
//          numbering (lost).
//
// Each burst starts at the peak of a cosine of a level of its own, so a
// burst heard late is still told from the next. The phone's clock is the
// bench's: both are this process.
//
//   scripts/test-services build/default/bench/bench_host_audio
//   HALVORINE_SOUND_SERVER=pipewire scripts/test-services build/default/bench/bench_host_audio
//
// BENCH_HOST names another halvorine-host to measure (an older build's);
// BENCH_ROUNDS the number of cold sessions (default 8), BENCH_BURSTS the
// number of bursts (default 60).
#include "bench_support.hpp"
#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/session/session_challenge.hpp"
#include "halvorine/core/session/session_welcome.hpp"
#include "halvorine/core/testing/test_phone.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"
#include "host_and_phones.hpp"
#include "xvfb_server.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <string>
#include <thread>
#include <vector>

namespace halvorine::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t rate = 48000;
constexpr std::size_t channels = 2;
// The player hands the server 2.5 ms at a time and keeps 20 ms queued, as a
// program that plays sound with little delay does.
constexpr std::size_t blockFrames = 120;
constexpr std::size_t queuedFrames = 960;
constexpr double toneHz = 1000;
constexpr std::size_t burstFrames = 1440; // 30 ms
constexpr std::size_t burstEvery = 12000; // 250 ms
constexpr int levels = 40;
// Quieter than every burst's first sample, louder than the 16-bit rounding.
constexpr float heardThreshold = 0.05F;

float levelOf(std::size_t burst) {
    return 0.3F + 0.01F * static_cast<float>(burst % levels);
}

int levelIndex(float peak) {
    return static_cast<int>(std::lround((std::fabs(peak) - 0.3F) / 0.01F));
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::size_t envCount(const char* name, std::size_t fallback) {
    const char* set = std::getenv(name);
    return set && std::atoi(set) > 0 ? static_cast<std::size_t>(std::atoi(set)) : fallback;
}

// One audio frame as the phone got it: when, and its left channel.
struct Arrival {
    Clock::time_point at;
    std::uint64_t sequence;
    std::vector<float> left;
};

// A phone that asks for the sound and keeps every audio frame with the
// time it arrived; its video is left undecoded. Its peer's events run on a
// thread of its own.
class ListeningPhone {
  public:
    ListeningPhone(NetworkContext& network, std::uint16_t port, const DeviceCredential& credential)
        : credential_(credential), events_(std::make_shared<ThreadExecutor>("bench-phone")) {
        peer_ = Peer::create(
            AsioConnection::connect(network, testing::TestPhone::parameters(credential), "127.0.0.1", port),
            Peer::Role::client, events_);
        peer_->onFrame = [this](Wire::Kind kind, const SharedBytes& payload) { received(kind, payload); };
        peer_->start();
    }
    ~ListeningPhone() {
        std::promise<void> done;
        events_->post([&] {
            peer_->onFrame = nullptr;
            peer_->cancel();
            done.set_value();
        });
        done.get_future().wait();
    }
    ListeningPhone(const ListeningPhone&) = delete;
    ListeningPhone& operator=(const ListeningPhone&) = delete;

    std::optional<Clock::time_point> welcomedAt() const {
        std::lock_guard lock(mutex_);
        return welcomedAt_;
    }
    std::vector<Arrival> arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    bool waitForWelcome(Clock::duration bound) const {
        const auto until = Clock::now() + bound;
        while (!welcomedAt() && Clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        return welcomedAt().has_value();
    }

  private:
    void received(Wire::Kind kind, const SharedBytes& payload) {
        const auto now = Clock::now();
        switch (kind) {
        case Wire::Kind::sessionChallenge:
            peer_->send(Wire::Kind::sessionAuthenticate,
                        SessionAuthentication(credential_, json::decode<SessionChallenge>(payload).nonce,
                                              SessionAuthentication::sessionPurpose));
            break;
        case Wire::Kind::session: {
            const auto welcome = json::decode<SessionWelcome>(payload);
            {
                std::lock_guard lock(mutex_);
                if (!welcomedAt_) {
                    welcomedAt_ = now;
                }
            }
            // As halvorine-phone asks: the host's quality, packed video in
            // chunks, and the sound.
            if (!asked_ && welcome.videoQuality && !welcome.videoQualityChanging.value_or(false)) {
                asked_ = true;
                ViewingPreferences preferences;
                preferences.quality = *welcome.videoQuality;
                preferences.chunkedVideo = welcome.videoChunks.value_or(false);
                preferences.binaryVideo = preferences.chunkedVideo && welcome.binaryVideo.value_or(false);
                preferences.usesDefault = true;
                preferences.audioEnabled = true;
                peer_->send(Wire::Kind::viewingQuality, preferences);
            }
            break;
        }
        case Wire::Kind::audio: {
            const AudioFrame frame = AudioFrame::decode(payload);
            Arrival arrival{now, frame.sequence, {}};
            arrival.left.reserve(frame.frameCount());
            for (std::size_t i = 0; i < frame.frameCount(); ++i) {
                const auto sample = static_cast<std::int16_t>(frame.pcm[4 * i] | (frame.pcm[4 * i + 1] << 8));
                arrival.left.push_back(static_cast<float>(sample) / 32768.0F);
            }
            std::lock_guard lock(mutex_);
            arrivals_.push_back(std::move(arrival));
            break;
        }
        default:
            break;
        }
    }

    DeviceCredential credential_;
    std::shared_ptr<ThreadExecutor> events_;
    std::shared_ptr<Peer> peer_;
    bool asked_ = false; // events thread only
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> welcomedAt_;
    std::vector<Arrival> arrivals_;
};

// Plays on the server's default output from a thread of its own: a
// continuous tone, or bursts, or silence, as it is told; remembers when each
// burst's first sample was handed over.
class Player {
  public:
    enum class Mode { silence, tone, bursts };

    Player() {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, static_cast<std::uint8_t>(channels)};
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(queuedFrames * channels * sizeof(float));
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(queuedFrames / 2 * channels * sizeof(float));
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        simple_ = pa_simple_new(nullptr, "bench_host_audio", PA_STREAM_PLAYBACK, nullptr, "bursts", &spec,
                                nullptr, &attributes, &error);
        if (!simple_) {
            std::fprintf(stderr, "cannot play: %s\n", pa_strerror(error));
            return;
        }
        thread_ = std::thread([this] { play(); });
    }
    ~Player() {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (simple_) {
            pa_simple_free(simple_);
        }
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool playing() const { return simple_ != nullptr; }
    void set(Mode mode) { mode_ = mode; }

    std::vector<Clock::time_point> bursts() const {
        std::lock_guard lock(mutex_);
        return bursts_;
    }

  private:
    void play() {
        std::vector<float> block(blockFrames * channels);
        std::size_t frame = 0;
        std::size_t inBurst = 0;
        float level = 0;
        while (!done_) {
            const Mode mode = mode_;
            bool burstAt = false;
            for (std::size_t i = 0; i < blockFrames; ++i, ++frame) {
                float sample = 0;
                if (mode == Mode::tone) {
                    sample = 0.5F * static_cast<float>(std::sin(2 * M_PI * toneHz * double(frame) / rate));
                } else if (mode == Mode::bursts) {
                    if (inBurst == 0 && frame % burstEvery == 0) {
                        std::lock_guard lock(mutex_);
                        level = levelOf(bursts_.size());
                        inBurst = burstFrames;
                        burstAt = true;
                    }
                    if (inBurst > 0) {
                        const std::size_t t = burstFrames - inBurst;
                        sample = level * static_cast<float>(std::cos(2 * M_PI * toneHz * double(t) / rate));
                        --inBurst;
                    }
                } else {
                    inBurst = 0;
                }
                block[channels * i] = block[channels * i + 1] = sample;
            }
            const auto handed = Clock::now();
            if (pa_simple_write(simple_, block.data(), block.size() * sizeof(float), nullptr) < 0) {
                return;
            }
            if (burstAt) {
                std::lock_guard lock(mutex_);
                bursts_.push_back(handed);
            }
        }
    }

    pa_simple* simple_ = nullptr;
    std::atomic<Mode> mode_{Mode::silence};
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> bursts_;
    std::thread thread_;
};

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Cold sessions while a tone plays: welcome → first frame, and → first frame
// with sound in it.
void measureStart(Host& host, NetworkContext& network, const PairedPhones& phones, Player& player,
                  std::size_t rounds) {
    player.set(Player::Mode::tone);
    std::vector<double> firstPiece, firstSound;
    for (std::size_t round = 0; round < rounds; ++round) {
        {
            ListeningPhone phone(network, *host.port(), phones.device(0));
            if (!phone.waitForWelcome(20s) || !host.lineStartingWith("captures: 1", 20s)) {
                std::printf("  the phone was not welcomed, or no capture began\n");
                return;
            }
            std::this_thread::sleep_for(1500ms);
            const auto welcomed = *phone.welcomedAt();
            const auto arrivals = phone.arrivals();
            if (!arrivals.empty()) {
                firstPiece.push_back(millisecondsBetween(welcomed, arrivals.front().at));
            }
            for (const auto& arrival : arrivals) {
                if (std::any_of(arrival.left.begin(), arrival.left.end(),
                                [](float s) { return std::fabs(s) > heardThreshold; })) {
                    firstSound.push_back(millisecondsBetween(welcomed, arrival.at));
                    break;
                }
            }
        }
        // Cold again: the run ends with its last phone.
        if (!host.lineStartingWith("captures: 0", 20s)) {
            std::printf("  the capture did not end\n");
            return;
        }
        std::this_thread::sleep_for(300ms);
    }
    std::printf("  start  first_piece p50 %6.1f max %6.1f ms  first_sound p50 %6.1f max %6.1f ms"
                "  (%zu/%zu sessions with sound)\n",
                percentile(firstPiece, 50), percentile(firstPiece, 100), percentile(firstSound, 50),
                percentile(firstSound, 100), firstSound.size(), rounds);
}

// Bursts while one phone listens.
void measureTone(Host& host, NetworkContext& network, const PairedPhones& phones, Player& player,
                 std::size_t count) {
    player.set(Player::Mode::silence);
    ListeningPhone phone(network, *host.port(), phones.device(0));
    if (!phone.waitForWelcome(20s) || !host.lineStartingWith("captures: 1", 20s)) {
        std::printf("  the phone was not welcomed, or no capture began\n");
        return;
    }
    std::this_thread::sleep_for(1s);
    player.set(Player::Mode::bursts);
    const auto burstsSeconds = std::chrono::duration<double>(double(count * burstEvery) / rate);
    std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(burstsSeconds));
    player.set(Player::Mode::silence);
    std::this_thread::sleep_for(500ms);
    const auto bursts = player.bursts();
    const auto arrivals = phone.arrivals();

    // Each burst once, at its first onset: a gap the host left in a burst
    // (a piece dropped at its backlog cap) reads as one more onset.
    std::map<std::size_t, double> heard;
    // A burst's cosine passes near zero within it: a burst begins only
    // after 5 ms of quiet.
    constexpr std::size_t quietBefore = 240;
    std::size_t quietRun = quietBefore;
    std::size_t lost = 0, frames = 0;
    for (std::size_t a = 0; a < arrivals.size(); ++a) {
        const Arrival& arrival = arrivals[a];
        frames += arrival.left.size();
        if (a > 0 && arrival.sequence > arrivals[a - 1].sequence + 1) {
            lost += arrival.sequence - arrivals[a - 1].sequence - 1;
        }
        for (const float sample : arrival.left) {
            if (std::fabs(sample) <= heardThreshold) {
                ++quietRun;
                continue;
            }
            if (quietRun >= quietBefore) {
                // The latest burst of this level handed over before.
                const int level = levelIndex(sample);
                for (std::size_t b = bursts.size(); b-- > 0;) {
                    if (static_cast<int>(b % levels) == level && bursts[b] < arrival.at) {
                        heard.emplace(b, millisecondsBetween(bursts[b], arrival.at));
                        break;
                    }
                }
            }
            quietRun = 0;
        }
    }
    std::vector<double> delays;
    for (const auto& [burst, delay] : heard) {
        delays.push_back(delay);
    }
    std::printf("  tone   heard p50 %6.1f p90 %6.1f max %6.1f ms  (%zu/%zu bursts heard;"
                " %zu frames of %.1f s, %zu lost)\n",
                percentile(delays, 50), percentile(delays, 90), percentile(delays, 100), delays.size(),
                bursts.size(), arrivals.size(), double(frames) / rate, lost);
}

int run() {
    const char* server = std::getenv("HALVORINE_SOUND_SERVER");
    std::printf("%s, host %s, load %s\n", server && server[0] ? server : "pulseaudio", hostProgram().c_str(),
                loadAverage().c_str());
    Scratch folder;
    XvfbServer display(1280, 800);
    const PairedPhones phones(folder, {"Listening Phone"});
    if (display.display().empty()) {
        std::printf("  Xvfb did not start\n");
        return 1;
    }
    Host host(display.display());
    if (!host.port()) {
        std::printf("  the host did not start listening\n");
        return 1;
    }
    Player player;
    if (!player.playing()) {
        return 1;
    }
    // A host waits for its phones: the first one never comes the moment it
    // begins to listen. What the host readies for them has this long.
    std::this_thread::sleep_for(3s);
    NetworkContext network;
    measureStart(host, network, phones, player, envCount("BENCH_ROUNDS", 8));
    measureTone(host, network, phones, player, envCount("BENCH_BURSTS", 60));
    host.stop(SIGTERM);
    std::printf("  load after %s\n", loadAverage().c_str());
    return 0;
}

} // namespace
} // namespace halvorine::bench

int main() {
    if (!std::getenv("HALVORINE_IN_NETNS") || !std::getenv("HALVORINE_SECRET_SERVICE") ||
        !std::getenv("HALVORINE_PULSE")) {
        std::fprintf(stderr, "run under scripts/test-services\n");
        return 2;
    }
    return halvorine::bench::run();
}
