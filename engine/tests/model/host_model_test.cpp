// The host controller's lifecycle over fakes of its ports on the manual
// clock: what it publishes from start to stop, its stored settings, the
// paired-device registry it loads, and the once-per-process resume.
#include "halvorine/core/base/localization.hpp"
#include "host_rig.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::credential;
using testing::HostRig;
using testing::summaries;
using Lines = std::vector<std::string>;

DisplayInfo display(std::uint32_t id, bool primary = false) {
    return {
        .id = id, .name = "Display " + std::to_string(id), .bounds = {0, 0, 1920, 1080}, .primary = primary};
}

const std::string connectedOne = "Connected: 1 · Control: 1 · View only: 0";

TEST(HostModel, PublishesEachStepFromStartToAPhoneToStop) {
    HostRig rig;
    rig.pair({credential(1)});
    rig.create();
    EXPECT_EQ(testing::summary(rig.state()), "Not Ready");

    bool started = false;
    bool runningWhenStarted = false;
    rig.model->start([&] {
        started = true;
        // What the start brought about is published before it reports.
        runningWhenStarted = rig.model->state().running;
    });
    rig.context.runPending();
    EXPECT_FALSE(started) << "the start waits for the listener";
    rig.listener().becomeReady();
    rig.context.runPending();
    EXPECT_TRUE(started);
    EXPECT_TRUE(runningWhenStarted);
    EXPECT_EQ(rig.writesOf("hostEnabled"), std::vector<SettingsStore::Value>{true});

    auto& phone = rig.connect(credential(1));
    ASSERT_TRUE(phone.admitted());
    EXPECT_EQ(rig.state().connectedDevices, std::set<Uuid>{testing::deviceID(1)});

    phone.peer->cancel();
    rig.context.runPending();
    EXPECT_TRUE(rig.state().connectedDevices.empty());

    rig.connect(credential(1));
    bool stopped = false;
    rig.model->stop([&stopped] { stopped = true; });
    EXPECT_TRUE(rig.fakes.advertiser->live().empty()) << "withdrawn before the listener has closed";
    rig.context.runPending();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(summaries(rig.published), (Lines{
                                            "Not Ready | busy",
                                            "Ready to Connect | running",
                                            connectedOne + " | running | streaming",
                                            "Ready to Connect | running",
                                            connectedOne + " | running | streaming",
                                            // The sessions close before the listener does.
                                            "Ready to Connect | busy",
                                            "Connections Paused",
                                        }));
    EXPECT_EQ(rig.writesOf("hostEnabled"), (std::vector<SettingsStore::Value>{true, false}));
    EXPECT_TRUE(rig.listener().cancelled());
    EXPECT_TRUE(rig.fakes.advertiser->live().empty());
    EXPECT_TRUE(rig.phones.back()->closed());
}

TEST(HostModel, SettingsAreWrittenOnlyWhenTheyChange) {
    HostRig rig;
    rig.create();
    for (int i = 0; i < 3; ++i) {
        rig.model->setPowerPolicy(KeepAwakePolicy::whileAvailable);
        rig.model->setVideoQuality(VideoQuality::balanced);
        rig.model->setPointerScale(2.0);
        rig.context.runPending();
    }
    rig.model->setPowerPolicy(KeepAwakePolicy::off);
    rig.context.runPending();
    EXPECT_EQ(rig.writesOf("hostPowerPolicy"),
              (std::vector<SettingsStore::Value>{std::string("whileAvailable"), std::string("off")}));
    EXPECT_EQ(rig.writesOf("videoQuality"), (std::vector<SettingsStore::Value>{std::string("balanced")}));
    EXPECT_EQ(rig.writesOf("pointerScale"), (std::vector<SettingsStore::Value>{2.0}));
}

