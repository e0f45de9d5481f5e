// halvorine-host: the host engine without a window, on the Linux adapters.
// It starts hosting at once, prints where it listens and every change of the
// status line, and on SIGINT or SIGTERM ends hosting without recording a
// pause, so hosting resumes with the next launch.
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/listen/tls_session_listener.hpp"
#include "halvorine/platform/avahi_service_advertiser.hpp"
#include "halvorine/platform/json_settings_store.hpp"
#include "halvorine/platform/linux_host_identity.hpp"
#include "halvorine/platform/linux_network_interfaces.hpp"
#include "halvorine/platform/logind_sleep_inhibitor.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "halvorine/platform/system_wall_clock.hpp"
#include "halvorine/platform/x11_permissions.hpp"
#include "halvorine/platform/xkb_keyboard_layout_source.hpp"
#include "halvorine/platform/xrandr_display_list.hpp"

#include <asio.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace halvorine {
namespace {

struct Arguments {
    std::uint16_t port = Wire::port;
    std::string display;
};

constexpr const char* usage =
    "usage: halvorine-host [--port N] [--display :N]\n"
    "  --port N      listen for phones on TCP port N (0: any free port; default 49271)\n"
    "  --display :N  the X display to serve (default: $DISPLAY)\n";

// Nothing on the command line changes what the host does beyond these two
// values; anything else is refused with the usage text.
std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << usage;
            std::exit(0);
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        if (option == "--port") {
            unsigned port = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port > 65535) {
                return std::nullopt;
            }
            arguments.port = static_cast<std::uint16_t>(port);
        } else if (option == "--display") {
            arguments.display = std::string(value);
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

HostServices linuxServices(NetworkContext& network, std::shared_ptr<Executor> engine) {
    return {
        .settings = std::make_shared<JsonSettingsStore>(JsonSettingsStore::defaultPath()),
        .secrets = std::make_shared<SecretServiceStore>(),
        .sessionListeners = std::make_shared<TlsSessionListenerFactory>(network, engine),
        .advertiser = std::make_shared<AvahiServiceAdvertiser>(),
        .sleepInhibitor = std::make_shared<LogindSleepInhibitor>(LogindSleepInhibitor::Options{}),
        .networkInterfaces = std::make_shared<LinuxNetworkInterfaces>(LinuxNetworkInterfaces::Options{}),
        .keyboardLayout = std::make_shared<XkbKeyboardLayoutSource>(),
        .permissions = std::make_shared<X11Permissions>(),
        .identity = std::make_shared<LinuxHostIdentity>(LinuxHostIdentity::Options{}),
        .wallClock = std::make_shared<SystemWallClock>(),
        .displays = std::make_shared<XRandrDisplayList>(),
    };
}

// One line per change of what a person watching the host cares about. Never
// the registry: it holds the phones' secrets.
class Reporter {
  public:
    void operator()(const HostModel& model, const HostState& state) {
        if (state.status != status_) {
            status_ = state.status;
            std::cout << "status: " << state.status << std::endl;
        }
        if (state.error != error_) {
            error_ = state.error;
            if (error_) {
                std::cerr << "error: " << *error_ << std::endl;
            }
        }
        const auto port = state.running ? model.sessionPort() : std::nullopt;
        if (port && port != announcedPort_) {
            std::cout << "listening: " << model.address() << " port " << *port << std::endl;
        }
        announcedPort_ = port;
    }

  private:
    std::string status_;
    std::optional<std::string> error_;
    std::optional<std::uint16_t> announcedPort_;
};

int run(const Arguments& arguments) {
    if (!arguments.display.empty()) {
        ::setenv("DISPLAY", arguments.display.c_str(), 1);
    }
    int exitCode = 0;
    // Destroyed in reverse order: the model first (on the engine thread),
    // then the network context, then the engine context its peers post to.
    asio::io_context engineContext;
    auto work = asio::make_work_guard(engineContext);
    const auto engineThread = std::this_thread::get_id();
    auto engine = AsioExecutor::onContext(engineContext);
    {
        NetworkContext network;
        std::shared_ptr<HostModel> model;
        Reporter report;
        asio::signal_set signals(engineContext, SIGINT, SIGTERM);

        bool stopping = false;
        // Posted: the model may still be on the stack of the call that ends.
        auto finish = [&] {
            asio::post(engineContext, [&] {
                model.reset();
                signals.cancel();
                work.reset();
            });
        };
        auto shutdown = [&] {
            if (stopping) {
                return;
            }
            stopping = true;
            if (model) {
                model->shutdown(finish);
            } else {
                finish();
            }
        };
        signals.async_wait([&](const asio::error_code& error, int) {
            if (!error) {
                std::cout << "stopping" << std::endl;
                shutdown();
            }
        });
        asio::post(engineContext, [&] {
            if (stopping) {
                return;
            }
            model = HostModel::create(linuxServices(network, engine), engine,
                                      {.sessionPort = arguments.port, .onEngineThread = [engineThread] {
                                           return std::this_thread::get_id() == engineThread;
                                       }});
            model->onStateChanged = [&](const HostState& state) { report(*model, state); };
            std::cout << "name: " << model->name() << std::endl;
            report(*model, model->state());
            model->start([&] {
                if (model && !stopping && !model->state().running) {
                    std::cerr << "halvorine-host: could not start hosting" << std::endl;
                    exitCode = 1;
                    shutdown();
                }
            });
        });
        engineContext.run();
    }
    return exitCode;
}

} // namespace
} // namespace halvorine

int main(int argc, char** argv) {
    // Before any thread starts: frame-sized buffers stay with the process.
    halvorine::MallocPolicy::keepFrameSizedBlocks();
    const auto arguments = halvorine::parse(argc, argv);
    if (!arguments) {
        std::cerr << halvorine::usage;
        return 2;
    }
    try {
        return halvorine::run(*arguments);
    } catch (const std::exception& error) {
        std::cerr << "halvorine-host: " << error.what() << std::endl;
        return 1;
    }
}
