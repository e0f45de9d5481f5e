// The controller over the real HostModel, on the manual clock with fakes of
// every port. The engine's tasks run only when the test runs them, and the
// GUI thread's queued calls only when it processes events, so each step of
// the hand-off can be looked at.
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/testing/fake_host_services.hpp"
#include "halvorine/ui/host/host_controller_engine.hpp"
#include "halvorine/ui/host/host_controller_settings.hpp"
#include "ui_application.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <thread>

namespace halvorine::ui {
namespace {

using testing::FakeHostServices;

class EngineBridge : public ::testing::Test {
  protected:
    EngineBridge() {
        uiApplication();
        // Three phones paired by an earlier run.
        VemoKeychain::save(*fakes.secrets,
                           HostRegistration(Uuid::random(), {testing::credential(1), testing::credential(2),
                                                             testing::credential(3)}),
                           VemoKeychain::hostAccount);
        // The test itself is the GUI thread: any call it made into the model
        // outside an engine task would stop the process.
        engine->post([this] {
            model = HostModel::create(fakes.services(), engine, {.sessionPort = 0, .onEngineThread = [this] {
                                                                     return context.current() == engine.get();
                                                                 }});
            controller->attach(model);
        });
        settle();
    }
    ~EngineBridge() override {
        controller.reset();
        engine->post([this] { model.reset(); });
        context.runPending();
    }

    // Runs the engine's work and the GUI thread's queued calls until neither
    // has any left.
    void settle() {
        for (int round = 0; round < 20; ++round) {
            const auto ran = context.runPending();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (ran == 0 && context.runPending() == 0) {
                return;
            }
        }
    }

    // Starts hosting through the controller and lets the listener become
    // ready.
    void startHosting() {
        controller->start(HostController::Completion());
        settle();
        fakes.sessionListeners->last().becomeReady();
        settle();
        ASSERT_TRUE(controller->running());
    }

    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    FakeHostServices fakes{engine};
    std::shared_ptr<HostModel> model;
    std::unique_ptr<EngineHostController> controller = std::make_unique<EngineHostController>(engine);
};

// The first window decides once, from the state it opens with, whether to
// show the setup; a pull right after attach must give the loaded state, not
// the empty one of before.
TEST(EngineBridgeStart, APullRightAfterAttachHasTheLoadedState) {
    uiApplication();
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    FakeHostServices fakes{engine};
    std::shared_ptr<HostModel> model;
    EngineHostController controller(engine);
    engine->post([&] {
        model = HostModel::create(fakes.services(), engine, {.sessionPort = 0, .onEngineThread = [&] {
                                                                 return context.current() == engine.get();
                                                             }});
        controller.attach(model);
    });
    context.runPending();
    EXPECT_FALSE(controller.hasRegistration());
    controller.pull();
    EXPECT_TRUE(controller.hasRegistration());
    EXPECT_EQ(controller.status(), QString::fromStdString(model->state().status));
    engine->post([&] { model.reset(); });
    context.runPending();
}

TEST_F(EngineBridge, ABurstOfEngineChangesReachesTheWindowOnceAsItsFinalState) {
    EXPECT_EQ(controller->powerPolicy(), QStringLiteral("whileConnected"));
    EXPECT_EQ(controller->name(), QStringLiteral("Studio"));
    QSignalSpy changes(controller.get(), &HostController::stateChanged);
    for (const char* policy : {"off", "whileAvailable", "whileConnected", "off"}) {
        controller->setPowerPolicy(QString::fromLatin1(policy));
    }
    context.runPending();
    EXPECT_EQ(model->state().powerPolicy, KeepAwakePolicy::off);
    // Nothing reaches the window until its thread runs its queued calls.
    EXPECT_EQ(controller->powerPolicy(), QStringLiteral("whileConnected"));
    EXPECT_EQ(changes.count(), 0);
    settle();
    EXPECT_EQ(controller->powerPolicy(), QStringLiteral("off"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(controller->state() == model->state());
}

TEST_F(EngineBridge, CompletionsRunOnTheWindowsThreadAfterTheStateTheyBrought) {
    bool startedRunning = false;
    int starts = 0;
    controller->start([&] {
        ++starts;
        startedRunning = controller->running() && !controller->busy();
    });
    settle();
    EXPECT_TRUE(controller->busy());
    EXPECT_EQ(starts, 0);
    fakes.sessionListeners->last().becomeReady();
    settle();
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(startedRunning);

    std::vector<std::pair<bool, int>> refreshes;
    controller->refreshDisplays(
        [&](bool listed) { refreshes.emplace_back(listed, int(controller->displays().size())); });
    settle();
    fakes.displays->list = std::vector<DisplayInfo>{};
    controller->refreshDisplays([&](bool listed) {
        refreshes.emplace_back(listed, int(controller->displays().size()));
        EXPECT_TRUE(controller->hasError());
    });
    settle();
    EXPECT_EQ(refreshes, (std::vector<std::pair<bool, int>>{{true, 1}, {false, 0}}));

    // Its callers read the permissions right after it.
    fakes.permissions->screen = false;
    std::optional<bool> screenSeen;
    controller->refreshPermissions([&] { screenSeen = controller->screenAllowed(); });
    settle();
    EXPECT_EQ(screenSeen, std::optional<bool>(false));
}

TEST_F(EngineBridge, TheWindowsOwnWritesLandAfterEverythingAskedBeforeThem) {
    fakes.displays->list = std::vector<DisplayInfo>{};
    // A failing read sets the error, then the window clears it: no error.
    controller->refreshDisplays([](bool) {});
    controller->clearError();
    settle();
    EXPECT_FALSE(controller->hasError());
    // The other way round the error of the later read stays.
    controller->clearError();
    controller->refreshDisplays([](bool) {});
    settle();
    EXPECT_TRUE(controller->hasError());

    fakes.displays->list = std::vector<DisplayInfo>{{.id = 4, .name = "A", .bounds = {0, 0, 800, 600}},
                                                    {.id = 7, .name = "B", .bounds = {800, 0, 800, 600}}};
    controller->refreshDisplays([](bool) {});
    controller->setSelectedDisplay(7);
    settle();
    EXPECT_EQ(controller->selectedDisplay(), 7u);
    EXPECT_EQ(model->state().selectedDisplay, 7u);
}

// The window does not filter: a pause asked for while a start is under way
// reaches the engine, which ignores it, and still reports back.
TEST_F(EngineBridge, ABusyEngineIgnoresAnActionThatTheWindowPassedOn) {
    controller->start(HostController::Completion());
    settle();
    ASSERT_TRUE(controller->busy());
    int stops = 0;
    controller->stop([&] { ++stops; });
    settle();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(fakes.sessionListeners->listeners.size(), 1u);
    EXPECT_FALSE(fakes.sessionListeners->last().cancelled());
    fakes.sessionListeners->last().becomeReady();
    settle();
    EXPECT_TRUE(controller->running());
}

TEST_F(EngineBridge, ShutdownEndsHostingAndKeepsTheChoiceToHost) {
    startHosting();
    ASSERT_TRUE(std::holds_alternative<bool>(fakes.settings->values.at("hostEnabled")));
    int done = 0;
    controller->shutdown([&] { ++done; });
    settle();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(fakes.sessionListeners->last().cancelled());
    EXPECT_FALSE(model->state().running);
    EXPECT_EQ(fakes.settings->values.at("hostEnabled"), SettingsStore::Value(true));
}

// Each pairing and device action of the window reaches the model with what
// it carries; an id that is not one reaches nothing, and a revoke of it
// still completes.
TEST_F(EngineBridge, EachPairingAndDeviceActionReachesTheModel) {
    const auto id = [](int n) { return QString::fromStdString(testing::deviceID(n).upperText()); };
    const auto names = [&] {
        std::vector<std::string> list;
        for (const DeviceCredential& device : model->state().registration->devices()) {
            list.push_back(device.name());
        }
        return list;
    };
    controller->rename(id(2), QStringLiteral("  Den  "));
    controller->rename(QStringLiteral("not an id"), QStringLiteral("Attic"));
    controller->designateHost(id(3));
    controller->designateHost(QStringLiteral("not an id"));
    int revoked = 0;
    controller->revoke(id(1), [&] { ++revoked; });
    controller->revoke(QStringLiteral("not an id"), [&] { ++revoked; });
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"Den", "Phone 3"}));
    EXPECT_EQ(model->state().registration->controllerID(), std::optional(testing::deviceID(3)));
    EXPECT_EQ(revoked, 2);

