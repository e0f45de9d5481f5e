// The host controller's capture runs over fakes of the capture's ports on the
// manual clock: one run from the first authenticated phone to the last, the
// debounced display refresh and the rebuild it makes, the settings that act
// on a running capture, failures, and frames, sound and feedback between the
// capture and the sessions.
#include "halvorine/core/video/video_feedback.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"
#include "halvorine/engine/capture/capture_controller.hpp"
#include "host_rig.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::credential;
using testing::HostRig;
using testing::TestPhone;
using Lines = std::vector<std::string>;

// Small, so a frame costs nothing; the side display sits to the right.
const DisplayInfo mainDisplay{.id = 1, .name = "Built-in", .bounds = {0, 0, 64, 40}, .primary = true};
const DisplayInfo sideDisplay{.id = 2, .name = "Side", .bounds = {64, 0, 48, 32}};

const std::string connectedOne = "Connected: 1 · Control: 1 · View only: 0";
const std::string connectedTwo = "Connected: 2 · Control: 1 · View only: 1";

CapturedFrame picture(const DisplayInfo& display, std::uint8_t level) {
    PixelBuffer pixels = PixelBuffer::allocate(static_cast<int>(display.bounds.width),
                                               static_cast<int>(display.bounds.height));
    for (int y = 0; y < pixels.height(); ++y) {
        std::fill(pixels.row(y), pixels.row(y) + pixels.width() * 4, level);
    }
    return {pixels, {{0, 0, pixels.width(), pixels.height()}}};
}

bool isVideo(Wire::Kind kind) {
    return kind == Wire::Kind::video || kind == Wire::Kind::videoBinary || kind == Wire::Kind::videoChunk ||
           kind == Wire::Kind::videoBinaryChunk;
}

// Video messages a phone received.
int videoReceived(const TestPhone& phone) {
    return static_cast<int>(std::count_if(phone.frames.begin(), phone.frames.end(),
                                          [](const auto& frame) { return isVideo(frame.first); }));
}

// Video messages the host wrote to a connection, whether or not they went.
int videoWritten(const FakeConnection& connection) {
    return static_cast<int>(
        std::count_if(connection.written().begin(), connection.written().end(), [](const Bytes& message) {
            return !message.empty() && isVideo(static_cast<Wire::Kind>(message.front()));
        }));
}

// A host with three paired phones, listening, on two small displays.
class CaptureRig : public HostRig {
  public:
    explicit CaptureRig(bool listen = true) {
        fakes.displays->list = std::vector<DisplayInfo>{mainDisplay, sideDisplay};
        pair({credential(1), credential(2), credential(3)});
        create();
        model->onCaptureRunsChanged = [this](int runs) { captureRunsSeen.push_back(runs); };
        if (listen) {
            startListening();
        }
    }

    testing::FakeDisplayCaptureFactory::Capture& capture() { return *fakes.displayCaptures->last(); }

    int openEncoders() const {
        return static_cast<int>(std::count_if(fakes.encoders->made.begin(), fakes.encoders->made.end(),
                                              [](const auto& encoder) { return !encoder->closed(); }));
    }

    // The newest encoder of a quality.
    testing::FakeVideoEncoderFactory::Encoder& encoder(VideoQuality quality) {
        for (auto made = fakes.encoders->made.rbegin(); made != fakes.encoders->made.rend(); ++made) {
            if ((*made)->settings().highProfile == (quality == VideoQuality::sharp)) {
                return **made;
            }
        }
        throw std::logic_error("no encoder of that quality");
    }

    // The screen changes and every encoder finishes what it was given; then
    // a frame's time passes, so the next one may go.
    void show(std::uint8_t level) {
        ASSERT_TRUE(capture().deliver(picture(*capture().display(), level)));
        context.runPending();
        for (const auto& encoder : fakes.encoders->made) {
            while (encoder->finish()) {
            }
        }
        context.runPending();
        context.advance(34ms);
    }

    void send(TestPhone& phone, Wire::Kind kind, const auto& message) {
        phone.peer->send(kind, message);
        context.runPending();
    }

    std::vector<int> captureRunsSeen;
    std::optional<Executor::Clock::time_point> firstChange;
};

TEST(HostModelCapture, OneRunFromTheFirstAuthenticatedPhoneToTheLast) {
    CaptureRig rig;
    EXPECT_TRUE(rig.fakes.displayCaptures->made().empty()) << "listening alone captures nothing";

    auto& first = rig.connect(credential(1));
    ASSERT_TRUE(first.admitted());
    ASSERT_EQ(rig.fakes.displayCaptures->made().size(), 1u);
    EXPECT_TRUE(rig.capture().running());
    EXPECT_EQ(rig.capture().display(), mainDisplay);
    EXPECT_EQ(rig.openEncoders(), 1) << "the quality the phone watches";

    auto& second = rig.connect(credential(2));
    ASSERT_TRUE(second.admitted());
    EXPECT_EQ(rig.state().status, connectedTwo);
    EXPECT_EQ(rig.fakes.displayCaptures->made().size(), 1u) << "the second phone shares the run";

    rig.show(10);
    EXPECT_EQ(videoReceived(first), 1);
    EXPECT_EQ(videoReceived(second), 1);

    first.peer->cancel();
    rig.context.runPending();
    EXPECT_TRUE(rig.capture().running()) << "one phone still watches";

    second.peer->cancel();
    rig.context.runPending();
    EXPECT_FALSE(rig.capture().running());
    EXPECT_EQ(rig.openEncoders(), 0);
    EXPECT_EQ(rig.model->captureRuns(), 0);
    EXPECT_EQ(rig.captureRunsSeen, (std::vector<int>{1, 0}));
    EXPECT_EQ(rig.state().status, "Ready to Connect");

    rig.connect(credential(3));
    EXPECT_EQ(rig.fakes.displayCaptures->made().size(), 2u) << "the next phone starts a new run";
    EXPECT_TRUE(rig.capture().running());
}

