#pragma once

#include "halvorine/core/testing/memory_secret_store.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/testing/fake_display_list.hpp"
#include "halvorine/engine/testing/fake_host_identity.hpp"
#include "halvorine/engine/testing/fake_input_event_poster.hpp"
#include "halvorine/engine/testing/fake_installer_launcher.hpp"
#include "halvorine/engine/testing/fake_keyboard_layout_source.hpp"
#include "halvorine/engine/testing/fake_microphone_playback.hpp"
#include "halvorine/engine/testing/fake_permissions.hpp"
#include "halvorine/engine/testing/fake_power.hpp"
#include "halvorine/engine/testing/fake_service_advertiser.hpp"
#include "halvorine/engine/testing/fake_session_listener.hpp"
#include "halvorine/engine/testing/fake_settings_store.hpp"
#include "halvorine/engine/testing/fake_wall_clock.hpp"

#include <memory>

namespace halvorine::testing {

// One fake of every port the host controller needs, kept by the test so it
// can drive them and look inside.
struct FakeHostServices {
    // `network` carries the listeners' connections; the engine when none.
    explicit FakeHostServices(std::shared_ptr<Executor> engine, std::shared_ptr<Executor> network = {})
        : sessionListeners(std::make_shared<FakeSessionListenerFactory>(engine, network)),
          pairingListeners(
              std::make_shared<FakeSessionListenerFactory>(std::move(engine), std::move(network))) {}

    HostServices services() const {
        return {.settings = settings,
                .secrets = secrets,
                .sessionListeners = sessionListeners,
                .pairingListeners = pairingListeners,
                .advertiser = advertiser,
                .sleepInhibitor = sleepInhibitor,
                .networkInterfaces = networkInterfaces,
                .keyboardLayout = keyboardLayout,
                .permissions = permissions,
                .identity = identity,
                .wallClock = wallClock,
                .displays = displays,
                .inputEvents = inputEvents,
                .microphone = microphone,
                .installer = installer};
    }

    std::shared_ptr<FakeSettingsStore> settings = std::make_shared<FakeSettingsStore>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<FakeSessionListenerFactory> sessionListeners;
    std::shared_ptr<FakeSessionListenerFactory> pairingListeners;
    std::shared_ptr<FakeServiceAdvertiser> advertiser = std::make_shared<FakeServiceAdvertiser>();
    std::shared_ptr<FakeSleepInhibitor> sleepInhibitor = std::make_shared<FakeSleepInhibitor>();
    std::shared_ptr<FakeNetworkInterfaces> networkInterfaces = std::make_shared<FakeNetworkInterfaces>();
    std::shared_ptr<FakeKeyboardLayoutSource> keyboardLayout = std::make_shared<FakeKeyboardLayoutSource>();
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    std::shared_ptr<FakeHostIdentity> identity = std::make_shared<FakeHostIdentity>();
    std::shared_ptr<FakeWallClock> wallClock = std::make_shared<FakeWallClock>();
    std::shared_ptr<FakeDisplayList> displays = std::make_shared<FakeDisplayList>();
    std::shared_ptr<FakeInputEventPoster> inputEvents = std::make_shared<FakeInputEventPoster>();
    std::shared_ptr<FakeMicrophonePlayback> microphone = std::make_shared<FakeMicrophonePlayback>();
    std::shared_ptr<FakeInstallerLauncher> installer = std::make_shared<FakeInstallerLauncher>();
};

} // namespace halvorine::testing
