#include "halvorine/platform/xdg_installer_launcher.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace halvorine {

namespace fs = std::filesystem;

// What the waiting threads report through; switched off when the launcher
// goes, so no report reaches an owner that is gone.
struct XdgInstallerLauncher::Reports {
    std::mutex mutex;
    bool open = true;
};

XdgInstallerLauncher::XdgInstallerLauncher() : XdgInstallerLauncher(Options{}) {}

XdgInstallerLauncher::XdgInstallerLauncher(Options options)
    : options_(std::move(options)), reports_(std::make_shared<Reports>()) {}

XdgInstallerLauncher::~XdgInstallerLauncher() {
    // Waits for a report under way, and stops those still to come.
    std::lock_guard lock(reports_->mutex);
    reports_->open = false;
}

std::optional<fs::path> XdgInstallerLauncher::package() {
    fs::path package = options_.package;
    if (package.empty()) {
        std::error_code error;
        const fs::path self = fs::read_symlink("/proc/self/exe", error);
        if (error) {
            return std::nullopt;
        }
        package = self.parent_path() / "../share/halvorine/Halvorine-Microphone.deb";
    }
    // Whatever is there is the package: one that cannot be read fails the
    // copy, and the user hears of it.
    std::error_code error;
    if (!fs::exists(package, error)) {
        return std::nullopt;
    }
    return package.lexically_normal();
}

fs::path XdgInstallerLauncher::temporaryDirectory() {
    if (!options_.temporaryDirectory.empty()) {
        return options_.temporaryDirectory;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        return runtime;
    }
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : temporary;
}

bool XdgInstallerLauncher::open(const fs::path& file, std::function<void(bool)> finished) {
    std::string opener = options_.opener;
    std::string path = file.string();
    std::vector<char*> arguments{opener.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener has nothing to read; what it prints goes where ours does.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Nothing else of ours: a socket made on another thread between its
    // creation and its close-on-exec flag would otherwise go with the opener
    // and hold a listener's port for as long as the installer runs.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, opener.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    // The opener may stay as long as the installer it started: nobody
    // joins this thread.
    std::thread([pid, reports = reports_, finished = std::move(finished)] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::lock_guard lock(reports->mutex);
        if (reports->open && finished) {
            finished(succeeded);
        }
    }).detach();
    return true;
}

} // namespace halvorine
