// The controller's settings rules over the real settings file: what a person
// (or an older version) left in the file decides what the host starts with,
// and what the host writes reads back with its type after a restart.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/testing/fake_host_services.hpp"
#include "halvorine/platform/json_settings_store.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace halvorine {
namespace {

class SettingsFileTest : public ::testing::Test {
  protected:
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("halvorine-settings-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path file = folder / "settings.json";

    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void writeFile(const std::string& text) { std::ofstream(file) << text; }

    struct Host {
        ManualContext context;
        std::shared_ptr<Executor> engine = context.makeExecutor();
        testing::FakeHostServices fakes{engine};
        std::shared_ptr<HostModel> model;

        explicit Host(const std::filesystem::path& file) {
            HostServices services = fakes.services();
            services.settings = std::make_shared<JsonSettingsStore>(file);
            model = HostModel::create(services, engine, {.sessionPort = 0});
            context.runPending();
        }
        ~Host() {
            model.reset();
            context.runPending();
        }
    };
};

TEST_F(SettingsFileTest, TheStoredValuesAreReadByTheirRules) {
    struct Case {
        const char* name;
        std::string file;
        VideoQuality videoQuality;
        double pointerScale;
        KeepAwakePolicy powerPolicy;
    };
    using enum VideoQuality;
    using enum KeepAwakePolicy;
    const Case cases[] = {
        {.name = "no file",
         .file = "",
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "the largest scale, balanced, while available",
         .file = R"({"videoQuality":"balanced","pointerScale":3.0,"hostPowerPolicy":"whileAvailable"})",
         .videoQuality = balanced,
         .pointerScale = 3.0,
         .powerPolicy = whileAvailable},
        {.name = "the smallest scale written without a fraction, off",
         .file = R"({"pointerScale":1,"hostPowerPolicy":"off"})",
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = off},
        {.name = "another letter case, an unknown policy",
         .file = R"({"videoQuality":"Balanced","hostPowerPolicy":"always"})",
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "below the range",
         .file = R"({"pointerScale":0.5})",
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "above the range",
         .file = R"({"pointerScale":3.5})",
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "a text",
         .file = R"({"pointerScale":"2"})",
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "a bool",
         .file = R"({"pointerScale":true,"videoQuality":false})",
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
        {.name = "not JSON at all",
         .file = "pointerScale=2",
         .videoQuality = sharp,
         .pointerScale = 1.0,
         .powerPolicy = whileConnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (!c.file.empty()) {
            writeFile(c.file);
        }
        Host host(file);
        EXPECT_EQ(host.model->state().videoQuality, c.videoQuality);
        EXPECT_EQ(host.model->state().pointerScale, c.pointerScale);
        EXPECT_EQ(host.model->state().powerPolicy, c.powerPolicy);
    }
}

TEST_F(SettingsFileTest, WhatTheHostWritesReadsBackWithItsTypeAfterARestart) {
    {
        Host host(file);
        host.model->setPowerPolicy(KeepAwakePolicy::off);
        bool stopped = false;
        host.model->stop([&stopped] { stopped = true; });
        host.context.runPending();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(host.model->state().status, "Connections Paused");
    }
    JsonSettingsStore reopened(file);
    EXPECT_EQ(reopened.value("hostEnabled"), std::optional<SettingsStore::Value>(false));
    EXPECT_EQ(reopened.value("hostPowerPolicy"), std::optional<SettingsStore::Value>(std::string("off")));

    ASSERT_TRUE(reopened.set("hostEnabled", true));
    ASSERT_TRUE(reopened.flush());
    JsonSettingsStore again(file);
    const auto enabled = again.value("hostEnabled");
    ASSERT_TRUE(enabled);
    EXPECT_TRUE(std::holds_alternative<bool>(*enabled)) << "a stored true stays a bool, never a text";
    Host host(file);
    EXPECT_EQ(host.model->state().powerPolicy, KeepAwakePolicy::off);
}

// The file is written later than the setting changes, so a write that fails
// is known only then; it still reaches the user, and once, not at each
// change.
TEST_F(SettingsFileTest, AFileThatCannotBeWrittenIsReportedOnce) {
    // A file where the folder should be: every write fails, root's as well.
    std::ofstream(folder / "halvorine") << "not a folder";
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    testing::FakeHostServices fakes{engine};
    // An hour's delay leaves every write to flush(), on this thread.
    auto store =
        std::make_shared<JsonSettingsStore>(folder / "halvorine" / "settings.json", std::chrono::hours(1));
    HostServices services = fakes.services();
    services.settings = store;
    auto model = HostModel::create(services, engine, {.sessionPort = 0});
    context.runPending();

    model->setPowerPolicy(KeepAwakePolicy::off);
    EXPECT_FALSE(store->flush());
    context.runPending();
    EXPECT_EQ(
        model->state().error,
        std::optional<std::string>("Could not save settings. Check that your configuration folder can be "
                                   "written, then change the setting again."));
    model->clearError();
    model->setPowerPolicy(KeepAwakePolicy::whileAvailable);
    EXPECT_FALSE(store->flush());
    context.runPending();
    EXPECT_EQ(model->state().error, std::nullopt);

    model.reset();
    context.runPending();
}

} // namespace
} // namespace halvorine
