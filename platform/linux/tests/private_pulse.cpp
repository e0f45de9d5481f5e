#include "private_pulse.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace halvorine::testing {

const char* nameOf(SoundServer server) {
    return server == SoundServer::pipewire ? "PipeWire" : "PulseAudio";
}

SoundServer sessionSoundServer() {
    return env("HALVORINE_SOUND_SERVER") == "pipewire" ? SoundServer::pipewire : SoundServer::pulseaudio;
}

bool canStart(SoundServer server) {
    return !env("HALVORINE_PULSE_CONFIG").empty() &&
           (server == SoundServer::pulseaudio || !env("HALVORINE_PIPEWIRE").empty());
}

PrivatePulse::PrivatePulse(const std::string& extra, SoundServer kind) : kind_(kind) {
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    const auto config = folder_.path() / "default.pa";
    {
        std::ifstream base(env("HALVORINE_PULSE_CONFIG"));
        std::ofstream out(config);
        out << base.rdbuf() << extra;
    }
    server_ = "unix:" + (runtime() / "pulse" / "native").string();
    if (kind_ == SoundServer::pipewire) {
        bus_ = std::make_unique<PrivateBus>();
    }
    ready_ = start();
}

PrivatePulse::~PrivatePulse() {
    kill();
}

std::vector<std::string> PrivatePulse::configuration() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_.path() / "default.pa");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

bool PrivatePulse::start() {
    if (kind_ == SoundServer::pipewire) {
        return startPipeWire();
    }
    const auto config = folder_.path() / "default.pa";
    daemons_.push_back(std::make_unique<Child>(
        std::vector<std::string>{"pulseaudio", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "-n", "-F", config.string()},
        std::vector<std::pair<std::string, std::string>>{{"XDG_RUNTIME_DIR", runtime().string()},
                                                         {"HOME", folder_.path().string()},
                                                         // Off the bus, where the test services'
                                                         // server already holds the name.
                                                         {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}));
    return waitUntil([&] { return pactl("info").has_value(); });
}

// PipeWire, its session manager and its Pulse server, each on the folder's
// runtime and the server's own bus; then what the configuration loads,
// through the Pulse server, since PipeWire reads no PulseAudio
// configuration. Ready once the session manager has taken up the default
// sink: before, streams would not be linked.
bool PrivatePulse::startPipeWire() {
    const std::vector<std::pair<std::string, std::string>> environment{
        {"XDG_RUNTIME_DIR", runtime().string()},
        {"PIPEWIRE_RUNTIME_DIR", runtime().string()},
        {"HOME", folder_.path().string()},
        {"XDG_CONFIG_HOME", env("HALVORINE_PIPEWIRE_CONFIG")},
        {"XDG_STATE_HOME", (folder_.path() / "state").string()},
        {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
        {"PIPEWIRE_LOG_SYSTEMD", "false"}};
    // A server killed before it could remove its socket left it behind:
    // the socket must be the new server's before the others look for it.
    std::error_code ignored;
    std::filesystem::remove(runtime() / "pipewire-0", ignored);
    // Its graphs' lost cycles are reported at the node's debug level only;
    // into a file of the folder's own, not among the test's output.
    auto daemonEnvironment = environment;
    daemonEnvironment.emplace_back("PIPEWIRE_DEBUG", "pw.node:4");
    daemonEnvironment.emplace_back("PIPEWIRE_LOG", pipeWireLog().string());
    daemons_.push_back(std::make_unique<Child>(std::vector<std::string>{"pipewire"}, daemonEnvironment));
    if (!waitUntil([&] { return std::filesystem::exists(runtime() / "pipewire-0"); })) {
        return false;
    }
    daemons_.push_back(std::make_unique<Child>(std::vector<std::string>{"wireplumber"}, environment));
    daemons_.push_back(std::make_unique<Child>(std::vector<std::string>{"pipewire-pulse"}, environment));
    if (!waitUntil([&] { return pactl("info").has_value(); })) {
        return false;
    }
    std::string defaultSink;
    for (const std::string& line : configuration()) {
        if (line.starts_with("load-module module-native-protocol-unix")) {
            continue;
        }
        if (line.starts_with("set-default-sink ")) {
            // The Pulse server knows a sink a moment after its module said
            // it loaded.
            defaultSink = line.substr(17);
            if (!waitUntil([&] { return pactl(line).has_value(); })) {
                return false;
            }
        } else if (!pactl(line)) {
            return false;
        }
    }
    return waitUntil([&] {
        const auto sink = pactl("get-default-sink");
        return sink && (defaultSink.empty() ? *sink != "@DEFAULT_SINK@\n" : *sink == defaultSink + "\n");
    });
}

std::vector<std::chrono::steady_clock::time_point> PrivatePulse::lostCycles() const {
    using namespace std::chrono;
    std::vector<steady_clock::time_point> lost;
    if (kind_ != SoundServer::pipewire) {
        return lost;
    }
    // The log's times are the raw monotonic clock's, which the system does
    // not slew; the steady clock is the monotonic one, which it does (here
    // by a quarter of a second after hours), so the two are set side by side.
    const auto read = [](clockid_t clock) {
        timespec now{};
        ::clock_gettime(clock, &now);
        return seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
    };
    const auto rawToSteady = read(CLOCK_MONOTONIC) - read(CLOCK_MONOTONIC_RAW);
    // "[D][30567.395210] pw.node | [impl-node.c: 1678 node_ready()] (sink-61) graph not finished: ..."
    std::ifstream in(pipeWireLog());
    for (std::string line; std::getline(in, line);) {
        if (line.find("graph not finished") == std::string::npos || line.size() < 4 || line[3] != '[') {
            continue;
        }
        const double at = std::strtod(line.c_str() + 4, nullptr);
        if (at > 0) {
            lost.push_back(steady_clock::time_point(
                duration_cast<steady_clock::duration>(nanoseconds(std::llround(at * 1e9)) + rawToSteady)));
        }
    }
    return lost;
}

void PrivatePulse::pause() {
    ::kill(daemons_.back()->pid(), SIGSTOP);
}

void PrivatePulse::resume() {
    ::kill(daemons_.back()->pid(), SIGCONT);
}

void PrivatePulse::kill() {
    while (!daemons_.empty()) {
        daemons_.pop_back();
    }
}

std::optional<std::string> PrivatePulse::pactl(const std::string& arguments) const {
    // Only paths of our own temporary folder and the test's fixed words go
    // into the command.
    const std::string command = "PULSE_SERVER='" + server_ + "' pactl " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return std::nullopt;
    }
    std::string out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), n);
    }
    if (::pclose(pipe) != 0) {
        return std::nullopt;
    }
    return out;
}

