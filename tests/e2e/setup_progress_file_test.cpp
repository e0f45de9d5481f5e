// The setup wizard's progress over the application's real settings file:
// what it stores reads back with its type after a restart, so a stored
// "not completed" is not mistaken for nothing stored.
#include "halvorine/platform/json_settings_store.hpp"
#include "halvorine/ui/host/host_controller_settings.hpp"
#include "halvorine/ui/host/host_setup_progress.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace halvorine::ui {
namespace {

TEST(SetupProgressFile, ARestartReadsTheStoredProgressBackWithItsTypes) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("halvorine-setup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "settings.json";
    {
        StoreUiSettings settings(std::make_shared<JsonSettingsStore>(file));
        HostSetupProgress progress(settings, false, false);
        ASSERT_FALSE(progress.completed());
        progress.setStep(HostSetupStep::preferences);
        progress.setScreenRequested(true);
    }
    {
        // Hosting was switched on meanwhile: only a stored completion that
        // did not read back as a Boolean would let that count as done.
        StoreUiSettings settings(std::make_shared<JsonSettingsStore>(file));
        EXPECT_EQ(settings.value(QString::fromLatin1(HostSetupProgress::completedKey)).typeId(),
                  QMetaType::Bool);
        HostSetupProgress progress(settings, true, true);
        EXPECT_FALSE(progress.completed());
        EXPECT_EQ(progress.step(), HostSetupStep::preferences);
        EXPECT_TRUE(progress.screenRequested());
        EXPECT_FALSE(progress.inputRequested());
        progress.setStep(HostSetupStep::connection);
        EXPECT_TRUE(progress.finish(true, true, true));
    }
    {
        StoreUiSettings settings(std::make_shared<JsonSettingsStore>(file));
        HostSetupProgress progress(settings, false, false);
        EXPECT_TRUE(progress.completed());
        EXPECT_EQ(progress.step(), HostSetupStep::connection);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace halvorine::ui
