// halvorine-phone: a phone on the command line, built from the Core library
// and its phone half only. `pair` takes a pairing link and stores the
// credential the host issues; `session` opens a session with it, decodes the
// video, records the sound, replays input and streams microphone audio,
// printing one JSON line per welcome and a summary at the end. Tests and
// benchmarks drive hosts with it; see README.md beside this file.
#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/base/real_time_priority.hpp"
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "input_script.hpp"
#include "media_files.hpp"
#include "microphone_source.hpp"
#include "phone_pairing.hpp"
#include "phone_session.hpp"
#include "phone_state.hpp"
#include "tool_error.hpp"

#include <asio.hpp>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <netdb.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine::phone {
namespace {

constexpr const char* pairUsage =
    "usage: halvorine-phone pair LINK --state FILE [--renew] [--name NAME] [--host H] [--port N]\n"
    "\n"
    "The phone's half of pairing with the link a host shows; the credential it\n"
    "issues is stored in FILE (created 0600 when missing). LINK - reads the link\n"
    "from standard input, where other users cannot see it as they can see arguments.\n"
    "  --renew          prove the credential FILE holds for this host (pairing again\n"
    "                   without the host's approval)\n"
    "  --name NAME      the phone's name as the host lists it\n"
    "  --host H         reach the pairing listener at H, not at the link's address\n"
    "  --port N         ... and on port N, not on the link's port\n";

constexpr const char* sessionUsage =
    "usage: halvorine-phone session --state FILE [options]\n"
    "\n"
    "A session with the credential FILE holds. Prints every welcome and, at the\n"
    "end, a summary, each as one JSON line.\n"
    "  --host H         the host's address (default: the one it gave at pairing)\n"
    "  --port N         the host's session port (default 49271)\n"
    "  --frames N       end after N decoded pictures\n"
    "  --seconds S      end S seconds after the welcome\n"
    "  --png FILE       write the last picture to FILE as an RGB PNG at the end\n"
    "  --wav FILE       record the host's sound to FILE (48 kHz stereo 16-bit WAV)\n"
    "  --input FILE     replay FILE's input records (one JSON record per line) as\n"
    "                   the controlling phone\n"
    "  --input-interval MS  pause MS milliseconds between two records (default 0)\n"
    "  --mic-tone HZ    stream a sine of HZ hertz as the phone's microphone\n"
    "  --mic-wav FILE   stream FILE (48 kHz 16-bit PCM WAV) as the microphone, once\n"
    "  --quality Q      ask for balanced or sharp video instead of the host's quality\n"
    "  --video FORM     ask for binary (default), chunked or json video\n"
    "  --audio on|off   ask for the host's sound or not (default on)\n"
    "Without --frames or --seconds a session runs until Ctrl-C or the host ends it.\n";

std::string usage() {
    return std::string("usage: halvorine-phone pair LINK --state FILE [options]\n"
                       "       halvorine-phone session --state FILE [options]\n"
                       "       halvorine-phone --version\n"
                       "Each command's --help tells its options.\n\n") +
           pairUsage + "\n" + sessionUsage;
}

// `--help` anywhere among a command's options: its usage, on standard
// output, and nothing else happens.
struct HelpRequest {
    const char* usage;
};

struct Common {
    std::string state;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
};

struct PairArguments {
    Common common;
    std::string link;
    bool renew = false;
    std::optional<std::string> name;
};

struct SessionArguments {
    Common common;
    std::optional<std::int64_t> frames;
    std::optional<double> seconds;
    std::optional<std::string> png;
    std::optional<std::string> wav;
    std::optional<std::string> input;
    std::int64_t inputInterval = 0;
    std::optional<double> micTone;
    std::optional<std::string> micWav;
    std::optional<VideoQuality> quality;
    VideoForm video = VideoForm::binary;
    bool audio = true;
};

// A command line that does not read; main prints it with the usage text.
struct UsageError {
    std::string message;
};

template <class T> T number(std::string_view option, std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw UsageError{std::string(option) + " takes a number, not \"" + std::string(text) + "\""};
    }
    return value;
}

std::uint16_t portNumber(std::string_view text) {
    const auto port = number<unsigned>("--port", text);
    if (port == 0 || port > 65535) {
        throw UsageError{"--port takes 1 to 65535"};
    }
    return static_cast<std::uint16_t>(port);
}