// The store writes later than the change, so its failure comes on its own;
// the user hears of it once per run of failures, not at each change.
TEST(HostModel, ASettingThatCannotBeWrittenIsReportedOnce) {
    const std::string cannotSave =
        "Could not save settings. Check that your configuration folder can be written, then change the "
        "setting again.";
    HostRig rig;
    rig.create();
    rig.fakes.settings->failWrites = true;
    rig.model->setPowerPolicy(KeepAwakePolicy::whileAvailable);
    rig.context.runPending();
    EXPECT_EQ(rig.state().error, std::optional(cannotSave));

    rig.model->clearError();
    rig.model->setPowerPolicy(KeepAwakePolicy::off);
    rig.model->setVideoQuality(VideoQuality::balanced);
    rig.context.runPending();
    EXPECT_EQ(rig.state().error, std::nullopt) << "the same failure again";

    rig.fakes.settings->failWrites = false;
    rig.model->setPowerPolicy(KeepAwakePolicy::whileConnected);
    rig.fakes.settings->failWrites = true;
    rig.model->setVideoQuality(VideoQuality::sharp);
    rig.context.runPending();
    EXPECT_EQ(rig.state().error, std::optional(cannotSave)) << "failing again after a write went through";
    EXPECT_EQ(rig.fakes.settings->values.at("videoQuality"), SettingsStore::Value(std::string("sharp")))
        << "kept for this run all the same";
}

TEST(HostModel, ShutdownEndsHostingButKeepsTheUsersChoice) {
    HostRig rig;
    rig.pair({credential(1)});
    rig.create();
    rig.model->setPowerPolicy(KeepAwakePolicy::whileAvailable);
    rig.model->start([] {});
    rig.context.runPending();
    rig.listener().becomeReady();
    rig.context.runPending();
    ASSERT_TRUE(rig.model->sessionPort());
    auto& phone = rig.connect(credential(1));
    ASSERT_TRUE(phone.admitted());
    ASSERT_EQ(rig.fakes.sleepInhibitor->state->held, 1);

    bool finished = false;
    rig.model->shutdown([&finished] { finished = true; });
    rig.context.runPending();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(phone.closed());
    EXPECT_TRUE(rig.listener().cancelled());
    EXPECT_FALSE(rig.model->sessionPort());
    EXPECT_TRUE(rig.fakes.advertiser->live().empty());
    EXPECT_EQ(rig.fakes.sleepInhibitor->state->held, 0);
    EXPECT_FALSE(rig.state().running);
    EXPECT_EQ(rig.writesOf("hostEnabled"), std::vector<SettingsStore::Value>{true}) << "never written false";
}

TEST(HostModel, StoppingAnIdleHostStillPausesAndRecordsIt) {
    HostRig rig;
    rig.fakes.settings->values["hostEnabled"] = true;
    rig.create();
    ASSERT_TRUE(rig.stop());
    EXPECT_EQ(summaries(rig.published), (Lines{"Not Ready | busy", "Connections Paused"}));
    EXPECT_EQ(rig.writesOf("hostEnabled"), std::vector<SettingsStore::Value>{false});
    EXPECT_TRUE(rig.fakes.sessionListeners->listeners.empty());
}

TEST(HostModel, StartAndStopDoNothingWhileAnotherOperationRuns) {
    HostRig rig;
    rig.create();
    bool first = false;
    rig.model->start([&first] { first = true; });
    rig.context.runPending();
    // Still waiting for the listener: busy.
    EXPECT_TRUE(rig.start());
    EXPECT_TRUE(rig.stop());
    EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), 1u);
    EXPECT_FALSE(rig.listener().cancelled());
    EXPECT_TRUE(rig.writesOf("hostEnabled").empty());

    rig.listener().becomeReady();
    rig.context.runPending();
    ASSERT_TRUE(first);
    // Running: a second start changes nothing and says nothing.
    const auto before = rig.published.size();
    EXPECT_TRUE(rig.start());
    EXPECT_EQ(rig.published.size(), before);
    EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), 1u);
}

