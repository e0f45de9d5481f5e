// halvorine-phone as tests and people run it, inside the private test
// services: it pairs with a host's pairing half and streams with a host made
// of the Core's own pieces (real H.264, PCM and TLS on loopback), then meets
// halvorine-host itself, pairs and pairs again with it, watches the screen it
// streams, speaks through it into the microphone's source, and says plainly
// why when it cannot.
#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/net/tls_listener.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/testing/loopback_rig.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "host_process.hpp"
#include "media_files.hpp"
#include "microphone_host.hpp"
#include "microphone_signal.hpp"
#include "microphone_source.hpp"
#include "phone_state.hpp"
#include "phone_test_support.hpp"
#include "test_hosts.hpp"
#include "test_support.hpp"
#include "x11_drawing_client.hpp"
#include "xvfb.hpp"

#include <asio.hpp>
#include <chrono>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using phone::testing::ScratchFolder;

// A program with its standard output and error apart, given `input` on its
// standard input, which then ends.
class Program : public testing::ChildProcess {
  public:
    explicit Program(std::vector<std::string> arguments, const std::string& input = {})
        : ChildProcess(std::move(arguments), {.input = testing::ChildOptions::Input::pipe,
                                              .errors = testing::ChildOptions::Errors::apart}) {
        write(input);
        closeInput();
    }

    // True once the program has exited, with all it wrote.
    bool poll() { return ended().has_value(); }

    // The exit code; -1 when it did not exit normally (or not yet).
    int code() { return poll() && WIFEXITED(*ended()) ? WEXITSTATUS(*ended()) : -1; }
    std::string out() const { return output().text(); }
    std::string err() const { return errors().text(); }

    std::vector<std::string> outLines() const {
        const std::string text = out();
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    // The first output line that is a JSON object with `key`, as its value.
    std::optional<json::Value> line(const std::string& key) const {
        for (const auto& text : outLines()) {
            try {
                auto value = json::parse(std::string_view(text));
                if (value.is_object() && value.contains(key)) {
                    return value[key];
                }
            } catch (const json::Error&) {
            }
        }
        return std::nullopt;
    }

    std::string transcript() const { return "stdout:\n" + out() + "stderr:\n" + err(); }
};

std::vector<std::string> phoneCommand(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), HALVORINE_PHONE);
    return arguments;
}

std::string oneLine(const std::string& text) {
    return text.empty() || text.find('\n') != text.size() - 1 ? "not one line: " + text : text;
}

// The colour the test paints at a point of the screen: eight bars of
// saturated colours above a row of greys, so a swapped channel, a shifted
// picture or the wrong display each cost far more than encoding does.
std::uint32_t paintedAt(int x, int y, int width, int height) {
    static constexpr std::uint32_t bars[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                             0xFF00FF, 0xFF0000, 0x0000FF, 0x202020};
    if (y < height * 2 / 3) {
        return bars[x * 8 / width];
    }
    const auto grey = static_cast<std::uint32_t>(x * 4 / width) * 0x50 + 0x10;
    return grey * 0x010101;
}

void paint(DrawingClient& client, int width, int height) {
    for (int bar = 0; bar < 8; ++bar) {
        const int x = bar * width / 8;
        client.fill({x, 0, (bar + 1) * width / 8 - x, height * 2 / 3}, paintedAt(x, 0, width, height));
    }
    for (int step = 0; step < 4; ++step) {
        const int x = step * width / 4;
        client.fill({x, height * 2 / 3, (step + 1) * width / 4 - x, height - height * 2 / 3},
                    paintedAt(x, height - 1, width, height));
    }
}

// Peak signal-to-noise ratio of a picture against what was painted, the
// painting sampled at the picture's size.
double psnr(const phone::testing::RgbImage& picture, int width, int height) {
    double squares = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t rgb =
                paintedAt(x * width / picture.width, y * height / picture.height, width, height);
            const std::uint8_t* got = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 3];
            for (int channel = 0; channel < 3; ++channel) {
                const double difference = static_cast<double>(got[channel]) -
                                          static_cast<double>((rgb >> (16 - 8 * channel)) & 0xFF);
                squares += difference * difference;
            }
        }
    }
    const double mean = squares / (3.0 * picture.width * picture.height);
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