    startHosting();
    controller->openPairing();
    settle();
    ASSERT_EQ(fakes.pairingListeners->listeners.size(), 1u);
    controller->closePairing();
    settle();
    EXPECT_TRUE(fakes.pairingListeners->last().cancelled());
}

TEST_F(EngineBridge, NothingReachesAControllerThatIsGone) {
    int completions = 0;
    controller->start([&] { ++completions; });
    controller->setPowerPolicy(QStringLiteral("off"));
    context.runPending();
    controller.reset();
    fakes.sessionListeners->last().becomeReady();
    settle();
    EXPECT_EQ(completions, 0);
    // The engine went on without it.
    EXPECT_TRUE(model->state().running);
}

TEST(StoreUiSettings, KeepsTypesApartAndSignalsOtherThreadsChangesOnItsOwn) {
    uiApplication();
    auto store = std::make_shared<testing::FakeSettingsStore>();
    StoreUiSettings settings(store);
    EXPECT_FALSE(settings.value(QStringLiteral("showMenuBarExtra")).isValid());

    std::vector<std::pair<QString, bool>> heard;
    QObject::connect(&settings, &UiSettings::valueChanged, [&](const QString& key) {
        heard.emplace_back(key, QThread::currentThread() == settings.thread());
    });
    settings.setValue(QStringLiteral("showMenuBarExtra"), false);
    settings.setValue(QStringLiteral("hostSetupStep"), 2);
    settings.setValue(QStringLiteral("vemoAppearance"), QStringLiteral("dark"));
    settings.setValue(QStringLiteral("ignored"), QVariantList{1, 2});
    EXPECT_EQ(store->values.at("showMenuBarExtra"), SettingsStore::Value(false));
    EXPECT_EQ(store->values.at("hostSetupStep"), SettingsStore::Value(2.0));
    EXPECT_EQ(store->values.at("vemoAppearance"), SettingsStore::Value(std::string("dark")));
    EXPECT_FALSE(store->values.contains("ignored"));
    EXPECT_EQ(settings.value(QStringLiteral("showMenuBarExtra")).typeId(), QMetaType::Bool);
    EXPECT_EQ(settings.value(QStringLiteral("hostSetupStep")).toInt(), 2);
    EXPECT_EQ(settings.value(QStringLiteral("vemoAppearance")).typeId(), QMetaType::QString);
    // Changes made on this thread are heard at once.
    EXPECT_EQ(heard.size(), 3u);

    heard.clear();
    std::thread engine([&] { store->set("hostEnabled", true); });
    engine.join();
    EXPECT_TRUE(heard.empty());
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(QStringLiteral("hostEnabled"), true));
    EXPECT_TRUE(settings.boolValue(QStringLiteral("hostEnabled"), false));
}

} // namespace
} // namespace halvorine::ui
