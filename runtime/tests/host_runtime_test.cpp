// The runtime both programs stand on, over the real adapters inside the test
// services: where the model may be called from, and that every way of ending
// lets the engine thread go without recording a pause.
#include "halvorine/engine/host_model.hpp"
#include "halvorine/platform/json_settings_store.hpp"
#include "halvorine/runtime/host_runtime.hpp"
#include "temporary_folder.hpp"

#include <asio.hpp>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace halvorine {
namespace {

class HostRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("HALVORINE_IN_NETNS") || !std::getenv("DISPLAY")) {
            GTEST_SKIP() << "needs scripts/test-services";
        }
        // A settings file of the case's own.
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    }

    TemporaryFolder config;
};

// Runs `task` on the engine thread and waits for it.
template <class Task> void onEngine(HostRuntime& runtime, Task task) {
    std::promise<void> done;
    asio::post(runtime.context(), [&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

TEST_F(HostRuntimeTest, AModelCallOffTheEngineThreadStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            HostRuntime runtime({.sessionPort = 0});
            std::weak_ptr<HostModel> made;
            runtime.create([&](const std::shared_ptr<HostModel>& model) { made = model; });
            // The model is alive until the runtime stops; this thread is not
            // the engine's.
            made.lock()->refreshPermissions();
        },
        "off the engine executor");
}

TEST_F(HostRuntimeTest, EveryWayOfEndingLetsTheEngineGoAndKeepsHostingOn) {
    enum class End { destructor, stopFromTheEngineThread, afterTheModelShutDown, beforeHostingStarted };
    const struct Case {
        const char* name;
        End end;
    } cases[] = {
        {"the runtime goes out of scope", End::destructor},
        {"stop() from a handler on the engine thread, as a quit command does", End::stopFromTheEngineThread},
        {"the window's controller shut the model down first", End::afterTheModelShutDown},
        {"ended while the first start is still on its way", End::beforeHostingStarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::weak_ptr<HostModel> made;
        std::shared_ptr<SettingsStore> settings;
        {
            HostRuntime runtime({.sessionPort = 0});
            settings = runtime.settings();
            std::promise<bool> started;
            runtime.create([&](const std::shared_ptr<HostModel>& model) {
                made = model;
                model->start([&] { started.set_value(made.lock() && made.lock()->state().running); });
            });
            if (c.end == End::beforeHostingStarted) {
                runtime.stop();
                runtime.wait();
            } else {
                ASSERT_TRUE(started.get_future().get()) << "hosting did not start";
            }
            switch (c.end) {
            case End::destructor:
                break;
            case End::stopFromTheEngineThread:
                onEngine(runtime, [&] { runtime.stop(); });
                runtime.wait();
                break;
            case End::afterTheModelShutDown: {
                std::promise<void> shutDown;
                onEngine(runtime, [&] { made.lock()->shutdown([&] { shutDown.set_value(); }); });
                shutDown.get_future().wait();
                runtime.stop(true);
                runtime.wait();
                break;
            }
            case End::beforeHostingStarted:
                break;
            }
        }
        EXPECT_TRUE(made.expired());
        if (c.end == End::beforeHostingStarted) {
            continue;
        }
        // Ended, not paused: the next launch resumes hosting.
        EXPECT_EQ(settings->value("hostEnabled"), std::optional<SettingsStore::Value>(true));
    }
}

// A signal may end a program before its model is made. Then none is: one
// made after the stop had found nothing to shut down would start hosting
// and be dropped without ever shutting down.
TEST_F(HostRuntimeTest, StoppedBeforeTheModelIsMadeMakesNone) {
    HostRuntime runtime({.sessionPort = 0});
    runtime.stop();
    bool made = false;
    EXPECT_FALSE(runtime.create([&](const std::shared_ptr<HostModel>&) { made = true; }));
    EXPECT_FALSE(made);
    runtime.wait();
}

} // namespace
} // namespace halvorine