class PhoneProcessTest : public ::testing::Test, protected testing::LoopbackEngine {
  protected:
    ScratchFolder folder;

    // Runs the phone to its end while this thread plays the host.
    std::unique_ptr<Program> runPhone(std::vector<std::string> arguments, std::chrono::seconds limit = 60s,
                                      const std::string& input = {}) {
        auto program = std::make_unique<Program>(phoneCommand(std::move(arguments)), input);
        EXPECT_TRUE(runUntil([&] { return program->poll(); }, limit)) << program->transcript();
        return program;
    }

    std::unique_ptr<TlsListener> listen(const std::vector<Pairing::Key>& keys,
                                        std::function<void(std::shared_ptr<PeerConnection>)> accept) {
        auto listener =
            std::make_unique<TlsListener>(network.context(), Pairing::parameters(keys), "127.0.0.1", 0);
        listener->start(engineExecutor, std::move(accept));
        return listener;
    }
};

// Every command answers --help with its usage and --version with its
// version, on standard output, and does nothing else: a subcommand's help
// wins over the options it would otherwise need.
TEST_F(PhoneProcessTest, EveryCommandAnswersHelpAndVersion) {
    struct Row {
        std::vector<std::string> command;
        const char* says;
    };
    const std::vector<Row> rows = {
        {{HALVORINE_PHONE, "--help"}, "usage: halvorine-phone pair LINK --state FILE"},
        {{HALVORINE_PHONE, "pair", "--help"}, "usage: halvorine-phone pair LINK --state FILE"},
        {{HALVORINE_PHONE, "pair", "halvorine://pair/x", "-h"},
         "usage: halvorine-phone pair LINK --state FILE"},
        {{HALVORINE_PHONE, "session", "--help"}, "usage: halvorine-phone session --state FILE"},
        {{HALVORINE_PHONE, "session", "--state", folder.file("none.json"), "--help"},
         "usage: halvorine-phone session --state FILE"},
        {{HALVORINE_PHONE, "--version"}, "halvorine-phone 0."},
        {{HALVORINE_HOST, "--help"}, "usage: halvorine-host [--port N]"},
        {{HALVORINE_HOST, "--version"}, "halvorine-host 0."},
        {{HALVORINE_MICROPHONE_HOST, "--help"}, "usage: halvorine-microphone-host [--module PATH]"},
        {{HALVORINE_MICROPHONE_HOST, "--version"}, "halvorine-microphone-host 0."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command[1] + " " + row.command.back());
        Program program(row.command);
        ASSERT_TRUE(runUntil([&] { return program.poll(); }, 30s)) << program.transcript();
        EXPECT_EQ(program.code(), 0) << program.transcript();
        EXPECT_EQ(program.out().rfind(row.says, 0), 0u) << program.transcript();
        EXPECT_EQ(program.err(), "") << program.transcript();
    }
}