// Walks "--option value" pairs; `take` handles one and says whether it
// knew it.
template <class Take>
void options(int argc, char** argv, int first, const char* help, Common& common, Take take) {
    for (int i = first; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            throw HelpRequest{help};
        }
        if (option == "--renew") {
            if (!take(option, std::string_view())) {
                throw UsageError{"unknown option --renew"};
            }
            continue;
        }
        if (i + 1 >= argc) {
            throw UsageError{std::string(option) + " needs a value"};
        }
        const std::string_view value = argv[++i];
        if (option == "--state") {
            common.state = value;
        } else if (option == "--host") {
            common.host = std::string(value);
        } else if (option == "--port") {
            common.port = portNumber(value);
        } else if (!take(option, value)) {
            throw UsageError{"unknown option " + std::string(option)};
        }
    }
    if (common.state.empty()) {
        throw UsageError{"--state FILE is required"};
    }
}

PairArguments parsePair(int argc, char** argv) {
    if (argc >= 3 && (std::string_view(argv[2]) == "--help" || std::string_view(argv[2]) == "-h")) {
        throw HelpRequest{pairUsage};
    }
    if (argc < 3 || std::string_view(argv[2]).starts_with("--")) {
        throw UsageError{"pair needs the pairing link"};
    }
    PairArguments arguments;
    arguments.link = argv[2];
    options(argc, argv, 3, pairUsage, arguments.common, [&](std::string_view option, std::string_view value) {
        if (option == "--renew") {
            arguments.renew = true;
        } else if (option == "--name") {
            arguments.name = std::string(value);
        } else {
            return false;
        }
        return true;
    });
    return arguments;
}

SessionArguments parseSession(int argc, char** argv) {
    SessionArguments arguments;
    options(argc, argv, 2, sessionUsage, arguments.common,
            [&](std::string_view option, std::string_view value) {
                if (option == "--frames") {
                    arguments.frames = number<std::int64_t>(option, value);
                    if (*arguments.frames <= 0) {
                        throw UsageError{"--frames takes a count above 0"};
                    }
                } else if (option == "--seconds") {
                    arguments.seconds = number<double>(option, value);
                    if (!std::isfinite(*arguments.seconds) || *arguments.seconds <= 0) {
                        throw UsageError{"--seconds takes a time above 0"};
                    }
                } else if (option == "--png") {
                    arguments.png = std::string(value);
                } else if (option == "--wav") {
                    arguments.wav = std::string(value);
                } else if (option == "--input") {
                    arguments.input = std::string(value);
                } else if (option == "--input-interval") {
                    arguments.inputInterval = number<std::int64_t>(option, value);
                    if (arguments.inputInterval < 0) {
                        throw UsageError{"--input-interval takes 0 or more milliseconds"};
                    }
                } else if (option == "--mic-tone") {
                    arguments.micTone = number<double>(option, value);
                    if (!std::isfinite(*arguments.micTone) || *arguments.micTone <= 0 ||
                        *arguments.micTone >= 24000) {
                        throw UsageError{"--mic-tone takes a frequency above 0 and below 24000"};
                    }
                } else if (option == "--mic-wav") {
                    arguments.micWav = std::string(value);
                } else if (option == "--quality") {
                    arguments.quality = fromRawValue<VideoQuality>(value);
                    if (!arguments.quality) {
                        throw UsageError{"--quality takes balanced or sharp"};
                    }
                } else if (option == "--audio") {
                    if (value != "on" && value != "off") {
                        throw UsageError{"--audio takes on or off"};
                    }
                    arguments.audio = value == "on";
                } else if (option == "--video") {
                    if (value == "binary") {
                        arguments.video = VideoForm::binary;
                    } else if (value == "chunked") {
                        arguments.video = VideoForm::chunked;
                    } else if (value == "json") {
                        arguments.video = VideoForm::json;
                    } else {
                        throw UsageError{"--video takes binary, chunked or json"};
                    }
                } else {
                    return false;
                }
                return true;
            });
    if (arguments.micTone && arguments.micWav) {
        throw UsageError{"--mic-tone and --mic-wav exclude each other"};
    }
    return arguments;
}

// A failure that ends the command: its line on standard error, its code.
struct Failure {
    Exit code;
    std::string message;
};

