#include "linux_host_services.hpp"

#include "halvorine/engine/capture/h264_video_encoder.hpp"
#include "halvorine/engine/listen/tls_session_listener.hpp"
#include "halvorine/engine/power/joint_sleep_inhibitor.hpp"
#include "halvorine/platform/avahi_service_advertiser.hpp"
#include "halvorine/platform/desktop_sleep_inhibitor.hpp"
#include "halvorine/platform/linux_host_identity.hpp"
#include "halvorine/platform/linux_network_interfaces.hpp"
#include "halvorine/platform/logind_sleep_inhibitor.hpp"
#include "halvorine/platform/pulse_microphone_playback.hpp"
#include "halvorine/platform/pulse_system_audio_source.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "halvorine/platform/system_wall_clock.hpp"
#include "halvorine/platform/x11_display_capture.hpp"
#include "halvorine/platform/x11_permissions.hpp"
#include "halvorine/platform/xdg_installer_launcher.hpp"
#include "halvorine/platform/xfixes_cursor_source.hpp"
#include "halvorine/platform/xkb_keyboard_layout_source.hpp"
#include "halvorine/platform/xrandr_display_list.hpp"
#include "halvorine/platform/xtest_input_poster.hpp"

namespace halvorine {

HostServices linuxHostServices(NetworkContext& network, std::shared_ptr<Executor> engine,
                               std::shared_ptr<SettingsStore> settings) {
    auto listeners = std::make_shared<TlsSessionListenerFactory>(network, std::move(engine));
    return {
        .settings = std::move(settings),
        .secrets = std::make_shared<SecretServiceStore>(),
        .sessionListeners = listeners,
        .pairingListeners = listeners,
        .advertiser = std::make_shared<AvahiServiceAdvertiser>(),
        .sleepInhibitor = std::make_shared<JointSleepInhibitor>(std::vector<std::shared_ptr<SleepInhibitor>>{
            std::make_shared<LogindSleepInhibitor>(), std::make_shared<DesktopSleepInhibitor>()}),
        .networkInterfaces = std::make_shared<LinuxNetworkInterfaces>(LinuxNetworkInterfaces::Options{}),
        .keyboardLayout = std::make_shared<XkbKeyboardLayoutSource>(),
        .permissions = std::make_shared<X11Permissions>(),
        .identity = std::make_shared<LinuxHostIdentity>(LinuxHostIdentity::Options{}),
        .wallClock = std::make_shared<SystemWallClock>(),
        .displays = std::make_shared<XRandrDisplayList>(),
        .capture = {.displayCaptures = std::make_shared<X11DisplayCaptureFactory>(),
                    .encoders = std::make_shared<H264VideoEncoderFactory>(),
                    .cursor = std::make_shared<XFixesCursorSource>(),
                    .systemAudio = std::make_shared<PulseSystemAudioSourceFactory>()},
        .inputEvents = std::make_shared<XTestInputPoster>(),
        .microphone = std::make_shared<PulseMicrophonePlayback>(),
        .installer = std::make_shared<XdgInstallerLauncher>(),
    };
}

} // namespace halvorine