TEST_F(PhoneProcessTest, PairsThenStreamsRecordsReplaysAndSpeaksWithAHostOfCorePieces) {
    if (!std::getenv("HALVORINE_IN_NETNS")) {
        GTEST_SKIP() << "needs scripts/test-services";
    }
    const std::string state = folder.file("phone.json");

    // Pairing: the link is all the phone is given; the record it keeps is
    // the one the host registered.
    auto pairing = std::make_unique<phone::testing::TestPairingHost>(
        engineExecutor, HostRegistration(Uuid::random(), {}), "127.0.0.1", 1);
    auto pairingListener = listen(pairing->keys(), [&](auto c) { pairing->accept(std::move(c)); });
    pairing->invite.port = pairingListener->port();
    const std::string link = pairing->invite.encoded();
    {
        // Given on standard input, as a person keeping it from other users
        // would.
        auto paired = runPhone({"pair", "-", "--state", state, "--name", "E2E Phone"}, 60s, link + "\n");
        ASSERT_EQ(paired->code(), 0) << paired->transcript();
        const auto line = paired->line("paired");
        ASSERT_TRUE(line) << paired->transcript();
        EXPECT_EQ((*line)["host"], pairing->registration.id().upperText());
        EXPECT_EQ((*line)["phoneName"], "E2E Phone");
        EXPECT_EQ(pairing->acknowledgement, Bytes());
        const std::string secret = pairing->registration.devices().at(0).secret();
        for (const std::string& text : {paired->out(), paired->err()}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << "the credential is never printed";
            EXPECT_EQ(text.find(pairing->invite.secret), std::string::npos) << "nor the invitation's secret";
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(phone::PhoneState::load(state).host->credential(), pairing->registration.devices().at(0));

    // Pairing again with a new invitation, proving the credential it holds:
    // the host re-keys it at once.
    auto again = std::make_unique<phone::testing::TestPairingHost>(engineExecutor, pairing->registration,
                                                                   "127.0.0.1", 1);
    pairingListener.reset();
    pairingListener = listen(again->keys(), [&](auto c) { again->accept(std::move(c)); });
    again->invite.port = pairingListener->port();
    {
        auto renewed = runPhone({"pair", again->invite.encoded(), "--state", state, "--renew"});
        ASSERT_EQ(renewed->code(), 0) << renewed->transcript();
        ASSERT_TRUE(again->request && again->request->renewalProof);
        EXPECT_FALSE(again->awaitingApproval);
    }
    const HostRegistration registration = again->registration;
    EXPECT_NE(registration.devices().at(0).secret(), pairing->registration.devices().at(0).secret());
    // The host keeps the first pairing's date; the new secret is what counts.
    EXPECT_EQ(phone::PhoneState::load(state).host->credential().secret(),
              registration.devices().at(0).secret());
    pairingListener.reset();

    // A session with the new credential.
    phone::testing::TestSessionHost host(engineExecutor, registration);
    auto sessionListener =
        listen({{registration.devices()[0].identity(), registration.devices()[0].secret()}},
               [&](auto c) { host.sessions->accept(std::move(c)); });
    host.startStreaming();
    const std::vector<RemoteInput> script = {
        {RemoteInput::Action::move, 25, -10, "", {}},
        {RemoteInput::Action::scroll, 0, 3, "", {"shift"}},
        {RemoteInput::Action::key, 0, 0, "a", {"command"}},
    };
    std::string scriptText;
    for (const auto& input : script) {
        scriptText += json::dumpText(input.toJson()) + "\n";
    }
    phone::testing::writeText(folder.file("input.jsonl"), scriptText);

    auto session = runPhone({"session", "--state", state, "--host", "127.0.0.1", "--port",
                             std::to_string(sessionListener->port()), "--frames", "45", "--png",
                             folder.file("last.png"), "--wav", folder.file("sound.wav"), "--input",
                             folder.file("input.jsonl"), "--input-interval", "50", "--mic-tone", "1000"});
    ASSERT_EQ(session->code(), 0) << session->transcript();
    EXPECT_EQ(session->err(), "") << session->transcript();
    const auto lines = session->outLines();
    ASSERT_GE(lines.size(), 2u) << session->transcript();
    const auto welcome = json::parse(std::string_view(lines.front()));
    EXPECT_EQ(welcome["welcome"]["role"], "controller");
    EXPECT_EQ(welcome["welcome"]["microphoneReady"], true);
    const auto summary = json::parse(std::string_view(lines.back()))["summary"];
    EXPECT_EQ(summary["frames"], 45) << lines.back();
    EXPECT_GE(summary["keyframes"], 1);
    EXPECT_TRUE(summary.contains("firstKeyframeMs") && summary.contains("decodeMs")) << lines.back();
    EXPECT_EQ(summary["decodeErrors"], 0);
    EXPECT_EQ(summary["inputs"], 3);
    EXPECT_GT(summary["audioFrames"], 0);
    EXPECT_GT(summary["microphoneFrames"], 0);

    const auto picture = phone::testing::readPng(folder.file("last.png"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, phone::testing::TestVideo::width);
    EXPECT_EQ(picture->height, phone::testing::TestVideo::height);
    EXPECT_TRUE(phone::testing::TestVideo::showsQuarters(picture->pixels, picture->width, picture->height));

    const Bytes sound = phone::readWav(folder.file("sound.wav"));
    EXPECT_EQ(sound.size(), summary["audioSamples"].get<std::size_t>() * AudioFrame::bytesPerFrame);
    EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](std::uint8_t b) { return b != 0; }));

    // What reached the host: the script in order, the feedback the rate
    // control needs, and the microphone switched on, streamed and off.
    runUntil([&] { return !host.microphoneSwitches.empty() && !host.microphoneSwitches.back(); }, 10s);
    EXPECT_EQ(host.inputs, script);
    EXPECT_FALSE(host.feedback.empty());
    ASSERT_FALSE(host.microphone.empty());
    EXPECT_EQ(host.microphoneSwitches.front(), true);
    auto tone = phone::toneSource(1000);
    for (std::size_t i = 0; i < host.microphone.size(); ++i) {
        EXPECT_EQ(host.microphone[i].sequence, i + 1);
        EXPECT_EQ(host.microphone[i].pcm, tone->next(960)) << "chunk " << i;
    }
    sessionListener.reset();
}