std::vector<std::vector<std::string>> PrivatePulse::shortList(const std::string& what) const {
    std::vector<std::vector<std::string>> lines;
    std::istringstream listing(pactl("list short " + what).value_or(""));
    for (std::string line; std::getline(listing, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

namespace {

// Whether a short listing of devices (index, name, ...) names one `name`.
bool listsName(const std::vector<std::vector<std::string>>& devices, const std::string& name) {
    return std::any_of(devices.begin(), devices.end(),
                       [&](const auto& fields) { return fields.size() >= 2 && fields[1] == name; });
}

} // namespace

bool PrivatePulse::hasSink(const std::string& name) const {
    return listsName(shortList("sinks"), name);
}

bool PrivatePulse::hasSource(const std::string& name) const {
    return listsName(shortList("sources"), name);
}

namespace {

std::optional<std::string> descriptionIn(const std::optional<std::string>& list, const std::string& name) {
    if (!list) {
        return std::nullopt;
    }
    std::istringstream lines(*list);
    bool inDevice = false;
    for (std::string line; std::getline(lines, line);) {
        const auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        if (text.starts_with("Name: ")) {
            inDevice = text.substr(6) == name;
        } else if (inDevice && text.starts_with("Description: ")) {
            return text.substr(13);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> PrivatePulse::sourceDescription(const std::string& name) const {
    return descriptionIn(pactl("list sources"), name);
}

std::optional<std::string> PrivatePulse::sinkDescription(const std::string& name) const {
    return descriptionIn(pactl("list sinks"), name);
}

void writeWav(const std::filesystem::path& path, std::uint32_t frames,
              const std::function<std::int16_t(std::uint32_t)>& sample) {
    const std::uint32_t dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    auto u16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    out << "RIFF";
    u32(36 + dataBytes);
    out << "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    out << "data";
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto bits = static_cast<std::uint16_t>(sample(i));
        u16(bits);
        u16(bits);
    }
}

void writeTone(const std::filesystem::path& path, double frequency, double amplitude, double seconds) {
    writeWav(path, static_cast<std::uint32_t>(seconds * 48000), [&](std::uint32_t i) {
        return static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / 48000.0)));
    });
}

// 20 ms fragments, as a program recording a voice asks for: the test
// measures what arrives, never how soon, and PipeWire runs everything linked
// to a source in the smallest fragment asked, which a busy machine cannot
// always keep up with.
Recording::Recording(const std::string& server, const std::string& source)
    : recorder_({"parec", "--server=" + server, "--device=" + source, "--raw", "--format=float32le",
                 "--rate=48000", "--channels=2", "--latency-msec=20"},
                {}, true) {
    if (recorder_.started()) {
        reader_ = std::thread([this] { read(); });
    }
}

Recording::~Recording() {
    // Ending parec ends its output, and with it the reader.
    recorder_.stop();
    if (reader_.joinable()) {
        reader_.join();
    }
}

void Recording::read() {
    std::vector<char> pending;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t n = ::read(recorder_.output(), buffer.data(), buffer.size());
        if (n <= 0) {
            return;
        }
        const auto at = Clock::now();
        pending.insert(pending.end(), buffer.begin(), buffer.begin() + n);
        const std::size_t frames = pending.size() / 8;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < frames; ++i) {
            float sample = 0;
            std::memcpy(&sample, pending.data() + i * 8, sizeof(sample));
            left_.push_back(sample);
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frames * 8));
        arrivals_.emplace_back(left_.size(), at);
    }
}

