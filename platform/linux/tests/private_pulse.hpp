#pragma once

#include "temporary_folder.hpp"
#include "test_services.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A sound server of a test's own, and recordings made with the server's own
// command-line client. For the tests of the audio adapters, the microphone's
// audio-server host, and the way from a phone to a recording program.
namespace halvorine::testing {

// Which sound server speaks the Pulse protocol: PulseAudio itself, or
// PipeWire's Pulse server (with WirePlumber, which links its streams).
enum class SoundServer { pulseaudio, pipewire };
const char* nameOf(SoundServer server);
// The one the test services run for everybody: PulseAudio, unless
// HALVORINE_SOUND_SERVER says pipewire.
SoundServer sessionSoundServer();
// Under the test services, whether this kind of server can be started (for
// PipeWire: HALVORINE_PIPEWIRE, set when its programs are installed).
bool canStart(SoundServer server);

// A sound server from the test services' configuration plus `extra` lines
// (as PulseAudio's configuration has them: "load-module ..." and
// "set-default-sink ..."): what one test plays, no other test hears.
class PrivatePulse {
  public:
    explicit PrivatePulse(const std::string& extra = "", SoundServer kind = sessionSoundServer());
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    SoundServer kind() const { return kind_; }

    bool ready() const { return ready_; }
    // The address clients take ("unix:/path").
    const std::string& server() const { return server_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // The runtime folder the server keeps its socket in, private to the user.
    std::filesystem::path runtime() const { return folder_.path() / "run"; }

    // pactl against this server: its output, or none when it failed.
    std::optional<std::string> pactl(const std::string& arguments) const;
    // The fields of each line of a short listing ("sinks", "modules", ...);
    // none when pactl failed.
    std::vector<std::vector<std::string>> shortList(const std::string& what) const;
    // Whether the server has a sink, or a source, of this name.
    bool hasSink(const std::string& name) const;
    bool hasSource(const std::string& name) const;
    // The description of the source, or the sink, of this name; none when
    // there is none.
    std::optional<std::string> sourceDescription(const std::string& name) const;
    std::optional<std::string> sinkDescription(const std::string& name) const;

    // When PipeWire found a cycle of one of its graphs not finished as the
    // next began, by its own log: every stream of that graph lost the
    // cycle's samples (or played silence in their place), whatever program
    // it belongs to. Programs speaking the Pulse protocol cannot make a
    // cycle late: PipeWire's Pulse server runs their streams from buffers
    // of its own. Each null sink drives a graph of its own on a timer of
    // its own, so one graph can lose a cycle that another rides out. None
    // on PulseAudio, which reports nothing of the kind.
    std::vector<std::chrono::steady_clock::time_point> lostCycles() const;

    // Stops the server where it is, as a machine too busy to run it would,
    // and lets it go on.
    void pause();
    void resume();

    // Ends the server; start() brings it back on the same socket with the
    // same configuration, as a restarted sound server would come back.
    void kill();
    bool start();

  private:
    bool startPipeWire();
    std::filesystem::path pipeWireLog() const { return folder_.path() / "pipewire.log"; }
    // The server's configuration, line by line.
    std::vector<std::string> configuration() const;

    SoundServer kind_;
    TemporaryFolder folder_;
    std::string server_;
    // PipeWire's session manager needs a session bus; one of the server's
    // own keeps it apart from every other test's.
    std::unique_ptr<PrivateBus> bus_;
    // Started in this order, ended in the other; the last is the one that
    // speaks the Pulse protocol.
    std::vector<std::unique_ptr<Child>> daemons_;
    bool ready_ = false;
};

// 16-bit stereo PCM at 48 kHz as a WAV file, `frames` long, each frame's
// sample (both channels alike) given by `sample`.
void writeWav(const std::filesystem::path& path, std::uint32_t frames,
              const std::function<std::int16_t(std::uint32_t)>& sample);

// A sine of `frequency` Hz at `amplitude` of full scale, as `writeWav` writes.
void writeTone(const std::filesystem::path& path, double frequency, double amplitude, double seconds);

// One channel of a recording as it arrives: parec on one source of a server,
// 48 kHz stereo float, read on a thread of its own.
class Recording {
  public:
    using Clock = std::chrono::steady_clock;

    Recording(const std::string& server, const std::string& source);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    bool started() const { return recorder_.started(); }
    // The left channel so far.
    std::vector<float> left() const;
    // Waits until `frames` frames have arrived; false after `bound`.
    bool waitForFrames(std::size_t frames, std::chrono::milliseconds bound = std::chrono::seconds(20)) const;
    // Waits until a sample louder than `threshold` has arrived; its frame
    // index and when it arrived, or none after `bound`.
    struct Heard {
        std::size_t frame;
        Clock::time_point at;
    };
    std::optional<Heard> waitForSound(float threshold = 1e-3F,
                                      std::chrono::milliseconds bound = std::chrono::seconds(20)) const;
    // When the server recorded frame `frame`: the recording runs on the
    // source's clock, so frame n is n / 48000 s after its start, which is
    // taken as the earliest that any read allows.
    Clock::time_point timeOf(std::size_t frame) const;

  private:
    void read();

    Child recorder_;
    mutable std::mutex mutex_;
    std::vector<float> left_;
    // For each read, the frame count after it and when it came.
    std::vector<std::pair<std::size_t, Clock::time_point>> arrivals_;
    std::thread reader_;
};

// What a stretch of one channel sounds like: its frequency from rising zero
// crossings, and its level.
struct ToneMeasure {
    double frequency;
    double rmsDb;
};
ToneMeasure measureTone(const std::vector<float>& samples, std::size_t from, std::size_t count);

} // namespace halvorine::testing