void print(const json::Value& line) {
    std::cout << json::dumpText(line) << std::endl;
}

// The engine thread is this one; the decoder has a thread of its own, so a
// slow picture never holds up the connection's events; connections work on
// the network context's threads. On the way out the network context goes
// first (its connections closed before), then the decoder's thread, and the
// engine context its events were posted to goes last.
class Loop {
  public:
    asio::io_context engine;
    std::shared_ptr<Executor> events = AsioExecutor::onContext(engine);
    std::shared_ptr<Executor> decodeQueue = std::make_shared<ThreadExecutor>("phone-decode");
    NetworkContext network;

    // Calls `start` with a `finished` function, then runs the engine until
    // `finished` is called. `interrupted` runs on the first SIGINT or
    // SIGTERM; a second one ends the run at once.
    template <class Start> void run(Start start, std::function<void()> interrupted) {
        auto work = asio::make_work_guard(engine);
        asio::signal_set signals(engine, SIGINT, SIGTERM);
        bool interruptedOnce = false;
        std::function<void()> wait = [&] {
            signals.async_wait([&](const asio::error_code& error, int) {
                if (error) {
                    return;
                }
                if (interruptedOnce) {
                    engine.stop();
                    return;
                }
                interruptedOnce = true;
                interrupted();
                wait();
            });
        };
        wait();
        start([&] {
            signals.cancel();
            work.reset();
            engine.stop();
        });
        engine.run();
    }
};

// Whether `host` names an address this computer can find. A name that
// resolves nowhere (a .local name without mDNS name resolution) fails every
// connection, and the cure is the address itself.
bool resolves(const std::string& host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found != nullptr) {
        ::freeaddrinfo(found);
    }
    return error != EAI_NONAME && error != EAI_FAIL && error != EAI_NODATA && error != EAI_AGAIN;
}

// Why a connection to `host` could not be made, in one line, with what to
// do when we know it.
std::string unreachableText(const std::string& what, const std::string& host, std::uint16_t port,
                            const std::string& reason) {
    if (!resolves(host)) {
        return "the address " + host + " does not resolve on this computer" +
               (host.ends_with(".local") ? " (it has no mDNS name resolution)" : "") +
               "; give the host's IP address with --host";
    }
    return "could not " + what + " at " + host + " port " + std::to_string(port) + ": " + reason;
}

// --- pair

std::optional<Failure> pair(const PairArguments& arguments) {
    std::string link = arguments.link;
    if (link == "-") {
        std::getline(std::cin, link);
        while (!link.empty() && (link.back() == '\r' || link.back() == ' ')) {
            link.pop_back();
        }
    }
    std::optional<PairingInvite> invite;
    try {
        invite = PairingInvite::decode(link, date::now());
    } catch (const RegistrationError& error) {
        // Never the link itself: it carries the invitation's secret.
        return Failure{Exit::refused, error.errorDescription()};
    }
    auto state = PhoneState::loadIfPresent(arguments.common.state).value_or(PhoneState::fresh());
    if (arguments.name) {
        state.name = *arguments.name;
    }
    RegistrationRequest request(state.deviceID, state.name);
    if (!request.isValid()) {
        return Failure{Exit::usage, "the phone's name must be 1 to 60 characters on one line"};
    }
    if (arguments.renew) {
        if (!state.host || state.host->id() != invite->hostID) {
            return Failure{Exit::file,
                           arguments.common.state + ": holds no credential of this host to renew"};
        }
        request.renewalProof = SessionAuthentication(state.host->credential(), invite->sessionID.upperText(),
                                                     SessionAuthentication::renewalPurpose)
                                   .proof;
    }
    const std::string host = arguments.common.host.value_or(invite->address);
    const std::uint16_t port = arguments.common.port.value_or(invite->port);
    // The host waits for its user's approval at most until the invitation
    // ends; a little beyond that the phone gives up too.
    const auto left = std::chrono::duration<double>(invite->expiresAt - date::now() + 10);

    Loop loop;
    std::optional<PairingEnd> end;
    std::optional<std::string> storeError;
    std::shared_ptr<PhonePairing> pairing;
    loop.run(
        [&](auto finished) {
            pairing = PhonePairing::create(
                AsioConnection::connect(loop.network.context(),
                                        Pairing::parameters({{invite->identity(), invite->secret}}), host,
                                        port),
                loop.events, request, invite->hostID,
                loop.events->now() + std::chrono::duration_cast<Executor::Clock::duration>(left));
            pairing->onRecord = [&](const RegisteredMac& record) {
                state.host = record;
                try {
                    state.save(arguments.common.state);
                    return true;
                } catch (const FileError& error) {
                    storeError = error.what();
                    return false;
                }
            };
            pairing->onEnd = [&, finished](const PairingEnd& e) {
                end = e;
                finished();
            };
            pairing->start();
        },
        [&] { pairing->cancel(); });
    pairing.reset();

    if (!end) {
        return Failure{Exit::failed, "interrupted"};
    }
    switch (end->kind) {
    case PairingEnd::Kind::paired:
        print(json::Value{{"paired", json::Builder()
                                         .set("host", state.host->id())
                                         .set("name", state.host->name)
                                         .set("address", state.host->address)
                                         .set("deviceID", state.deviceID)
                                         .set("phoneName", state.host->credential().name())
                                         .build()}});
        return std::nullopt;
    case PairingEnd::Kind::unreachable:
        return Failure{Exit::failed, unreachableText("reach the pairing listener", host, port, end->reason)};
    case PairingEnd::Kind::refused:
        return Failure{Exit::refused, "the host ended pairing without a record: " + end->reason};
    case PairingEnd::Kind::invalid:
        return Failure{Exit::failed, end->reason};
    case PairingEnd::Kind::notStored:
        return Failure{Exit::file, storeError.value_or(end->reason)};
    case PairingEnd::Kind::expired:
        return Failure{Exit::refused, "the host sent no record before the invitation ended"};
    }
    return std::nullopt;
}

