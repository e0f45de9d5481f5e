// halvorine-microphone-host: publishes the virtual microphone on the sound
// server and runs its IO. What a program plays into the sink
// "app.halvorine.microphone.device" goes through the plug-in's output stream
// and loop-back ring and comes out of its input stream on the source
// "Halvorine Microphone", paced by the sound server's clock, while anything
// uses the device. It keeps going while the sound server restarts, and on
// SIGTERM or SIGINT withdraws the device and exits.
#include "device_streams.hpp"
#include "plugin_device.hpp"
#include "pulse_publisher.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef HALVORINE_MICROPHONE_MODULE_FROM_HOST
#error "the build says where the plug-in module is installed"
#endif

namespace halvorine::driver {
namespace {

namespace fs = std::filesystem;

constexpr const char* usage =
    "usage: halvorine-microphone-host [--module PATH] [--runtime-dir DIR] [--server ADDRESS]\n"
    "       halvorine-microphone-host --version\n"
    "  --module PATH      the plug-in module (default: " HALVORINE_MICROPHONE_MODULE_FROM_HOST
    " from this program's folder)\n"
    "  --runtime-dir DIR  where its lock lives (default $XDG_RUNTIME_DIR/halvorine-microphone)\n"
    "  --server ADDRESS   the sound server, as libpulse takes it (default: the user's own)\n";

struct Arguments {
    std::string module;
    std::string runtimeDir;
    std::string server;
};

// Where the package puts the module, from where it puts this program.
std::string installedModule() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return HALVORINE_MICROPHONE_MODULE_FROM_HOST;
    }
    return (self.parent_path() / HALVORINE_MICROPHONE_MODULE_FROM_HOST).lexically_normal().string();
}

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    arguments.module = installedModule();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        arguments.runtimeDir = (fs::path(runtime) / "halvorine-microphone").string();
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << usage;
            std::exit(0);
        }
        if (option == "--version") {
            std::cout << "halvorine-microphone-host " HALVORINE_VERSION "\n";
            std::exit(0);
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (option == "--module") {
            arguments.module = value;
        } else if (option == "--runtime-dir") {
            arguments.runtimeDir = value;
        } else if (option == "--server") {
            arguments.server = value;
        } else {
            return std::nullopt;
        }
    }
    if (arguments.runtimeDir.empty()) {
        return std::nullopt;
    }
    return arguments;
}

int run(const Arguments& arguments) {
    const fs::path folder = arguments.runtimeDir;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        std::cerr << "halvorine-microphone-host: cannot make " << folder << std::endl;
        return 1;
    }
    ::chmod(folder.c_str(), 0700);
    // One host per folder: two would unload each other's sink and source.
    const int lock = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::cerr << "halvorine-microphone-host: already running for " << folder << std::endl;
        return 1;
    }

    std::optional<PluginDevice> device;
    try {
        device.emplace(arguments.module);
    } catch (const std::exception& error) {
        std::cerr << "halvorine-microphone-host: " << error.what() << std::endl;
        return 1;
    }

    // Pipes an earlier version left behind, killed before it could remove
    // them.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == ".pipe") {
            fs::remove(entry.path(), ignored);
        }
    }
    int status = 0;
    {
        DeviceStreams streams(*device);
        PulsePublisher publisher(
            {.server = arguments.server,
             .onPublished = [&](pa_mainloop_api* api, pa_context* context,
                                pa_context* recording) { streams.attach(api, context, recording); },
             .onWithdrawn = [&] { streams.detach(); }});
        if (!publisher.start()) {
            std::cerr << "halvorine-microphone-host: no main loop for the sound server" << std::endl;
            status = 1;
        } else {
            sigset_t ending;
            sigemptyset(&ending);
            sigaddset(&ending, SIGTERM);
            sigaddset(&ending, SIGINT);
            int received = 0;
            sigwait(&ending, &received);
        }
        publisher.stop();
    }
    return status;
}

} // namespace
} // namespace halvorine::driver

int main(int argc, char** argv) {
    // Blocked before any thread starts, so every thread inherits it and only
    // sigwait sees the signals.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // A source nobody reads must not end us when the server is gone.
    std::signal(SIGPIPE, SIG_IGN);

    const auto arguments = halvorine::driver::parse(argc, argv);
    if (!arguments) {
        std::cerr << halvorine::driver::usage;
        return 2;
    }
    return halvorine::driver::run(*arguments);
}