std::vector<float> Recording::left() const {
    std::lock_guard lock(mutex_);
    return left_;
}

bool Recording::waitForFrames(std::size_t frames, std::chrono::milliseconds bound) const {
    return waitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            return left_.size() >= frames;
        },
        bound);
}

Recording::Clock::time_point Recording::timeOf(std::size_t frame) const {
    const auto framesTime = [](std::size_t frames) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(frames) / 48000));
    };
    std::lock_guard lock(mutex_);
    auto start = Clock::time_point::max();
    for (const auto& [count, at] : arrivals_) {
        start = std::min(start, at - framesTime(count));
    }
    return start == Clock::time_point::max() ? Clock::now() : start + framesTime(frame);
}

std::optional<Recording::Heard> Recording::waitForSound(float threshold,
                                                        std::chrono::milliseconds bound) const {
    std::optional<Heard> heard;
    std::size_t searched = 0;
    waitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            for (; searched < left_.size(); ++searched) {
                if (std::fabs(left_[searched]) > threshold) {
                    for (const auto& [count, at] : arrivals_) {
                        if (count > searched) {
                            heard = Heard{searched, at};
                            break;
                        }
                    }
                    return true;
                }
            }
            return false;
        },
        bound);
    return heard;
}

ToneMeasure measureTone(const std::vector<float>& samples, std::size_t from, std::size_t count) {
    // Periods counted from the first rising zero crossing to the last, so
    // that where the stretch begins within a period does not count.
    std::optional<std::size_t> first;
    std::size_t last = 0;
    int periods = 0;
    double energy = 0;
    for (std::size_t i = from; i < from + count && i < samples.size(); ++i) {
        energy += double(samples[i]) * samples[i];
        if (i > from && samples[i - 1] < 0 && samples[i] >= 0) {
            if (first) {
                ++periods;
            } else {
                first = i;
            }
            last = i;
        }
    }
    const double frequency = periods > 0 ? periods / (double(last - *first) / 48000.0) : 0;
    return {frequency, 20 * std::log10(std::sqrt(energy / double(count)))};
}

} // namespace halvorine::testing
