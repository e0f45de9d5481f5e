// halvorine-host: the host engine without a window, on the Linux adapters.
// It starts hosting at once, prints where it listens and every change of the
// status line, and on SIGINT, SIGTERM or SIGHUP (its terminal gone) ends
// hosting without recording a pause, so hosting resumes with the next launch.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/runtime/host_runtime.hpp"
#include "host_commands.hpp"

#include <asio.hpp>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace halvorine {
namespace {

struct Arguments {
    std::uint16_t port = Wire::port;
    std::string display;
    bool pair = false;
    bool verbose = false;
};

constexpr const char* usage =
    "usage: halvorine-host [--port N] [--display :N] [--pair] [--verbose]\n"
    "       halvorine-host --version\n"
    "  --port N      listen for phones on TCP port N (0: any free port; default 49271)\n"
    "  --display :N  the X display to serve (default: $DISPLAY)\n"
    "  --pair        open a pairing invitation once hosting is ready\n"
    "  --verbose     also write each phone's video report to standard error (it\n"
    "                goes to the systemd journal either way)\n"
    "\n"
    "The pairing link is written to the controlling terminal only, never to standard\n"
    "output or standard error, which may be kept in a log. Commands on standard input,\n"
    "one per line:\n";

// Nothing on the command line changes what the host does beyond these
// values; anything else is refused with the usage text.
std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << usage << host_commands::summary;
            std::exit(0);
        }
        if (option == "--version") {
            std::cout << "halvorine-host " HALVORINE_VERSION "\n";
            std::exit(0);
        }
        if (option == "--pair") {
            arguments.pair = true;
            continue;
        }
        if (option == "--verbose") {
            arguments.verbose = true;
            continue;
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        if (option == "--port") {
            unsigned port = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port > 65535) {
                return std::nullopt;
            }
            arguments.port = static_cast<std::uint16_t>(port);
        } else if (option == "--display") {
            arguments.display = std::string(value);
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

// The terminal the host was started from. The pairing link is a key to
// this computer for two minutes: it goes here and nowhere else, since
// standard output and standard error are often a file or a journal that
// outlives the invitation.
class Terminal {
  public:
    Terminal() : fd_(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool available() const { return fd_ >= 0; }

    void write(std::string_view text) const {
        while (fd_ >= 0 && !text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
};

// Holds the signals that end the host back until their handler is in
// place. The threads started meanwhile inherit the mask, so such a signal
// then reaches this thread and the handler, which ends hosting in order,
// instead of ending the process with the engine half made.
class HeldSignals {
  public:
    HeldSignals() {
        sigemptyset(&held_);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&held_, signal);
        }
        ::pthread_sigmask(SIG_BLOCK, &held_, &previous_);
    }
    ~HeldSignals() { release(); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    void release() {
        if (!std::exchange(released_, true)) {
            ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        }
    }

  private:
    sigset_t held_{};
    sigset_t previous_{};
    bool released_ = false;
};

// Where the paired phones stand when there is no list: still being read, or
// why they cannot be. Empty once they are read.
std::string registryState(const HostState& state) {
    if (state.registration) {
        return {};
    }
    return state.registrationProblem ? "cannot be read: " + *state.registrationProblem
                                     : "reading the keyring";
}

// The paired phones, numbered as the commands take them. Names and
// identifiers only: the registry's secrets never leave the engine.
void printDevices(const HostState& state, bool withConnections) {
    if (!state.registration) {
        std::cout << "paired devices: " << registryState(state) << std::endl;
        return;
    }
    const auto& devices = state.registration->devices();
    std::cout << "paired devices: " << devices.size() << (devices.empty() ? " (none paired yet)" : "")
              << "\n";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceCredential& device = devices[i];
        std::cout << "  " << i + 1 << ". " << host_commands::printable(device.name())
                  << (state.registration->controllerID() == device.id() ? " (control)" : "")
                  << (withConnections && state.connectedDevices.contains(device.id()) ? " (connected)" : "")
                  << " " << device.id().upperText() << "\n";
    }
    std::cout << std::flush;
}

// One line per change of what a person watching the host cares about.
class Reporter {
  public:
    explicit Reporter(const Terminal& terminal) : terminal_(terminal) {}

    void operator()(const HostModel& model, const HostState& state) {
        if (state.status != status_) {
            status_ = state.status;
            std::cout << "status: " << state.status << std::endl;
        }
        if (state.error != error_) {
            error_ = state.error;
            if (error_) {
                std::cerr << "error: " << *error_ << std::endl;
            }
        }
        if (state.microphoneReady != microphoneReady_) {
            microphoneReady_ = state.microphoneReady;
            std::cout << "microphone: " << (*microphoneReady_ ? "ready" : "not installed") << std::endl;
        }
        const auto port = state.running ? model.sessionPort() : std::nullopt;
        if (port && port != announcedPort_) {
            std::cout << "listening: " << model.address() << " port " << *port << std::endl;
        }
        announcedPort_ = port;
        reportPairing(state);
        std::vector<std::tuple<Uuid, std::string, bool>> devices;
        if (state.registration) {
            for (const DeviceCredential& device : state.registration->devices()) {
                devices.emplace_back(device.id(), device.name(),
                                     state.registration->controllerID() == device.id());
            }
        }
        if (devices != devices_ || registryState(state) != listed_) {
            devices_ = std::move(devices);
            listed_ = registryState(state);
            printDevices(state, false);
        }
    }

  private:
    void reportPairing(const HostState& state) {
        if (state.pairingMessage != pairingMessage_) {
            pairingMessage_ = state.pairingMessage;
            if (!pairingMessage_.empty()) {
                std::cout << "pairing: " << pairingMessage_ << std::endl;
            }
        }
        const auto invite = state.invite ? std::optional(state.invite->sessionID) : std::nullopt;
        if (state.invite && invite != invite_) {
            showLink(*state.invite);
        }
        invite_ = invite;
        const auto approval =
            state.registrationApproval ? std::optional(state.registrationApproval->id) : std::nullopt;
        if (state.registrationApproval && approval != approval_) {
            std::cout << "approval: \"" << host_commands::printable(state.registrationApproval->name)
                      << "\" asks to pair again without proof of its earlier pairing; answer allow or deny"
                      << std::endl;
        }
        approval_ = approval;
    }

    void showLink(const PairingInvite& invite) const {
        std::string link;
        try {
            link = invite.encoded();
        } catch (const json::Error&) {
            std::cerr << "error: the pairing link could not be written" << std::endl;
            return;
        }
        terminal_.write("\r\nPairing link, valid for " +
                        std::to_string(HostModel::invitationLifetime.count()) +
                        " seconds. Give it to your phone only:\r\n" + link + "\r\n\r\n");
    }

    const Terminal& terminal_;
    std::string status_;
    std::optional<std::string> error_;
    std::optional<std::uint16_t> announcedPort_;
    std::string pairingMessage_;
    std::optional<Uuid> invite_;
    std::optional<Uuid> approval_;
    std::vector<std::tuple<Uuid, std::string, bool>> devices_;
    // What the last list said besides its devices; none before the first.
    std::optional<std::string> listed_;
    std::optional<bool> microphoneReady_;
};

// Reads standard input line by line on the engine context. Input that
// cannot be watched (a regular file, /dev/null) gives no commands; the end
// of the input ends the commands but not the host.
class CommandReader {
  public:
    CommandReader(asio::io_context& context, std::function<void(std::string_view)> onLine)
        : input_(context), retry_(context), onLine_(std::move(onLine)) {}

    void start() {
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            return;
        }
        asio::error_code error;
        input_.assign(fd, error);
        if (error) {
            ::close(fd);
            return;
        }
        readNext();
    }

    // Also from a command's own handling (quit): no read follows it.
    void stop() {
        stopped_ = true;
        asio::error_code ignored;
        retry_.cancel();
        input_.close(ignored);
    }

  private:
    static constexpr std::size_t lineLimit = 4096;

    void readNext() {
        if (stopped_) {
            // A read of the closed input would fail at once, and its retries
            // would keep the engine thread waiting for ever.
            return;
        }
        asio::async_read_until(
            input_, buffer_, '\n', [this](const asio::error_code& error, std::size_t length) {
                if (stopped_ || error == asio::error::operation_aborted || error == asio::error::eof) {
                    return;
                }
                if (error == asio::error::not_found) {
                    buffer_.consume(buffer_.size());
                    std::cerr << "halvorine-host: a command line is longer than " << lineLimit << " bytes"
                              << std::endl;
                    readNext();
                    return;
                }
                if (error) {
                    // A terminal read from the background fails until the host
                    // is brought to the foreground again.
                    retry_.expires_after(std::chrono::seconds(1));
                    retry_.async_wait([this](const asio::error_code& error) {
                        if (!error) {
                            readNext();
                        }
                    });
                    return;
                }
                std::string line(asio::buffers_begin(buffer_.data()),
                                 asio::buffers_begin(buffer_.data()) +
                                     static_cast<std::ptrdiff_t>(length - 1));
                buffer_.consume(length);
                onLine_(line);
                readNext();
            });
    }

    asio::posix::stream_descriptor input_;
    bool stopped_ = false;
    asio::streambuf buffer_{lineLimit};
    asio::steady_timer retry_;
    std::function<void(std::string_view)> onLine_;
};

// What a line of standard input asks of the model.
void execute(HostModel& model, const Terminal& terminal, const host_commands::Command& command,
             const std::function<void()>& quit) {
    using Kind = host_commands::Command::Kind;
    const HostState& state = model.state();
    auto device = [&]() -> std::optional<DeviceCredential> {
        auto found =
            state.registration ? host_commands::find(*state.registration, command.device) : std::nullopt;
        if (!found) {
            std::cerr << "halvorine-host: no paired phone " << host_commands::printable(command.device)
                      << "; type devices for the list" << std::endl;
        }
        return found;
    };
    switch (command.kind) {
    case Kind::help:
        std::cout << host_commands::summary << std::flush;
        return;
    case Kind::pair:
        if (!terminal.available()) {
            std::cerr << "halvorine-host: pairing shows its link on a terminal, and there is none"
                      << std::endl;
        } else if (!state.running || state.busy || !state.registration) {
            std::cerr << "halvorine-host: not ready to pair; try again once hosting is ready" << std::endl;
        } else {
            model.openPairing();
        }
        return;
    case Kind::close:
        model.closePairing();
        return;
    case Kind::allow:
    case Kind::deny:
        if (!state.registrationApproval) {
            std::cerr << "halvorine-host: no phone is waiting for an answer" << std::endl;
            return;
        }
        model.resolveRegistrationApproval(state.registrationApproval->id, command.kind == Kind::allow);
        return;
    case Kind::devices:
        printDevices(state, true);
        return;
    case Kind::rename:
        if (auto found = device()) {
            model.rename(found->id(), command.name);
        }
        return;
    case Kind::revoke:
        if (auto found = device()) {
            model.revoke(found->id(), [] {});
        }
        return;
    case Kind::designate:
        if (auto found = device()) {
            model.designateHost(found->id());
        }
        return;
    case Kind::quit:
        quit();
        return;
    }
}

int run(const Arguments& arguments) {
    if (!arguments.display.empty()) {
        ::setenv("DISPLAY", arguments.display.c_str(), 1);
    }
    const Terminal terminal;
    if (arguments.pair && !terminal.available()) {
        std::cerr << "halvorine-host: --pair shows the pairing link on a terminal, and there is none; "
                     "over ssh, give ssh -t to have one"
                  << std::endl;
        return 2;
    }
    int exitCode = 0;
    HeldSignals held;
    HostRuntime runtime({.sessionPort = arguments.port, .verbose = arguments.verbose});
    // The program's own waits run on the engine thread beside the model, and
    // go before the runtime's context.
    asio::io_context& engineContext = runtime.context();
    // Engine thread only. The runtime owns the model and lets it go once
    // it has shut down.
    std::weak_ptr<HostModel> weakModel;
    bool stopping = false;
    auto hosting = [&] { return stopping ? nullptr : weakModel.lock(); };
    Reporter report(terminal);
    asio::signal_set signals(engineContext, SIGINT, SIGTERM, SIGHUP);

    std::function<void()> shutdown;
    CommandReader commands(engineContext, [&](std::string_view line) {
        const auto model = hosting();
        if (!model) {
            return;
        }
        if (const auto command = host_commands::parse(line)) {
            execute(*model, terminal, *command, shutdown);
        } else if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            std::cerr << "halvorine-host: unknown command; type help for the list" << std::endl;
        }
    });
    shutdown = [&] {
        if (stopping) {
            return;
        }
        stopping = true;
        std::cout << "stopping" << std::endl;
        signals.cancel();
        commands.stop();
        runtime.stop();
    };
    signals.async_wait([&](const asio::error_code& error, int) {
        if (!error) {
            shutdown();
        }
    });
    held.release();
    try {
        // A signal that came first has ended hosting before the model was
        // made: then none is, and the runtime is let go below.
        runtime.create([&](const std::shared_ptr<HostModel>& made) {
            weakModel = made;
            // The model reports on itself: it is there while it calls.
            made->onStateChanged = [&report, model = made.get()](const HostState& state) {
                report(*model, state);
            };
            // Whether anything still encodes: a run ends only once its
            // encoders have closed.
            made->onCaptureRunsChanged = [](int runs) { std::cout << "captures: " << runs << std::endl; };
            std::cout << "name: " << host_commands::printable(made->name()) << std::endl;
            report(*made, made->state());
            commands.start();
            made->start([&] {
                const auto model = hosting();
                if (!model) {
                    return;
                }
                if (!model->state().running) {
                    // The error line above has said why, a taken port
                    // included: the engine saw the cause, and a bind of
                    // our own now could race the program holding it.
                    std::cerr << "halvorine-host: could not start hosting" << std::endl;
                    exitCode = 1;
                    shutdown();
                } else if (arguments.pair) {
                    model->openPairing();
                }
            });
        });
    } catch (...) {
        // No model: the waits above are all that holds the engine thread.
        asio::post(engineContext, [&] {
            signals.cancel();
            commands.stop();
        });
        runtime.stop();
        runtime.wait();
        throw;
    }
    runtime.wait();
    return exitCode;
}

} // namespace
} // namespace halvorine

int main(int argc, char** argv) {
    // Before any thread starts: frame-sized buffers stay with the process.
    halvorine::MallocPolicy::useProgramsPolicy();
    // The process holds every paired phone's key and, while pairing, the
    // invitation's: no core file may carry them to disk.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Read from the background, a terminal answers with an error instead of
    // stopping the whole host.
    std::signal(SIGTTIN, SIG_IGN);
    // An X server, sound server or phone that goes away must end only its
    // own connection: a write to it raises SIGPIPE, which would end us.
    std::signal(SIGPIPE, SIG_IGN);
    const auto arguments = halvorine::parse(argc, argv);
    if (!arguments) {
        std::cerr << halvorine::usage << halvorine::host_commands::summary;
        return 2;
    }
    try {
        return halvorine::run(*arguments);
    } catch (const std::exception& error) {
        std::cerr << "halvorine-host: " << error.what() << std::endl;
        return 1;
    }
}