TEST(HostModel, AStartThatCannotGetReadyLeavesTheHostAsItWas) {
    struct Case {
        const char* name;
        // What keeps the listener from becoming ready.
        std::function<void(HostRig&)> obstacle;
        bool listenerMade;
        std::string error = "Could not get ready to connect on port 49271. Check this computer’s network "
                            "connection and that no firewall blocks the port, then try again.";
    };
    const Case cases[] = {
        {.name = "the port is taken: trying again would not help",
         .obstacle = [](HostRig& rig) { rig.fakes.sessionListeners->refuse = true; },
         .listenerMade = false,
         .error = "Another program is using port 49271, which Halvorine needs to connect. Quit that program, "
                  "then try again."},
        {.name = "the listener fails",
         .obstacle = [](HostRig& rig) { rig.listener().fail(); },
         .listenerMade = true},
        {.name = "the listener is cancelled",
         .obstacle = [](HostRig& rig) { rig.listener().cancel(); },
         .listenerMade = true},
        {.name = "the listener never becomes ready",
         .obstacle =
             [](HostRig& rig) {
                 rig.context.advance(HostModel::listenerReadyTimeout - 1ms);
                 EXPECT_TRUE(rig.state().busy) << "given up too early";
                 rig.context.advance(1ms);
             },
         .listenerMade = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.sessionPort = 49271;
        rig.fakes.settings->values["hostEnabled"] = false;
        rig.create();
        bool done = false;
        if (!c.listenerMade) {
            c.obstacle(rig);
        }
        rig.model->start([&done] { done = true; });
        rig.context.runPending();
        if (c.listenerMade) {
            c.obstacle(rig);
            rig.context.runPending();
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(testing::summary(rig.state()), "Not Ready | error: " + c.error);
        EXPECT_TRUE(rig.writesOf("hostEnabled").empty());
        EXPECT_TRUE(rig.fakes.advertiser->live().empty());
        EXPECT_EQ(rig.fakes.sleepInhibitor->state->held, 0);
        if (c.listenerMade) {
            EXPECT_TRUE(rig.listener().cancelled());
        }

        // The user starts again and it works.
        rig.fakes.sessionListeners->refuse = false;
        rig.startListening();
        EXPECT_EQ(testing::summary(rig.state()), "Ready to Connect | running");
        EXPECT_EQ(rig.writesOf("hostEnabled"), std::vector<SettingsStore::Value>{true});
    }
}

TEST(HostModel, StartChecksDisplaysAndInputPermissionFirst) {
    struct Case {
        const char* name;
        std::optional<std::vector<DisplayInfo>> displays;
        bool inputAllowed;
        std::string error;
        int inputRequests;
        bool settingsPage = true;
    };
    // Without a settings page (X11) the texts name what the display lacks
    // instead of sending the user to settings that do not exist.
    const Case cases[] = {
        {.name = "the screen cannot be read",
         .displays = std::nullopt,
         .inputAllowed = true,
         .error = "Allow screen recording for Halvorine in System Settings, then reopen the app.",
         .inputRequests = 0},
        {.name = "no display",
         .displays = std::vector<DisplayInfo>{},
         .inputAllowed = true,
         .error = "No display is available. Check your monitor connection.",
         .inputRequests = 0},
        {.name = "input control not allowed",
         .displays = std::vector<DisplayInfo>{display(7, true)},
         .inputAllowed = false,
         .error = "Allow Halvorine to control your Mac in System Settings.",
         .inputRequests = 1},
        {.name = "the screen cannot be read, no settings page",
         .displays = std::nullopt,
         .inputAllowed = true,
         .error = "Could not open the X display to share the screen. Check that Halvorine runs in an X11 "
                  "session, then reopen the app.",
         .inputRequests = 0,
         .settingsPage = false},
        {.name = "input control not allowed, no settings page",
         .displays = std::vector<DisplayInfo>{display(7, true)},
         .inputAllowed = false,
         .error = "Input control needs an X11 display that offers the XTEST extension; this one does not. "
                  "Log in to an X11 (Xorg) session whose X server has XTEST.",
         .inputRequests = 1,
         .settingsPage = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.fakes.permissions->settingsPage = c.settingsPage;
        rig.create();
        EXPECT_EQ(rig.state().permissionSettingsPage, c.settingsPage);
        rig.fakes.displays->list = c.displays;
        rig.fakes.inputEvents->allow = c.inputAllowed;
        EXPECT_TRUE(rig.start());
        EXPECT_EQ(testing::summary(rig.state()), "Not Ready | error: " + c.error);
        EXPECT_EQ(rig.fakes.permissions->inputRequests, c.inputRequests);
        EXPECT_TRUE(rig.fakes.sessionListeners->listeners.empty());
        EXPECT_TRUE(rig.writesOf("hostEnabled").empty());
    }
}

TEST(HostModel, ReadingTheDisplaysKeepsASelectionThatStillExists) {
    HostRig rig;
    rig.fakes.displays->list = std::vector<DisplayInfo>{display(4, true), display(9)};
    rig.create();
    EXPECT_EQ(rig.state().selectedDisplay, 4u);
    rig.model->selectDisplay(9);
    rig.fakes.displays->list = std::vector<DisplayInfo>{display(5, true), display(9)};
    EXPECT_TRUE(rig.await([&](auto done) { rig.model->refreshDisplays([done](bool) { done(); }); }));
    EXPECT_EQ(rig.state().selectedDisplay, 9u);
    rig.fakes.displays->list = std::vector<DisplayInfo>{display(6, true)};
    bool found = false;
    EXPECT_TRUE(rig.await([&](auto done) {
        rig.model->refreshDisplays([done, &found](bool result) {
            found = result;
            done();
        });
    }));
    EXPECT_TRUE(found);
    EXPECT_EQ(rig.state().selectedDisplay, 6u);
    EXPECT_EQ(rig.state().displays, *rig.fakes.displays->list);
}

// Counts the writes the store carried out.
class CountingSecretStore : public MemorySecretStore {
  public:
    Status replace(std::string_view service, std::string_view account, ByteView data) override {
        const Status status = MemorySecretStore::replace(service, account, data);
        writes += status == Status::ok ? 1 : 0;
        return status;
    }
    Status create(std::string_view service, std::string_view account, ByteView data) override {
        const Status status = MemorySecretStore::create(service, account, data);
        writes += status == Status::ok ? 1 : 0;
        return status;
    }
    int writes = 0;
};

TEST(HostModel, LoadsTheRegistryOrMakesOneOnlyWhenNoneIsStored) {
    auto store = std::make_shared<CountingSecretStore>();
    HostRig first;
    first.fakes.secrets = store;
    first.create();
    ASSERT_TRUE(first.state().registration);
    EXPECT_TRUE(first.state().registration->devices().empty());
    EXPECT_FALSE(first.state().error);
    const auto stored = first.fakes.secrets->items;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(first.model->sessions().registration(), *first.state().registration);
    EXPECT_EQ(store->writes, 1);

    // The next launch finds it and writes nothing.
    HostRig second;
    second.fakes.secrets = store;
    second.create();
    ASSERT_TRUE(second.state().registration);
    EXPECT_EQ(second.state().registration->id(), first.state().registration->id());
    EXPECT_EQ(store->items, stored);
    EXPECT_EQ(store->writes, 1);
}

// A keyring that cannot answer says which way it failed, is never written
// over, and is read again by the next start: the pairings come back once it
// is there, without a restart.
TEST(HostModel, ARegistryThatCannotBeReadIsNeverReplacedAndIsReadAgainByAStart) {
    struct Case {
        const char* name;
        std::optional<SecretStore::Status> failure;
        bool corrupt;
        std::string error;
    };
    const Case cases[] = {
        {.name = "locked",
         .failure = SecretStore::Status::locked,
         .corrupt = false,
         .error = "Your keyring is locked. Unlock it in your desktop's keyring, then try again."},
        {.name = "no secret service",
         .failure = SecretStore::Status::unavailable,
         .corrupt = false,
         .error = "No keyring service is running. Start your desktop's keyring, then try again."},
        {.name = "a secret service that does not answer",
         .failure = SecretStore::Status::notAnswering,
         .corrupt = false,
         .error = "The keyring service is not answering. Try again in a moment."},
        {.name = "the store fails",
         .failure = SecretStore::Status::failed,
         .corrupt = false,
         .error = "Could not load your paired devices. Reopen Halvorine and try again."},
        {.name = "a damaged record",
         .failure = std::nullopt,
         .corrupt = true,
         .error = "Could not read pairing information. Reopen the app and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.pair({credential(1)});
        const auto key =
            std::make_pair(std::string(VemoKeychain::service), std::string(VemoKeychain::hostAccount));
        if (c.corrupt) {
            rig.fakes.secrets->items[key] = Bytes{'{', '}'};
        }
        const auto before = rig.fakes.secrets->items;
        rig.fakes.secrets->failure = c.failure;
        rig.create();
        EXPECT_FALSE(rig.state().registration);
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_EQ(rig.fakes.secrets->items, before);
        EXPECT_TRUE(rig.model->sessions().registration().devices().empty()) << "the placeholder stays";

        // Still failing: a start says so again and opens nothing.
        rig.model->clearError();
        EXPECT_EQ(rig.state().registrationProblem, c.error) << "the devices still say why they are missing";
        EXPECT_TRUE(rig.start());
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_TRUE(rig.fakes.sessionListeners->listeners.empty());

        // The store comes back: the next start reads the registry.
        rig.fakes.secrets->failure = std::nullopt;
        if (c.corrupt) {
            EXPECT_TRUE(rig.start());
            EXPECT_EQ(rig.state().error, c.error);
            EXPECT_EQ(rig.fakes.secrets->items, before);
            continue;
        }
        rig.startListening();
        ASSERT_TRUE(rig.state().registration);
        ASSERT_EQ(rig.state().registration->devices().size(), 1u);
        EXPECT_EQ(rig.state().registration->devices()[0].id(), credential(1).id());
        EXPECT_EQ(rig.model->sessions().registration(), *rig.state().registration);
        EXPECT_FALSE(rig.state().error);
        EXPECT_FALSE(rig.state().registrationProblem);
        EXPECT_EQ(rig.fakes.secrets->items, before) << "nothing written over";
    }
}

// A keyring that is slow to answer must not hold the engine: the read runs
// on its own queue, and a start that comes meanwhile waits for it.
TEST(HostModel, ReadsTheRegistryOffTheEngineThreadAndAStartWaitsForIt) {
    // Records on which executor each read ran.
    class WatchedStore : public MemorySecretStore {
      public:
        explicit WatchedStore(ManualContext& context) : context_(context) {}
        ReadResult read(std::string_view service, std::string_view account) override {
            readOn.push_back(context_.current());
            if (onRead) {
                onRead();
            }
            return MemorySecretStore::read(service, account);
        }
        std::vector<const Executor*> readOn;
        std::function<void()> onRead;

      private:
        ManualContext& context_;
    };
    HostRig rig;
    auto store = std::make_shared<WatchedStore>(rig.context);
    rig.fakes.secrets = store;
    rig.pair({credential(1)});
    auto secretsQueue = rig.context.makeExecutor();
    rig.model =
        HostModel::create(rig.fakes.services(), rig.engine, {.sessionPort = 0, .secretsQueue = secretsQueue});
    EXPECT_TRUE(store->readOn.empty()) << "nothing read during the creation";
    EXPECT_FALSE(rig.state().registration);
    EXPECT_FALSE(rig.state().error) << "loading is not a failure";

    // The start is under way from its first step: the window shows it
    // busy while the keyring answers, instead of a start still to be made.
    std::optional<bool> busyWhileRead;
    store->onRead = [&] { busyWhileRead = rig.state().busy; };
    bool started = false;
    rig.model->start([&] { started = true; });
    rig.context.runPending();
    EXPECT_EQ(store->readOn, std::vector<const Executor*>{secretsQueue.get()});
    EXPECT_EQ(busyWhileRead, std::optional<bool>(true));
    ASSERT_TRUE(rig.state().registration);
    ASSERT_EQ(rig.fakes.sessionListeners->listeners.size(), 1u)
        << "the start went on once the registry was read";
    EXPECT_EQ(rig.listener().keys()[0].identity, credential(1).identity());
    rig.listener().becomeReady();
    rig.context.runPending();
    EXPECT_TRUE(started);
    EXPECT_TRUE(rig.state().running);
}

TEST(HostModel, ReadsItsSettingsByTheirRules) {
    using Value = SettingsStore::Value;
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::map<std::string, Value> stored;
        VideoQuality videoQuality;
        double pointerScale;
        KeepAwakePolicy powerPolicy;
    };
    using enum VideoQuality;
    using enum KeepAwakePolicy;
    const Case cases[] = {
        {.name = "nothing stored",
         .stored = {},
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "every value taken",
         .stored = {{"videoQuality", "balanced"},
                    {"pointerScale", 3.0},
                    {"hostPowerPolicy", "whileAvailable"}},
         .videoQuality = balanced,
         .pointerScale = 3.0,
         .powerPolicy = whileAvailable},
        {.name = "the lower bounds and off",
         .stored = {{"videoQuality", "sharp"}, {"pointerScale", 1.0}, {"hostPowerPolicy", "off"}},
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = off},
        {.name = "another letter case",
         .stored = {{"videoQuality", "Balanced"}, {"pointerScale", 2.5}, {"hostPowerPolicy", "Off"}},
         .videoQuality = sharp,
         .pointerScale = 2.5,
         .powerPolicy = whileConnected},
        {.name = "empty texts and a scale above the range",
         .stored = {{"videoQuality", ""}, {"pointerScale", 3.5}, {"hostPowerPolicy", ""}},
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "a scale below the range",
         .stored = {{"pointerScale", 0.5}},
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "an infinite scale",
         .stored = {{"pointerScale", infinity}},
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "an undefined scale",
         .stored = {{"pointerScale", std::nan("")}},
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "values of another type",
         .stored = {{"videoQuality", true}, {"pointerScale", "2"}, {"hostPowerPolicy", 1.0}},
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.fakes.settings->values = c.stored;
        rig.create();
        EXPECT_EQ(rig.state().videoQuality, c.videoQuality);
        EXPECT_EQ(rig.state().pointerScale, c.pointerScale);
        EXPECT_EQ(rig.state().powerPolicy, c.powerPolicy);
        // The session registry announces the same values to phones.
        EXPECT_EQ(rig.model->sessions().videoQuality(), c.videoQuality);
        EXPECT_EQ(rig.model->sessions().pointerScale(), c.pointerScale);
        EXPECT_TRUE(rig.fakes.settings->writes.empty()) << "reading writes nothing";
    }
}

TEST(HostModel, ResumesOncePerProcessWhenHostingWasOnAndAllowed) {
    struct Case {
        const char* name;
        std::optional<SettingsStore::Value> hostEnabled;
        bool screen;
        bool input;
        bool starts;
    };
    const Case cases[] = {
        {.name = "on and allowed", .hostEnabled = true, .screen = true, .input = true, .starts = true},
        {.name = "never chosen", .hostEnabled = std::nullopt, .screen = true, .input = true, .starts = false},
        {.name = "paused", .hostEnabled = false, .screen = true, .input = true, .starts = false},
        {.name = "stored as a text", .hostEnabled = "true", .screen = true, .input = true, .starts = false},
        {.name = "no screen recording", .hostEnabled = true, .screen = false, .input = true, .starts = false},
        {.name = "no input control", .hostEnabled = true, .screen = true, .input = false, .starts = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        if (c.hostEnabled) {
            rig.fakes.settings->values["hostEnabled"] = *c.hostEnabled;
        }
        rig.fakes.permissions->screen = c.screen;
        rig.fakes.inputEvents->allow = c.input;
        rig.create();
        bool done = false;
        rig.model->resumeIfEnabled([&done] { done = true; });
        rig.context.runPending();
        EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            EXPECT_FALSE(done) << "it waits for the start";
            rig.listener().becomeReady();
            rig.context.runPending();
            ASSERT_TRUE(rig.stop());
        }
        EXPECT_TRUE(done);

        // Whatever the first call found, the second does nothing.
        rig.fakes.settings->values["hostEnabled"] = true;
        rig.fakes.permissions->screen = true;
        rig.fakes.inputEvents->allow = true;
        rig.model->refreshPermissions();
        EXPECT_TRUE(rig.await([&](auto done) { rig.model->resumeIfEnabled(done); }));
        EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), c.starts ? 1u : 0u);
    }
}

TEST(HostModel, FollowsTheKeyboardLayoutAndTheInputPermission) {
    HostRig rig;
    rig.fakes.keyboardLayout->layout = std::nullopt;
    rig.create();
    EXPECT_EQ(rig.model->sessions().keyboardLayout(), std::nullopt);

    // A change notice is handled as a later task.
    rig.fakes.keyboardLayout->change(KeyboardLayout::korean);
    EXPECT_EQ(rig.model->sessions().keyboardLayout(), std::nullopt);
    rig.context.runPending();
    EXPECT_EQ(rig.model->sessions().keyboardLayout(), KeyboardLayout::korean);

    // The tick reads both even without a notice.
    rig.fakes.keyboardLayout->layout = KeyboardLayout::latin;
    rig.fakes.inputEvents->allow = false;
    rig.fakes.permissions->screen = false;
    rig.context.advance(HostModel::tickInterval - 1ms);
    EXPECT_EQ(rig.model->sessions().keyboardLayout(), KeyboardLayout::korean);
    EXPECT_TRUE(rig.state().inputAllowed);
    rig.context.advance(1ms);
    EXPECT_EQ(rig.model->sessions().keyboardLayout(), KeyboardLayout::latin);
    EXPECT_FALSE(rig.state().inputAllowed);
    EXPECT_TRUE(rig.state().screenAllowed) << "the tick leaves the screen permission alone";

    rig.model->refreshPermissions();
    EXPECT_FALSE(rig.state().screenAllowed);
}

TEST(HostModel, ReleasingTheControllerStopsItsObserversAndTick) {
    HostRig rig;
    rig.create();
    EXPECT_TRUE(rig.fakes.keyboardLayout->observed());
    EXPECT_TRUE(rig.fakes.displays->observed());
    std::weak_ptr<HostModel> weak = rig.model;
    rig.model.reset();
    EXPECT_TRUE(weak.expired()) << "nothing it handed out keeps it alive";
    EXPECT_FALSE(rig.fakes.keyboardLayout->observed());
    EXPECT_FALSE(rig.fakes.displays->observed());
    rig.context.advance(10s);
}

TEST(HostModelDeathTest, RefusesCallsFromAnotherExecutor) {
    HostRig rig;
    rig.create();
    auto other = rig.context.makeExecutor();
    EXPECT_DEATH(
        {
            other->post([&rig] { rig.model->refreshPermissions(); });
            rig.context.runPending();
        },
        "off the engine executor");
}

} // namespace
} // namespace halvorine