TEST(HostModelCapture, DisplayChangesAreDebouncedAndWaitWhileBusy) {
    struct Case {
        const char* name;
        // Runs from the first change on; the host is not yet listening.
        std::function<void(CaptureRig&)> script;
        // When the displays were read, in milliseconds after the first
        // change.
        std::vector<long> reads;
        bool changeWhileReading = false;
    };
    auto change = [](CaptureRig& rig) {
        if (!rig.firstChange) {
            rig.firstChange = rig.context.now();
        }
        rig.fakes.displays->change(rig.fakes.displays->list);
    };
    const std::vector<Case> cases = {
        {.name = "one change: one refresh a quarter second later",
         .script =
             [&](CaptureRig& rig) {
                 change(rig);
                 rig.context.advance(2s);
             },
         .reads = {250}},
        {.name = "five changes within 0.2 s: one refresh for the first, one more for the rest",
         .script =
             [&](CaptureRig& rig) {
                 for (int i = 0; i < 5; ++i) {
                     change(rig);
                     rig.context.advance(50ms);
                 }
                 rig.context.advance(2s);
             },
         .reads = {250, 500}},
        {.name = "a change while the displays are read: exactly one more refresh",
         .script =
             [&](CaptureRig& rig) {
                 change(rig);
                 rig.context.advance(2s);
             },
         .reads = {250, 500},
         .changeWhileReading = true},
        {.name = "busy with a start: looks again every 50 ms and refreshes once it is over",
         .script =
             [&](CaptureRig& rig) {
                 rig.model->start([] {});
                 rig.context.runPending();
                 ASSERT_TRUE(rig.state().busy);
                 change(rig);
                 rig.context.advance(320ms);
                 rig.listener().becomeReady();
                 rig.context.advance(2s);
             },
         .reads = {350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig(false);
        std::vector<long> reads;
        bool changedWhileReading = false;
        rig.fakes.displays->onRead = [&] {
            if (!rig.firstChange) {
                return; // a start's own read
            }
            reads.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(rig.context.now() - *rig.firstChange)
                    .count());
            if (c.changeWhileReading && !std::exchange(changedWhileReading, true)) {
                change(rig);
            }
        };
        c.script(rig);
        EXPECT_EQ(reads, c.reads);
        EXPECT_TRUE(rig.fakes.displayCaptures->made().empty()) << "no phone: nothing to capture";
        EXPECT_FALSE(rig.state().busy);
    }
}

TEST(HostModelCapture, UnpluggingTheWatchedDisplayRebuildsOnTheFirstAndKeepsThePhone) {
    CaptureRig rig;
    rig.model->selectDisplay(sideDisplay.id);
    auto& phone = rig.connect(credential(1));
    ASSERT_EQ(rig.capture().display(), sideDisplay);
    rig.send(phone, Wire::Kind::input, RemoteInput{RemoteInput::Action::buttonDown, 0, 0, "", {}});
    ASSERT_EQ(rig.fakes.inputEvents->held(), Lines{"left"});
    // A frame still being encoded when the run is replaced.
    ASSERT_TRUE(rig.capture().deliver(picture(sideDisplay, 10)));
    rig.context.runPending();
    ASSERT_EQ(rig.encoder(VideoQuality::sharp).unfinished(), 1u);
    auto oldCapture = rig.fakes.displayCaptures->last();

    const std::size_t welcomesBefore = phone.welcomes.size();
    std::optional<Lines> heldWhenRead;
    rig.fakes.displays->onRead = [&] { heldWhenRead = rig.fakes.inputEvents->held(); };
    rig.fakes.displays->change(std::vector<DisplayInfo>{mainDisplay});
    rig.context.advance(250ms);

    EXPECT_EQ(heldWhenRead, Lines{}) << "the button is let go before the displays are read";
    EXPECT_EQ(rig.state().selectedDisplay, mainDisplay.id);
    EXPECT_FALSE(oldCapture->running());
    EXPECT_EQ(rig.capture().display(), mainDisplay);
    EXPECT_TRUE(rig.capture().running());
    EXPECT_EQ(rig.model->captureRuns(), 1);
    EXPECT_FALSE(phone.closed());
    EXPECT_EQ(rig.state().status, connectedOne);
    EXPECT_FALSE(rig.state().busy);
    EXPECT_FALSE(rig.state().videoQualityChanging);
    EXPECT_FALSE(rig.state().error);
    std::vector<std::optional<bool>> changing;
    for (std::size_t i = welcomesBefore; i < phone.welcomes.size(); ++i) {
        changing.push_back(phone.welcomes[i].videoQualityChanging);
    }
    EXPECT_EQ(changing, (std::vector<std::optional<bool>>{true, false})) << "the phone is told";
    EXPECT_EQ(videoReceived(phone), 0) << "the replaced run's last frame is not sent";

    rig.show(20);
    EXPECT_EQ(videoReceived(phone), 1);
}

TEST(HostModelCapture, LosingTheScreenWhileWatchingLetsEveryPhoneGo) {
    struct Case {
        const char* name;
        std::optional<std::vector<DisplayInfo>> displays;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the last display goes", std::vector<DisplayInfo>{},
         "No display is available. Check your monitor connection."},
        {"screen recording is withdrawn", std::nullopt,
         "Allow screen recording for Halvorine in System Settings, then reopen the app."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        auto& first = rig.connect(credential(1));
        auto& second = rig.connect(credential(2));
        rig.fakes.displays->change(c.displays);
        rig.context.advance(250ms);
        EXPECT_TRUE(first.closed());
        EXPECT_TRUE(second.closed());
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_TRUE(rig.state().displays.empty());
        EXPECT_FALSE(rig.state().streaming);
        EXPECT_EQ(rig.model->captureRuns(), 0);
        EXPECT_EQ(rig.fakes.displayCaptures->made().size(), 1u) << "no capture is started again";
        EXPECT_FALSE(rig.state().busy);
    }
}

// A display server that quits ends the capture with a lost connection, and
// the displays cannot be read after it: the display went away, and no
// permission is missing.
TEST(HostModelCapture, ADisplayServerThatGoesAwayIsNotAMissingPermission) {
    const std::string permission =
        "Allow screen recording for Halvorine in System Settings, then reopen the app.";
    struct Case {
        const char* name;
        DisplayCaptureEnd why;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the connection to the display server is lost", DisplayCaptureEnd::connectionLost,
         "Screen sharing stopped: the display went away."},
        {"the display left the screen, which cannot be read now", DisplayCaptureEnd::displayGone, permission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        auto& phone = rig.connect(credential(1));
        const auto listed = rig.fakes.displays->list;
        rig.fakes.displays->list = std::nullopt;
        ASSERT_TRUE(rig.capture().fail("the capture ended", c.why));
        rig.context.advance(300ms);
        EXPECT_TRUE(phone.closed());
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_EQ(rig.model->captureRuns(), 0);

        // Once the displays were read again, a read that fails is about the
        // permission again.
        rig.fakes.displays->list = listed;
        rig.model->refreshDisplays([](bool) {});
        rig.context.runPending();
        rig.fakes.displays->list = std::nullopt;
        rig.model->refreshDisplays([](bool) {});
        rig.context.runPending();
        EXPECT_EQ(rig.state().error, permission);
    }
}

TEST(HostModelCapture, APhoneWithNothingToBeShownIsLetGo) {
    struct Case {
        const char* name;
        std::function<void(CaptureRig&)> before;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"the selected display is not listed", [](CaptureRig& rig) { rig.model->selectDisplay(9); },
         std::nullopt},
        {"the displays could not be read",
         [](CaptureRig& rig) {
             rig.fakes.displays->list = std::nullopt;
             rig.model->refreshDisplays([](bool) {});
             rig.context.runPending();
         },
         // The read's own text; letting the phone go adds none.
         "Allow screen recording for Halvorine in System Settings, then reopen the app."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        c.before(rig);
        auto& phone = rig.connect(credential(1));
        EXPECT_TRUE(phone.closed());
        EXPECT_TRUE(rig.fakes.displayCaptures->made().empty());
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_FALSE(rig.state().streaming);
    }
}

TEST(HostModelCapture, AStartThatFailsSaysSoAndLetsThePhonesGo) {
    struct Case {
        const char* name;
        std::function<void(CaptureRig&)> arrange;
        std::string error = "Check the screen recording permission on your Mac.";
    };
    const std::vector<Case> cases = {
        {"the capture cannot begin",
         [](CaptureRig& rig) { rig.fakes.displayCaptures->failNextStart("no shared memory"); }},
        {"an encoder cannot be opened",
         [](CaptureRig& rig) { rig.fakes.encoders->failNextOpen = CodecError::withStatus(-12); }},
        // X11 has no permission to check: the text names the extension.
        {"the capture cannot begin, no settings page",
         [](CaptureRig& rig) {
             rig.fakes.permissions->settingsPage = false;
             rig.fakes.displayCaptures->failNextStart("no shared memory");
         },
         "Could not record the screen. Check that the X display offers the MIT-SHM (XShm) extension, then "
         "reconnect."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        c.arrange(rig);
        auto& phone = rig.connect(credential(1));
        EXPECT_TRUE(phone.closed());
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_EQ(rig.model->captureRuns(), 0);
        EXPECT_EQ(rig.openEncoders(), 0);
        EXPECT_EQ(rig.state().status, "Ready to Connect");

        // The next phone is served again.
        rig.model->clearError();
        auto& next = rig.connect(credential(1));
        EXPECT_FALSE(next.closed());
        EXPECT_TRUE(rig.capture().running());
    }
}

TEST(HostModelCapture, FailuresOfTheCurrentRunOnly) {
    struct Case {
        const char* name;
        std::function<void(CaptureRig&)> fail;
        std::optional<std::string> error;
        bool phoneStays;
    };
    const std::vector<Case> cases = {
        {"every rebuilt capture fails at once",
         [](CaptureRig& rig) {
             for (int attempt = 0; attempt < 3; ++attempt) {
                 ASSERT_TRUE(rig.capture().fail("the display went away"));
                 rig.context.advance(300ms);
             }
         },
         "Screen sharing stopped. Reconnect and try again.", false},
        {"the system audio breaks: picture and phone go on",
         [](CaptureRig& rig) {
             ASSERT_TRUE(rig.fakes.systemAudio->last()->fail(SystemAudioError::streamFailed));
             rig.context.runPending();
         },
         "Could not stream this computer’s audio. Reconnect and try again.", true},
        {"no sound server: the text says so, reconnecting would not help",
         [](CaptureRig& rig) {
             ASSERT_TRUE(rig.fakes.systemAudio->last()->fail(SystemAudioError::unavailable));
             rig.context.runPending();
         },
         "Could not stream this computer’s audio: the sound server is not running. Start it, then reconnect.", true},
        {"our own microphone is the default output: the text says so, and which output to pick",
         [](CaptureRig& rig) {
             ASSERT_TRUE(rig.fakes.systemAudio->last()->fail(SystemAudioError::ownMicrophone));
             rig.context.runPending();
         },
         "Could not stream computer audio: the sound output is “Halvorine phone voice”, the Halvorine "
         "Microphone’s own device. Choose your speakers or headphones as the output in your sound settings, "
         "and the audio follows.",
         true},
        {"the capture ends once the host has let go of its run",
         [](CaptureRig& rig) {
             ASSERT_TRUE(rig.capture().fail("the display went away"));
             rig.model->stop([] {});
             rig.context.runPending();
         },
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        auto& phone = rig.connect(credential(1));
        ASSERT_TRUE(rig.fakes.systemAudio->last()) << "the run records sound";
        c.fail(rig);
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_EQ(phone.closed(), !c.phoneStays);
        if (c.phoneStays) {
            rig.show(10);
            EXPECT_EQ(videoReceived(phone), 1);
        } else {
            EXPECT_EQ(rig.model->captureRuns(), 0);
        }
    }
}

// Unplugging the watched monitor fails the next grab before the screen's
// change report: the phone stays, and the capture goes on on the display
// that is there.
TEST(HostModelCapture, ACaptureThatLosesItsDisplayIsRebuiltOnTheFirstOneListed) {
    CaptureRig rig;
    auto& phone = rig.connect(credential(1));
    rig.show(10);
    ASSERT_EQ(videoReceived(phone), 1);
    const auto capturesBefore = rig.fakes.displayCaptures->made().size();
    for (int unplugged = 0; unplugged < 3; ++unplugged) {
        SCOPED_TRACE(unplugged);
        ASSERT_TRUE(rig.capture().fail("the display went away"));
        rig.context.advance(300ms);
        EXPECT_FALSE(phone.closed());
        EXPECT_FALSE(rig.state().error);
        EXPECT_EQ(rig.fakes.displayCaptures->made().size(), capturesBefore + unplugged + 1) << "rebuilt";
        rig.show(static_cast<std::uint8_t>(20 + unplugged));
    }
    EXPECT_GE(videoReceived(phone), 4) << "frames come again after each rebuild";
    EXPECT_EQ(rig.model->captureRuns(), 1);
}

TEST(HostModelCapture, APhoneThatStopsReadingHoldsItsFramesAndTheOtherGetsEveryOne) {
    CaptureRig rig;
    auto& stalled = rig.connect(credential(1));
    auto& reading = rig.connect(credential(2));
    ASSERT_TRUE(stalled.admitted() && reading.admitted());
    rig.hostSides[0]->completeWritesAtOnce(false);

    constexpr int frames = 12;
    for (int i = 0; i < frames; ++i) {
        rig.show(static_cast<std::uint8_t>(10 + i));
    }
    EXPECT_EQ(videoReceived(reading), frames);
    EXPECT_EQ(rig.encoder(VideoQuality::sharp).submissions().size(), static_cast<std::size_t>(frames))
        << "the host hands every frame's credit back, whoever does not read";
    const int held = videoWritten(*rig.hostSides[0]);
    EXPECT_GE(held, 1);
    EXPECT_LE(held, 3);
    rig.show(50);
    EXPECT_EQ(videoWritten(*rig.hostSides[0]), held) << "nothing more while its frames are not through";
    EXPECT_FALSE(stalled.closed());
}

// A keyring that does not answer (locked and waiting for the user to unlock
// it, or hung) holds only the change that waits for it: the phones keep
// getting their pictures meanwhile, and the failure, once it comes, says what
// the keyring is doing.
TEST(HostModelCapture, AKeyringThatDoesNotAnswerHoldsNoPhone) {
    const std::pair<const char*, std::function<void(HostModel&)>> changes[] = {
        {"rename", [](HostModel& m) { m.rename(credential(2).id(), "Desk"); }},
        {"make the control device", [](HostModel& m) { m.designateHost(credential(2).id()); }},
        {"unpair", [](HostModel& m) { m.revoke(credential(3).id(), [] {}); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        CaptureRig rig;
        auto& phone = rig.connect(credential(1));
        ASSERT_TRUE(phone.admitted());
        rig.show(1);
        ASSERT_EQ(videoReceived(phone), 1);
        const auto registration = rig.state().registration;
        const auto stored = rig.fakes.secrets->items;

        rig.fakes.secrets->failure = SecretStore::Status::notAnswering;
        rig.keyring->hold();
        change(*rig.model);
        for (int i = 0; i < 30; ++i) {
            rig.show(static_cast<std::uint8_t>(2 + i));
        }
        EXPECT_EQ(rig.keyring->waiting(), 1u) << "the write waits for the keyring, off the engine";
        EXPECT_EQ(videoReceived(phone), 31) << "every picture while the keyring is silent";
        EXPECT_FALSE(rig.state().error);
        EXPECT_EQ(rig.state().registration, registration);

        rig.keyring->release();
        rig.context.runPending();
        EXPECT_EQ(rig.state().error, "The keyring service is not answering. Try again in a moment.");
        EXPECT_EQ(rig.state().registration, registration);
        EXPECT_EQ(rig.fakes.secrets->items, stored);
        EXPECT_FALSE(rig.state().busy);
        EXPECT_TRUE(rig.state().running);
        EXPECT_FALSE(phone.closed());
        rig.show(40);
        EXPECT_EQ(videoReceived(phone), 32);
    }
}

TEST(HostModelCapture, SoundReachesThePhonesThatAskedForIt) {
    CaptureRig rig;
    auto& phone = rig.connect(credential(1));
    rig.send(phone, Wire::Kind::viewingQuality,
             ViewingPreferences{.quality = VideoQuality::sharp,
                                .chunkedVideo = false,
                                .audioEnabled = true,
                                .usesDefault = true,
                                .binaryVideo = std::nullopt});
    ASSERT_TRUE(rig.fakes.systemAudio->last()->deliver(std::vector<float>(2 * 480, 0.25f)));
    rig.context.runPending();
    const auto audio = std::count_if(phone.frames.begin(), phone.frames.end(),
                                     [](const auto& frame) { return frame.first == Wire::Kind::audio; });
    EXPECT_EQ(audio, 1);
}

// A piece of sound goes from the capture's audio queue straight to the
// phones' connections: the engine thread neither handles it nor hears of
// its writes.
TEST(HostModelCapture, SoundGoesToThePhonesWithoutATaskOfTheEngine) {
    CaptureRig rig;
    rig.phoneEvents = rig.context.makeExecutor();
    auto& phone = rig.connect(credential(1));
    const int before = rig.engineTasks->posted;
    // Three times the backlog.
    constexpr int pieces = 24;
    for (int i = 0; i < pieces; ++i) {
        ASSERT_TRUE(rig.fakes.systemAudio->last()->deliver(std::vector<float>(2 * 960, 0.25f)));
        rig.context.runPending();
    }
    EXPECT_EQ(rig.engineTasks->posted, before);
    const auto audio = std::count_if(phone.frames.begin(), phone.frames.end(),
                                     [](const auto& frame) { return frame.first == Wire::Kind::audio; });
    EXPECT_EQ(audio, pieces);
}

// Recording the computer's sound keeps the host awake for nothing when no
// phone hears it: it is recorded only while some phone asks for it, and a
// phone that never says is taken to want it.
TEST(HostModelCapture, SoundIsRecordedOnlyWhileSomePhoneAsksForIt) {
    auto preferences = [](bool audio) {
        return ViewingPreferences{.quality = VideoQuality::sharp,
                                  .chunkedVideo = false,
                                  .audioEnabled = audio,
                                  .usesDefault = true,
                                  .binaryVideo = std::nullopt};
    };
    CaptureRig rig;
    auto recording = [&rig] {
        const auto source = rig.fakes.systemAudio->last();
        return source && source->running() && !source->held();
    };
    auto& first = rig.connect(credential(1));
    EXPECT_TRUE(recording()) << "a phone that has not said";
    rig.send(first, Wire::Kind::viewingQuality, preferences(false));
    EXPECT_FALSE(recording());

    auto& second = rig.connect(credential(2));
    rig.send(second, Wire::Kind::viewingQuality, preferences(true));
    EXPECT_TRUE(recording());
    ASSERT_TRUE(rig.fakes.systemAudio->last()->deliver(std::vector<float>(2 * 480, 0.25f)));
    rig.context.runPending();
    auto audioFrames = [](const TestPhone& phone) {
        return std::count_if(phone.frames.begin(), phone.frames.end(),
                             [](const auto& frame) { return frame.first == Wire::Kind::audio; });
    };
    EXPECT_EQ(audioFrames(second), 1);
    EXPECT_EQ(audioFrames(first), 0);

    rig.send(second, Wire::Kind::viewingQuality, preferences(false));
    EXPECT_FALSE(recording());
    rig.send(first, Wire::Kind::viewingQuality, preferences(true));
    EXPECT_TRUE(recording()) << "asked again, it is recorded again";
    first.peer->cancel();
    rig.context.runPending();
    EXPECT_FALSE(recording()) << "the phone that asked has gone";
    EXPECT_EQ(rig.model->captureRuns(), 1) << "the picture goes on";
    EXPECT_FALSE(rig.state().error);
}

// A sound server may send a new stream nothing until its output's next
// cycle: while phones may come, the next run's sound is kept ready.
TEST(HostModelCapture, TheSoundIsKeptReadyWhileTheHostListens) {
    CaptureRig rig;
    EXPECT_EQ(rig.fakes.systemAudio->keptReady, std::vector<bool>{true});
    rig.connect(credential(1));
    EXPECT_EQ(rig.fakes.systemAudio->keptReady, std::vector<bool>{true}) << "a phone changes nothing";
    ASSERT_TRUE(rig.stop());
    EXPECT_EQ(rig.fakes.systemAudio->keptReady, (std::vector<bool>{true, false}));
}

TEST(HostModelCapture, FramesAreMadeJsonOnlyWhileSomePhoneReadsThatForm) {
    CaptureRig rig;
    EXPECT_FALSE(rig.model->legacyVideoEncoding()) << "no phone, no form";
    auto& binary = rig.connect(credential(1));
    EXPECT_TRUE(rig.model->legacyVideoEncoding()) << "a phone reads JSON until it asks otherwise";
    rig.send(binary, Wire::Kind::viewingQuality,
             ViewingPreferences{.quality = VideoQuality::sharp,
                                .chunkedVideo = true,
                                .audioEnabled = false,
                                .usesDefault = true,
                                .binaryVideo = true});
    EXPECT_FALSE(rig.model->legacyVideoEncoding());

    auto& json = rig.connect(credential(2));
    EXPECT_TRUE(rig.model->legacyVideoEncoding()) << "a JSON phone joined";
    rig.show(10);
    EXPECT_EQ(videoReceived(json), 1);
    EXPECT_GE(videoReceived(binary), 1);

    json.peer->cancel();
    rig.context.runPending();
    EXPECT_FALSE(rig.model->legacyVideoEncoding());
}

TEST(HostModelCapture, FeedbackIsLoggedAlwaysAndSteersTheRunningEncoder) {
    CaptureRig rig;
    const VideoFeedback report{.quality = VideoQuality::sharp,
                               .seconds = 2.0,
                               .received = 59,
                               .decoded = 58,
                               .dropped = 1,
                               .decodeMilliseconds = 4.25,
                               .maximumGapMilliseconds = 80.5};
    // As the registry reports it: no capture runs yet.
    rig.model->sessions().onVideoFeedback(report, 30, SessionRole::controller);
    EXPECT_EQ(rig.videoLog, Lines{"video role=controller quality=sharp offered=30.000000 received=29.500000 "
                                  "decoded=29.000000 dropped=1 decode_ms=4.250000 gap_ms=80.500000"});

    rig.connect(credential(1));
    auto& sharp = rig.encoder(VideoQuality::sharp);
    EXPECT_TRUE(sharp.bitrates().empty()) << "a report without a capture changes no bit rate";
    const VideoFeedback congested{.quality = VideoQuality::sharp,
                                  .seconds = 1.0,
                                  .received = 10,
                                  .decoded = 10,
                                  .dropped = 10,
                                  .decodeMilliseconds = 40,
                                  .maximumGapMilliseconds = 900};
    for (int i = 0; i < 2; ++i) {
        rig.model->sessions().onVideoFeedback(congested, 30, SessionRole::observer);
    }
    rig.context.runPending();
    ASSERT_EQ(sharp.bitrates().size(), 1u) << "two bad windows cut the rate once";
    EXPECT_LT(sharp.bitrates().front(), sharp.settings().bitrate);
    ASSERT_EQ(rig.videoLog.size(), 3u);
    EXPECT_EQ(rig.videoLog.back().rfind("video role=observer quality=sharp offered=30.000000", 0), 0u);
}

TEST(HostModelCapture, PointerScaleGoesToTheCaptureFirst) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double scale;
        bool watching;
        bool refused;
        // What the capture draws by itself afterwards, when one runs.
        std::vector<bool> showsPointer;
        double expected;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"just below the range", 0.99, true, false, {true}, 1.0, std::nullopt},
        {"just above the range", 3.01, true, false, {true}, 1.0, std::nullopt},
        {"infinite", infinity, true, false, {true}, 1.0, std::nullopt},
        {"not a number", nan, true, false, {true}, 1.0, std::nullopt},
        {"no capture runs: stored and announced at once", 2.0, false, false, {}, 2.0, std::nullopt},
        {"the capture takes it: the enlarged pointer is drawn instead",
         2.0,
         true,
         false,
         {true, false},
         2.0,
         std::nullopt},
        {"the capture refuses it: nothing changes but the error",
         2.0,
         true,
         true,
         {true},
         1.0,
         "Could not change pointer size. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        if (c.watching) {
            rig.connect(credential(1));
            rig.capture().refusePointerChanges(c.refused);
        }
        rig.model->setPointerScale(c.scale);
        rig.context.runPending();
        EXPECT_EQ(rig.state().pointerScale, c.expected);
        EXPECT_EQ(rig.model->sessions().pointerScale(), c.expected);
        const auto writes = rig.writesOf("pointerScale");
        if (c.expected == 1.0) {
            EXPECT_TRUE(writes.empty());
        } else {
            EXPECT_EQ(writes, std::vector<SettingsStore::Value>{c.expected});
        }
        if (c.watching) {
            EXPECT_EQ(rig.capture().pointerSettings(), c.showsPointer);
        }
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_FALSE(rig.state().busy);
    }
}

TEST(HostModelCapture, VideoQualityIsStoredOnlyWhenItChangesWhileIdle) {
    auto directly = [](CaptureRig& rig, VideoQuality quality) {
        rig.model->setVideoQuality(quality);
        rig.context.runPending();
    };
    struct Case {
        const char* name;
        VideoQuality quality;
        // Asks for the quality in the situation of the case.
        std::function<void(CaptureRig&, VideoQuality)> ask;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"the quality the host has", VideoQuality::sharp, directly, false},
        {"while busy with a start", VideoQuality::balanced,
         [&](CaptureRig& rig, VideoQuality quality) {
             rig.model->stop([] {});
             rig.context.runPending();
             rig.model->start([] {});
             rig.context.runPending();
             ASSERT_TRUE(rig.state().busy);
             directly(rig, quality);
         },
         false},
        {"during a display rebuild", VideoQuality::balanced,
         [](CaptureRig& rig, VideoQuality quality) {
             // Asked while the rebuild reads the displays.
             rig.fakes.displays->onRead = [&rig, quality] { rig.model->setVideoQuality(quality); };
             rig.fakes.displays->change(rig.fakes.displays->list);
             rig.context.advance(250ms);
         },
         false},
        {"another quality: the running encoders switch, nothing is rebuilt", VideoQuality::balanced, directly,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        auto& phone = rig.connect(credential(1));
        const std::size_t captures = rig.fakes.displayCaptures->made().size();
        const std::size_t welcomes = phone.welcomes.size();
        c.ask(rig, c.quality);
        EXPECT_EQ(rig.writesOf("videoQuality").size(), c.stored ? 1u : 0u);
        EXPECT_EQ(rig.state().videoQuality, c.stored ? c.quality : VideoQuality::sharp);
        if (c.stored) {
            EXPECT_EQ(rig.model->sessions().videoQuality(), c.quality);
            EXPECT_GT(phone.welcomes.size(), welcomes) << "the phone is told";
            EXPECT_EQ(rig.fakes.displayCaptures->made().size(), captures);
            rig.show(10);
            EXPECT_EQ(rig.encoder(VideoQuality::balanced).submissions().size(), 1u);
            EXPECT_EQ(videoReceived(phone), 1);
        }
    }
}

// An encoder holds tens of megabytes: the capture keeps one only for the
// qualities the phones watch, and one that nobody watches any longer, after
// the last phone switched away, closes once the capture's linger is over.
TEST(HostModelCapture, OnlyTheQualitiesThePhonesWatchKeepAnEncoder) {
    auto watching = [](VideoQuality quality) {
        return ViewingPreferences{.quality = quality,
                                  .chunkedVideo = false,
                                  .audioEnabled = false,
                                  .usesDefault = false,
                                  .binaryVideo = true};
    };
    CaptureRig rig;
    auto open = [&rig] {
        std::set<std::string> qualities;
        for (const auto& encoder : rig.fakes.encoders->made) {
            if (!encoder->closed()) {
                qualities.insert(encoder->settings().highProfile ? "sharp" : "balanced");
            }
        }
        return qualities;
    };
    auto& first = rig.connect(credential(1));
    auto& second = rig.connect(credential(2));
    EXPECT_EQ(open(), std::set<std::string>{"sharp"}) << "both phones follow the host's quality";

    rig.send(second, Wire::Kind::viewingQuality, watching(VideoQuality::balanced));
    EXPECT_EQ(open(), (std::set<std::string>{"balanced", "sharp"}));
    rig.show(10);
    EXPECT_EQ(videoReceived(first), 1);
    EXPECT_EQ(videoReceived(second), 1);

    rig.send(first, Wire::Kind::viewingQuality, watching(VideoQuality::balanced));
    rig.context.advance(CaptureController::idleEncoderLinger);
    EXPECT_EQ(open(), std::set<std::string>{"balanced"}) << "nobody watches sharp any longer";
    rig.show(20);
    EXPECT_EQ(videoReceived(first), 3) << "the screen as it was, keyed at the new quality, then the change";
    EXPECT_EQ(rig.fakes.encoders->made.size(), 2u);
    EXPECT_FALSE(rig.state().error);
}

// A controlling phone may repeat a setting as fast as its link carries it,
// flipping between two values. The first change takes effect at once; what
// comes within the hold after it waits, the latest replacing the rest, and
// is applied when the hold ends. So the watching phone hears of two
// changes, not of a thousand, the file is written twice and the capture
// runs on.
TEST(HostModelCapture, AFloodOfSettingsFromThePhoneCostsOneChangePerHold) {
    using Value = SettingsStore::Value;
    struct Case {
        const char* name;
        const char* key;
        // Message i of the flood.
        std::function<void(TestPhone&, int)> send;
        std::function<Value(const HostState&)> current;
        // What the first message and the last one ask for.
        Value first;
        Value last;
    };
    const std::vector<Case> cases = {
        {"keep-awake", "hostPowerPolicy",
         [](TestPhone& phone, int i) {
             phone.peer->send(Wire::Kind::power,
                              i % 2 == 0 ? KeepAwakePolicy::off : KeepAwakePolicy::whileConnected);
         },
         [](const HostState& state) { return Value(std::string(rawValue(state.powerPolicy))); },
         std::string("off"), std::string("whileConnected")},
        {"pointer scale", "pointerScale",
         [](TestPhone& phone, int i) { phone.peer->send(Wire::Kind::pointerScale, i % 2 == 0 ? 2.0 : 1.5); },
         [](const HostState& state) { return Value(state.pointerScale); }, 2.0, 1.5},
        {"video quality", "videoQuality",
         [](TestPhone& phone, int i) {
             phone.peer->send(Wire::Kind::videoQuality,
                              i % 2 == 0 ? VideoQuality::balanced : VideoQuality::sharp);
         },
         [](const HostState& state) { return Value(std::string(rawValue(state.videoQuality))); },
         std::string("balanced"), std::string("sharp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        auto& flooding = rig.connect(credential(1));
        auto& watching = rig.connect(credential(2));
        ASSERT_TRUE(flooding.admitted() && watching.admitted());
        const std::size_t welcomes = watching.welcomes.size();
        const std::size_t captures = rig.fakes.displayCaptures->made().size();

        // In rounds, so the phone's own connection keeps up.
        for (int round = 0; round < 10; ++round) {
            for (int i = 0; i < 100; ++i) {
                c.send(flooding, round * 100 + i);
            }
            rig.context.runPending();
        }
        EXPECT_EQ(c.current(rig.state()), c.first) << "the first change takes effect at once";
        EXPECT_EQ(watching.welcomes.size(), welcomes + 1);

        rig.context.advance(HostModel::phoneSettingHold);
        EXPECT_EQ(c.current(rig.state()), c.last) << "the latest, once the hold is over";
        EXPECT_EQ(watching.welcomes.size(), welcomes + 2);
        EXPECT_EQ(rig.writesOf(c.key), (std::vector<Value>{c.first, c.last}));
        EXPECT_EQ(rig.fakes.displayCaptures->made().size(), captures) << "the capture is not restarted";
        EXPECT_EQ(rig.model->captureRuns(), 1);
        EXPECT_FALSE(rig.state().busy);
        EXPECT_FALSE(watching.closed());
        EXPECT_FALSE(flooding.closed());

        // A hold with nothing asked ends it: the next change is at once.
        rig.context.advance(HostModel::phoneSettingHold);
        c.send(flooding, 0);
        rig.context.runPending();
        EXPECT_EQ(c.current(rig.state()), c.first);
    }
}

// A change the phone asked for that is still waiting gives way to the one
// made in the window afterwards, and one that cannot be made yet (a start
// is under way) is made once it can.
TEST(HostModelCapture, AWaitingPhoneSettingGivesWayToTheWindowAndWaitsOutABusyHost) {
    CaptureRig rig;
    auto& phone = rig.connect(credential(1));
    rig.send(phone, Wire::Kind::videoQuality, VideoQuality::balanced);
    rig.send(phone, Wire::Kind::videoQuality, VideoQuality::sharp);
    rig.model->setVideoQuality(VideoQuality::balanced);
    rig.context.advance(HostModel::phoneSettingHold);
    EXPECT_EQ(rig.state().videoQuality, VideoQuality::balanced) << "the window's choice stands";

    rig.context.advance(HostModel::phoneSettingHold);
    rig.send(phone, Wire::Kind::videoQuality, VideoQuality::sharp);
    rig.send(phone, Wire::Kind::videoQuality, VideoQuality::balanced);
    ASSERT_EQ(rig.state().videoQuality, VideoQuality::sharp);
    ASSERT_TRUE(rig.stop());
    rig.model->start([] {});
    rig.context.runPending();
    ASSERT_TRUE(rig.state().busy) << "the listener is not ready yet";
    rig.context.advance(HostModel::phoneSettingHold);
    EXPECT_EQ(rig.state().videoQuality, VideoQuality::sharp);
    rig.listener().becomeReady();
    rig.context.runPending();
    rig.context.advance(HostModel::phoneSettingHold);
    EXPECT_EQ(rig.state().videoQuality, VideoQuality::balanced);
}

} // namespace
} // namespace halvorine