TEST_F(PhoneProcessTest, PairsWithTheHeadlessHostWatchesItsScreenAndSaysWhyWhenItCannot) {
    if (!std::getenv("HALVORINE_IN_NETNS") || !std::getenv("HALVORINE_SECRET_SERVICE")) {
        GTEST_SKIP() << "needs scripts/test-services";
    }
    // Two phones paired before, the first the control device.
    std::vector<DeviceCredential> devices;
    for (const char* name : {"Phone A", "Phone B"}) {
        devices.emplace_back(Uuid::random(), name, Pairing::generateCode(), 0);
    }
    const HostRegistration registration(Uuid::random(), devices);
    SecretServiceStore store;
    VemoKeychain::save(store, registration, VemoKeychain::hostAccount);
    // Every link, secret and key of the run, which neither program prints.
    std::vector<std::string> secrets;
    const auto keepSecret = [&secrets](const std::string& secret) {
        secrets.push_back(secret);
        secrets.push_back(testing::hex(Pairing::preSharedKey(secret)));
    };
    const auto keepLink = [&](const std::string& link) {
        secrets.push_back(link);
        keepSecret(PairingInvite::decode(link, date::now()).secret);
    };
    // What the phones wrote, for the same check at the end.
    std::vector<std::string> phoneOutput;
    const auto keepOutput = [&phoneOutput](const Program& phone) {
        phoneOutput.push_back(phone.out());
        phoneOutput.push_back(phone.err());
    };
    std::vector<std::string> states;
    for (const auto& device : devices) {
        keepSecret(device.secret());
        states.push_back(folder.file(device.name() + ".json"));
        phone::testing::writePairedState(states.back(), registration.id(), device);
    }

    // An X server of its own, painted with a picture the phones must see:
    // the shared one may be held by the X tests.
    constexpr int width = 1280;
    constexpr int height = 800;
    Xvfb display(std::to_string(width) + "x" + std::to_string(height) + "x24");
    ASSERT_FALSE(display.display().empty());
    DrawingClient screen(display.display());
    ASSERT_TRUE(screen.connected());
    paint(screen, width, height);
    // A pointer of one pixel in the colour under it, so the picture holds
    // only what was painted.
    screen.setRootPointer(1, 1, paintedAt(width / 2, height / 2, width, height), 0, 0);
    testing::HostProcess host({"--port", "0", "--pair", "--display", display.display(), "--verbose"},
                              {.commands = true, .terminal = true});
    // The terminal reads as closed until the host has opened it: first its
    // listener, then the link.
    ASSERT_TRUE(host.lineStartingWith("listening: ")) << host.seen();
    const auto link = host.terminalLineStartingWith(std::string(PairingInvite::prefix));
    ASSERT_TRUE(link) << "no pairing link on the host's terminal\n" << host.seen();
    keepLink(*link);
    const std::string state = folder.file("new.json");
    {
        auto paired =
            runPhone({"pair", *link, "--state", state, "--host", "127.0.0.1", "--name", "E2E Phone"});
        EXPECT_EQ(paired->code(), 0) << paired->err();
        keepOutput(*paired);
    }
    // The session listener is made again with the new phone's key before
    // the phone hears of it.
    const auto listening = host.lineStartingWith("listening: ");
    ASSERT_TRUE(listening) << host.seen();
    const std::string port = listening->substr(listening->rfind(' ') + 1);
    ASSERT_TRUE(host.lineStartingWith("pairing: Paired.")) << host.seen();
    const auto stored = VemoKeychain::load<HostRegistration>(store, VemoKeychain::hostAccount);
    ASSERT_TRUE(stored && stored->devices().size() == 3);
    EXPECT_TRUE(stored->devices()[2] == phone::PhoneState::load(state).host->credential())
        << "the phone keeps what the host keeps";
    const DeviceCredential issued = stored->devices()[2];
    keepSecret(issued.secret());
    auto session = [&](const std::string& state, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"session",   "--state", state, "--host",
                                              "127.0.0.1", "--port",  port};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return phoneCommand(arguments);
    };

    // The control device and the newly paired phone stay until
    // interrupted and see the screen; a third phone finds the host full.
    const std::string picture = folder.file("screen.png");
    Program controller(session(states[0], {"--png", picture}));
    ASSERT_TRUE(runUntil([&] { return controller.poll() || controller.line("welcome"); }))
        << controller.transcript();
    EXPECT_EQ(host.lineStartingWith("status: Connected: "),
              "status: Connected: 1 · Control: 1 · View only: 0")
        << host.seen();
    EXPECT_EQ(host.lineStartingWith("captures: "), "captures: 1") << host.seen();
    Program observer(session(state));
    ASSERT_TRUE(runUntil([&] { return observer.poll() || observer.line("welcome"); }))
        << observer.transcript();
    EXPECT_EQ(host.lineStartingWith("status: Connected: "),
              "status: Connected: 2 · Control: 1 · View only: 1")
        << host.seen();
    ASSERT_TRUE(controller.line("welcome") && observer.line("welcome"));
    EXPECT_EQ((*controller.line("welcome"))["role"], "controller");
    EXPECT_EQ((*observer.line("welcome"))["role"], "observer");
    EXPECT_EQ((*controller.line("welcome"))["binaryVideo"], true);
    {
        auto full = runPhone({"session", "--state", states[1], "--host", "127.0.0.1", "--port", port});
        EXPECT_EQ(full->code(), 4) << full->transcript();
        EXPECT_NE(oneLine(full->err()).find("(full)"), std::string::npos) << full->transcript();
        keepOutput(*full);
    }
    // A still screen is sent once, and again for each keyframe asked for:
    // each phone has had its picture once its own video report (which the
    // host writes with --verbose) counts a decoded frame, however long a
    // loaded machine takes to encode it.
    std::set<std::string> decoded;
    while (decoded.size() < 2) {
        const auto report = host.lineStartingWith("VideoPerformance: video role=", 120s);
        ASSERT_TRUE(report) << "no video report that counts a decoded picture\n" << host.seen();
        if (report->find(" decoded=0.000000 ") == std::string::npos) {
            const std::string role = report->substr(report->find('=') + 1);
            decoded.insert(role.substr(0, role.find(' ')));
        }
    }
    EXPECT_EQ(decoded, (std::set<std::string>{"controller", "observer"}));
    for (Program* phone : {&observer, &controller}) {
        phone->signal(SIGINT);
        ASSERT_TRUE(runUntil([&] { return phone->poll(); })) << phone->transcript();
        EXPECT_EQ(phone->code(), 0) << phone->transcript();
        const auto summary = phone->line("summary");
        ASSERT_TRUE(summary) << phone->transcript();
        EXPECT_GE((*summary)["frames"].get<int>(), 1) << phone->transcript();
        EXPECT_EQ((*summary)["decodeErrors"], 0) << phone->transcript();
        keepOutput(*phone);
    }
    EXPECT_EQ(host.lineStartingWith("captures: "), "captures: 0")
        << "the last phone gone, nothing encodes any more\n"
        << host.seen();
    const auto shown = phone::testing::readPng(picture);
    ASSERT_TRUE(shown) << controller.transcript();
    EXPECT_EQ(shown->width, width);
    EXPECT_EQ(shown->height, height);
    EXPECT_GE(psnr(*shown, width, height), 30.0);

    // Failures, each one line on standard error and its own exit code.
    phone::testing::writeText(folder.file("broken.json"), "{\"version\":");
    ::chmod(folder.file("broken.json").c_str(), 0600);
    phone::testing::writePairedState(
        folder.file("stranger.json"), registration.id(),
        DeviceCredential(Uuid::random(), "Stranger", Pairing::generateCode(), 0));
    phone::PhoneState::fresh().save(folder.file("unpaired.json"));
    std::uint16_t closedPort = 0;
    {
        asio::io_context context;
        asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
        closedPort = acceptor.local_endpoint().port();
    }
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"a state file that does not read",
         {"session", "--state", folder.file("broken.json")},
         3,
         "not a valid state file"},
        {"a phone that never paired",
         {"session", "--state", folder.file("unpaired.json")},
         3,
         "not paired yet"},
        {"a credential the host does not hold",
         {"session", "--state", folder.file("stranger.json"), "--host", "127.0.0.1", "--port", port},
         4,
         "this phone is not paired with that host"},
        {"a host name that does not resolve",
         {"session", "--state", states[0], "--host", "halvorine-nowhere.local", "--port", port},
         1,
         "the address halvorine-nowhere.local does not resolve on this computer (it has no mDNS name "
         "resolution); give the host's IP address with --host"},
        {"nothing listening",
         {"session", "--state", states[0], "--host", "127.0.0.1", "--port", std::to_string(closedPort)},
         1,
         "refused"},
        {"no state file named", {"session", "--frames", "3"}, 2, "--state FILE is required"},
        {"a pairing link that is not one",
         {"pair", "halvorine://pair/bm90IGFuIGludml0YXRpb24", "--state", folder.file("other.json")},
         4,
         "pairing QR code"},
        {"a pairing listener whose name does not resolve",
         {"pair", *link, "--state", folder.file("other.json"), "--host", "halvorine-nowhere.invalid"},
         1,
         "the address halvorine-nowhere.invalid does not resolve on this computer; give the host's IP "
         "address with --host"},
        {"the invitation already used",
         {"pair", *link, "--state", folder.file("other.json"), "--host", "127.0.0.1"},
         1,
         "could not reach the pairing listener"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto failed = runPhone(c.arguments, 30s);
        EXPECT_EQ(failed->code(), c.code) << failed->transcript();
        EXPECT_EQ(failed->out(), "") << failed->transcript();
        EXPECT_NE(oneLine(failed->err()).find(c.says), std::string::npos) << failed->transcript();
        keepOutput(*failed);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("other.json")));

    // Pairing again with a new invitation, proving the credential it holds:
    // no approval is asked, the host keeps the name, place and date it
    // knows the phone by, and only the key changes, on a listener made
    // again with it.
    host.command("pair");
    const auto renewalLink = host.terminalLineStartingWith(std::string(PairingInvite::prefix));
    ASSERT_TRUE(renewalLink) << "no second pairing link on the host's terminal\n" << host.seen();
    keepLink(*renewalLink);
    {
        auto renewed = runPhone({"pair", *renewalLink, "--state", state, "--host", "127.0.0.1", "--renew",
                                 "--name", "Renamed On The Phone"});
        EXPECT_EQ(renewed->code(), 0) << renewed->err();
        keepOutput(*renewed);
    }
    const auto relistening = host.lineStartingWith("listening: ");
    ASSERT_TRUE(relistening) << host.seen();
    const std::string renewedPort = relistening->substr(relistening->rfind(' ') + 1);
    ASSERT_TRUE(host.lineStartingWith("pairing: Paired.")) << host.seen();
    const auto renewed = VemoKeychain::load<HostRegistration>(store, VemoKeychain::hostAccount);
    ASSERT_TRUE(renewed && renewed->devices().size() == 3);
    const DeviceCredential rekeyed = renewed->devices()[2];
    keepSecret(rekeyed.secret());
    EXPECT_EQ(rekeyed.id(), issued.id());
    EXPECT_EQ(rekeyed.name(), "E2E Phone");
    EXPECT_EQ(rekeyed.createdAt(), issued.createdAt());
    EXPECT_FALSE(rekeyed.secret() == issued.secret());
    // The response carries the credential as issued; the host's own record
    // of the phone stays as it was, but for the secret, which is what counts.
    EXPECT_TRUE(rekeyed.secret() == phone::PhoneState::load(state).host->credential().secret())
        << "the phone keeps the key the host keeps";
    // The renewed key opens a session; the one it replaced does not.
    phone::testing::writePairedState(folder.file("replaced.json"), registration.id(), issued);
    {
        auto welcomed = runPhone(
            {"session", "--state", state, "--host", "127.0.0.1", "--port", renewedPort, "--seconds", "1"});
        EXPECT_EQ(welcomed->code(), 0) << welcomed->transcript();
        EXPECT_TRUE(welcomed->line("welcome")) << welcomed->transcript();
        keepOutput(*welcomed);
        auto replaced = runPhone({"session", "--state", folder.file("replaced.json"), "--host", "127.0.0.1",
                                  "--port", renewedPort});
        EXPECT_EQ(replaced->code(), 4) << replaced->transcript();
        EXPECT_NE(oneLine(replaced->err()).find("this phone is not paired with that host"), std::string::npos)
            << replaced->transcript();
        keepOutput(*replaced);
    }

    const int status = host.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host.seen();
    host.drain();
    // Checked without showing them, should one be there after all.
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        EXPECT_EQ(host.seen().find(secrets[i]), std::string::npos)
            << "secret " << i << " in the host's output";
        for (std::size_t j = 0; j < phoneOutput.size(); ++j) {
            EXPECT_EQ(phoneOutput[j].find(secrets[i]), std::string::npos)
                << "secret " << i << " in the phones' output " << j;
        }
    }
}