// --- session

std::string rejectionText(const SessionEnd& end) {
    if (!end.rejection) {
        return "the host turned the session away with " + end.reason;
    }
    switch (*end.rejection) {
    case SessionRejection::unauthorized:
        return "the host does not accept this phone's credential (unauthorized); pair again";
    case SessionRejection::full:
        return "the host serves as many phones as it can (full)";
    case SessionRejection::alreadyConnected:
        return "this phone has a session with the host already (alreadyConnected)";
    }
    return end.reason;
}

std::optional<Failure> session(const SessionArguments& arguments) {
    const PhoneState state = PhoneState::load(arguments.common.state);
    if (!state.host) {
        return Failure{Exit::file, arguments.common.state + ": not paired yet (halvorine-phone pair)"};
    }
    auto host = arguments.common.host;
    if (!host) {
        host = state.host->resolvedLocalAddress();
    }
    if (!host) {
        host = state.host->resolvedTailscaleAddress();
    }
    if (!host) {
        return Failure{Exit::file,
                       arguments.common.state + ": the host's record names no address; give --host"};
    }
    const std::uint16_t port = arguments.common.port.value_or(Wire::port);

    SessionOptions options;
    options.quality = arguments.quality;
    options.videoForm = arguments.video;
    options.audio = arguments.audio;
    options.frames = arguments.frames;
    if (arguments.seconds) {
        options.duration = std::chrono::milliseconds(std::llround(*arguments.seconds * 1000));
    }
    if (arguments.input) {
        options.input = readInputScript(*arguments.input);
        options.inputInterval = std::chrono::milliseconds(arguments.inputInterval);
    }
    if (arguments.micTone) {
        options.microphone = toneSource(*arguments.micTone);
    } else if (arguments.micWav) {
        options.microphone = recordingSource(readWav(*arguments.micWav));
    }
    std::optional<WavWriter> wav;
    if (arguments.wav) {
        wav.emplace(*arguments.wav);
    }

    const DeviceCredential& credential = state.host->credential();
    Loop loop;
    std::optional<SessionEnd> end;
    std::optional<std::string> recordError;
    PixelBuffer lastPicture;
    std::shared_ptr<PhoneSession> phone;
    if (options.microphone) {
        // A phone's microphone is a device of its own that the desktop's
        // load cannot hold up: the threads that pace and send it (this one
        // and the connection's) run at real-time priority where allowed, so
        // that the host is not blamed for this program's lateness.
        askRealTimePriority();
        asio::post(loop.network.context(), [] { askRealTimePriority(); });
    }
    loop.run(
        [&](auto finished) {
            phone = PhoneSession::create(
                AsioConnection::connect(loop.network.context(),
                                        Pairing::parameters({{credential.identity(), credential.secret()}}),
                                        *host, port),
                loop.events, loop.decodeQueue, credential, std::move(options));
            phone->onWelcome = [](const json::Value& welcome) { print(json::Value{{"welcome", welcome}}); };
            phone->onPicture = [&](const VideoFrame&, const PixelBuffer& picture) { lastPicture = picture; };
            phone->onAudio = [&](const AudioFrame& frame) {
                if (!wav || recordError) {
                    return;
                }
                try {
                    wav->append(frame.pcm);
                } catch (const FileError& error) {
                    recordError = error.what();
                    phone->stop();
                }
            };
            phone->onNotice = [](const std::string& text) {
                std::cerr << "halvorine-phone: " << text << std::endl;
            };
            phone->onEnd = [&, finished](const SessionEnd& e) {
                end = e;
                finished();
            };
            phone->start();
        },
        [&] { phone->stop(); });

    if (phone && phone->welcome()) {
        print(json::Value{{"summary", phone->summary().toJson()}});
    }
    const bool welcomed = phone && phone->welcome();
    phone.reset();

    if (!end) {
        return Failure{Exit::failed, "interrupted"};
    }
    switch (end->kind) {
    case SessionEnd::Kind::finished:
        break;
    case SessionEnd::Kind::unreachable:
        if (AsioConnection::refusedCredential(end->reason)) {
            return Failure{Exit::refused, "this phone is not paired with that host: it does not know the "
                                          "credential in " +
                                              arguments.common.state + "; pair again (halvorine-phone pair)"};
        }
        return Failure{Exit::failed, unreachableText("open a session", *host, port, end->reason)};
    case SessionEnd::Kind::rejected:
        return Failure{Exit::refused, rejectionText(*end)};
    case SessionEnd::Kind::closed:
        return Failure{Exit::failed,
                       (welcomed ? "the host ended the session: "
                                 : "the host closed the connection before admitting this phone: ") +
                           end->reason};
    }
    if (recordError) {
        return Failure{Exit::file, *recordError};
    }
    if (wav) {
        wav->finish();
    }
    if (arguments.png) {
        if (!lastPicture) {
            return Failure{Exit::failed, "no picture was decoded, so " + *arguments.png + " was not written"};
        }
        writePng(*arguments.png, lastPicture);
    }
    return std::nullopt;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << usage();
        return static_cast<int>(Exit::usage);
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << usage();
        return static_cast<int>(Exit::ok);
    }
    if (command == "--version") {
        std::cout << "halvorine-phone " HALVORINE_VERSION "\n";
        return static_cast<int>(Exit::ok);
    }
    std::optional<Failure> failure;
    try {
        if (command == "pair") {
            failure = pair(parsePair(argc, argv));
        } else if (command == "session") {
            failure = session(parseSession(argc, argv));
        } else {
            throw UsageError{"unknown command " + std::string(command)};
        }
    } catch (const HelpRequest& help) {
        std::cout << help.usage;
        return static_cast<int>(Exit::ok);
    } catch (const UsageError& error) {
        const std::string help = command == "pair" || command == "session"
                                     ? "halvorine-phone " + std::string(command) + " --help"
                                     : std::string("halvorine-phone --help");
        std::cerr << "halvorine-phone: " << error.message << " (" << help << " tells more)" << std::endl;
        return static_cast<int>(Exit::usage);
    } catch (const FileError& error) {
        failure = Failure{Exit::file, error.what()};
    }
    if (failure) {
        std::cerr << "halvorine-phone: " << failure->message << std::endl;
        return static_cast<int>(failure->code);
    }
    return static_cast<int>(Exit::ok);
}

} // namespace
} // namespace halvorine::phone

int main(int argc, char** argv) {
    // Before any thread starts: frame-sized buffers stay with the process.
    halvorine::MallocPolicy::useProgramsPolicy();
    // A host that hangs up ends the session with a message, not the
    // process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return halvorine::phone::run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "halvorine-phone: " << error.what() << std::endl;
        return static_cast<int>(halvorine::phone::Exit::failed);
    }
}
