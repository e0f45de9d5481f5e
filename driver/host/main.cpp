// halvorine-microphone-host: publishes the virtual microphone on the sound
// server and runs its IO. What a program plays into the sink
// "app.halvorine.microphone.device" goes through the plug-in's output stream
// and loop-back ring and comes out of its input stream on the source
// "Halvorine Microphone", paced by the plug-in's own clock. It keeps going
// while the sound server restarts, and on SIGTERM or SIGINT withdraws both
// and exits.
#include "io_pump.hpp"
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
    "  --module PATH      the plug-in module (default: " HALVORINE_MICROPHONE_MODULE_FROM_HOST
    " from this program's folder)\n"
    "  --runtime-dir DIR  where its pipes live (default $XDG_RUNTIME_DIR/halvorine-microphone)\n"
    "  --server ADDRESS   the sound server, as libpulse takes it (default: the user's own)\n";

// The server renders into the sink's pipe as far ahead as the pipe lets it,
// so its size is delay. Two pages: a page holds one piece the server
// renders, which may be shorter than a cycle, and a cycle must find a whole
// cycle's frames or play a gap. The source's pipe holds a few cycles in case
// the server is slow to read.
constexpr int sinkPipeBytes = 8192;
constexpr int sourcePipeBytes = 16384;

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

// The module arguments quote the pipes' paths; a path that could end the
// quotes is refused rather than escaped.
bool quotable(const std::string& path) {
    return path.find_first_of("'\"\\") == std::string::npos;
}

// A pipe the server made, open for reading and writing so it never sees its
// other end closed, with room for `bytes`; -1 when it cannot be opened.
int openPipe(const fs::path& path, int bytes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    // A pipe cannot shrink below what it holds: whatever the server wrote
    // before anyone read is stale by now.
    char stale[4096];
    while (::fcntl(fd, F_SETPIPE_SZ, bytes) < 0 && ::read(fd, stale, sizeof(stale)) > 0) {
    }
    return fd;
}

int run(const Arguments& arguments) {
    const fs::path folder = arguments.runtimeDir;
    if (!quotable(folder.string())) {
        std::cerr << "halvorine-microphone-host: cannot use the folder " << folder << std::endl;
        return 1;
    }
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

    // Pipes an earlier run left behind.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == ".pipe") {
            fs::remove(entry.path(), ignored);
        }
    }
    int status = 0;
    {
        IoPump pump(*device);
        PulsePublisher publisher(
            {.server = arguments.server,
             .pipeFolder = folder.string(),
             .onPublished = [&](const std::string& sinkPipe, const std::string& sourcePipe) {
                 const int sinkFd = openPipe(sinkPipe, sinkPipeBytes);
                 const int sourceFd = openPipe(sourcePipe, sourcePipeBytes);
                 if (sinkFd < 0 || sourceFd < 0) {
                     std::cerr << "halvorine-microphone-host: cannot open the pipes in " << folder
                               << std::endl;
                 }
                 pump.attach(sinkFd, sourceFd);
             }});
        if (!pump.start() || !publisher.start()) {
            std::cerr << "halvorine-microphone-host: the device's IO did not start" << std::endl;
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
        pump.stop();
    }
    // The server removes the pipes as it unloads the modules, a moment after
    // it says so; what is left once the modules are gone goes too.
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == ".pipe") {
            fs::remove(entry.path(), ignored);
        }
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