// The phone's microphone all the way to a recording program, every piece a
// process of its own: the phone's tone through halvorine-host into the sink
// of halvorine-microphone-host on a sound server of the test's own, and
// parec on the source "Halvorine Microphone".
TEST_F(PhoneProcessTest, SpeaksThroughTheHostIntoTheMicrophoneSourceAndFallsSilentAfter) {
    if (!std::getenv("HALVORINE_IN_NETNS") || !std::getenv("HALVORINE_SECRET_SERVICE")) {
        GTEST_SKIP() << "needs scripts/test-services";
    }
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    testing::PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());
    testing::MicrophoneHost daemon(pulse, std::filesystem::path(folder.file("microphone")));
    ASSERT_TRUE(testing::waitUntil([&] { return pulse.hasSink(testing::sinkName); }));

    const DeviceCredential device(Uuid::random(), "Speaking Phone", Pairing::generateCode(), 0);
    const HostRegistration registration(Uuid::random(), {device});
    SecretServiceStore store;
    VemoKeychain::save(store, registration, VemoKeychain::hostAccount);
    const std::string state = folder.file("phone.json");
    phone::testing::writePairedState(state, registration.id(), device);

    Xvfb display;
    ASSERT_FALSE(display.display().empty());
    // The host plays into the sound server clients find through the
    // environment; only its own start sees this one.
    const char* const shared = std::getenv("PULSE_SERVER");
    const std::optional<std::string> sharedServer =
        shared ? std::optional<std::string>(shared) : std::nullopt;
    ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
    testing::HostProcess host({"--port", "0", "--display", display.display()});
    if (sharedServer) {
        ::setenv("PULSE_SERVER", sharedServer->c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
    const auto listening = host.lineStartingWith("listening: ");
    ASSERT_TRUE(listening) << host.seen();
    const std::string port = listening->substr(listening->rfind(' ') + 1);

    testing::Recording recording(pulse.server(), testing::sourceName);
    ASSERT_TRUE(recording.waitForFrames(4800)) << "the source records";
    // What the device is given: the host's output as the sink plays it.
    testing::Recording given(pulse.server(), testing::sinkName + ".monitor");
    ASSERT_TRUE(given.waitForFrames(4800)) << "the sink's monitor records";
    // The tone the microphone tests follow sample for sample, for the four
    // seconds the phone talks.
    constexpr std::size_t sent = 192000;
    const std::string tone = folder.file("tone.wav");
    testing::codedTone::write(tone, double(sent) / 48000);
    Program phone(phoneCommand({"session", "--state", state, "--host", "127.0.0.1", "--port", port,
                                "--mic-wav", tone, "--seconds", "4"}));
    const auto heard = recording.waitForSound(0.01F, 20s);
    ASSERT_TRUE(heard) << phone.transcript();

    // 100 ms to settle, then two seconds of the phone's tone, followed
    // sample for sample against what the phone sent (the way is
    // bit-exact). A way that drops pieces leaves a gap in every one of them,
    // a hundred in two seconds. A gap in what the device is given is the
    // host's output running dry, or dropping, when the busy machine ran the
    // phone or the host late: it passes on to the source, where the device
    // may add a gap or two of its own when the sound server stalls.
    constexpr std::size_t settle = 4800, span = 96000;
    const std::size_t from = heard->frame + settle;
    ASSERT_TRUE(recording.waitForFrames(from + span));
    const auto givenHeard = given.waitForSound(0.01F);
    ASSERT_TRUE(givenHeard);
    ASSERT_TRUE(given.waitForFrames(givenHeard->frame + settle + span));
    const auto givenGaps = testing::breaks(given.left(), givenHeard->frame + settle, span, sent);
    ASSERT_TRUE(givenGaps) << "the device is given something else than the phone's tone";
    auto left = recording.left();
    const auto gaps = testing::breaks(left, from, span, sent);
    ASSERT_TRUE(gaps) << "the source gives something else than the phone's tone";
    const auto detail = "the source broken at " + ::testing::PrintToString(*gaps) + ", given broken at " +
                        ::testing::PrintToString(*givenGaps);
    EXPECT_LE(givenGaps->size(), 8u) << detail;
    EXPECT_LE(testing::devicesOwn(*givenGaps, *gaps),
              pulse.kind() == testing::SoundServer::pipewire ? 8u : 2u)
        << detail;
    // Most of it is the tone: a source that gave its own sound, or the tone
    // at another level, would be broken all along.
    EXPECT_LT(testing::brokenSamples(*gaps), span / 4) << detail;

    ASSERT_TRUE(runUntil([&] { return phone.poll(); })) << phone.transcript();
    EXPECT_EQ(phone.code(), 0) << phone.transcript();
    const auto welcome = phone.line("welcome");
    ASSERT_TRUE(welcome) << phone.transcript();
    EXPECT_EQ((*welcome)["microphoneReady"], true);
    const auto summary = phone.line("summary");
    ASSERT_TRUE(summary) << phone.transcript();
    EXPECT_GT((*summary)["microphoneFrames"], 0);

    // The phone switched its microphone off before it went: the source goes
    // quiet, not the last buffer again and again.
    const std::size_t offAt = recording.left().size();
    ASSERT_TRUE(recording.waitForFrames(offAt + 24000));
    left = recording.left();
    const std::vector<float> after(left.begin() + static_cast<std::ptrdiff_t>(offAt + 9600), left.end());
    EXPECT_EQ(after, std::vector<float>(after.size(), 0.0F))
        << "still sounding 200 ms after the phone's microphone went off";

    const int status = host.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host.seen();
    EXPECT_EQ(daemon.stop(), 0);
}

} // namespace
} // namespace halvorine
