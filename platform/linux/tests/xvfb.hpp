#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace halvorine {

// An X server of the test's own (Xvfb), so tests may change its keyboard and
// monitors without disturbing anything else. It picks a free display number
// itself and tells us through a pipe.
class Xvfb {
  public:
    // `options` go to the server as they are, such as "-extension", "DAMAGE".
    explicit Xvfb(const std::string& screen = "1280x800x24", const std::vector<std::string>& options = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << errno;
            return;
        }
        // Only the write end goes to the server; it must survive exec.
        ::fcntl(fds[1], F_SETFD, 0);
        const std::string fd = std::to_string(fds[1]);
        // Without -noreset the server forgets its keymap and monitors each
        // time its last client leaves, such as a setxkbmap the test ran.
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-noreset"};
        args.insert(args.end(), {"-screen", "0", screen});
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its keymap compiler warns at length about keysyms it does not know.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            pid_ = -1;
            ADD_FAILURE() << "cannot start Xvfb (package xvfb): " << spawned;
            return;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd = {fds[0], POLLIN, 0};
            if (::poll(&pfd, 1, 1000) <= 0) {
                continue;
            }
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            ADD_FAILURE() << "Xvfb did not say which display it took";
            return;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
    }

    ~Xvfb() {
        stop();
        if (!heldLock_.empty()) {
            ::unlink(heldLock_.c_str());
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

    // Freezes the server, as one that stops answering for a while, and lets
    // it go on.
    void pause() {
        if (pid_ > 0) {
            ::kill(pid_, SIGSTOP);
        }
    }
    void resume() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
        }
    }

    // Ends the server. Its display number stays taken until this object goes:
    // otherwise the server of a test running alongside may take it, and a
    // check that "the server is gone" would reach that one instead.
    void stop() {
        if (pid_ > 0) {
            // A client's next write to the ended server raises SIGPIPE; the
            // programs ignore it, and so must the test that ends a server.
            std::signal(SIGPIPE, SIG_IGN);
            ::kill(pid_, SIGTERM);
            // A paused server ends only once it goes on.
            ::kill(pid_, SIGCONT);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
            holdDisplayNumber();
        }
    }

  private:
    // A lock file naming a living process is how X servers tell a display
    // number in use; ours names the test.
    void holdDisplayNumber() {
        if (display_.empty()) {
            return;
        }
        const std::string path = "/tmp/.X" + display_.substr(1) + "-lock";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd < 0) {
            return;
        }
        char pid[16];
        const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
        const bool written = ::write(fd, pid, static_cast<std::size_t>(length)) == length;
        ::close(fd);
        if (written) {
            heldLock_ = path;
        } else {
            ::unlink(path.c_str());
        }
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string heldLock_;
};

// Where what a command prints goes.
enum class CommandOutput { shown, discarded };

// Runs a command to completion with DISPLAY set to `display`; its exit status.
inline int runOnDisplay(const std::string& display, std::vector<std::string> args,
                        CommandOutput output = CommandOutput::shown) {
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) {
            variables.emplace_back(*e);
        }
    }
    variables.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == CommandOutput::discarded) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs setxkbmap with `args` on `display`. Under a heavily loaded machine
// the keymap compiler it starts now and then fails to hand its result to the
// server ("Error loading new keyboard description"); a second try succeeds,
// and a layout that cannot be loaded fails every try.
inline int setKeyboardLayout(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"setxkbmap"};
    command.insert(command.end(), args.begin(), args.end());
    int status = -1;
    for (int attempt = 0; attempt < 3 && status != 0; ++attempt) {
        status = runOnDisplay(display, command);
    }
    return status;
}

// One RandR 1.5 monitor as `xrandr --setmonitor` makes it, in the screen's
// pixels.
struct XvfbMonitor {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

// Lays the screen of an Xvfb out as `monitors`, the way a desktop with that
// many screens attached shows it to its programs: the first stands on the
// server's one output ("screen"), the others on none. Monitors of other
// names stay; one of the same name is replaced. Whether every xrandr call
// succeeded.
inline bool setMonitors(const std::string& display, const std::vector<XvfbMonitor>& monitors) {
    bool first = true;
    for (const XvfbMonitor& m : monitors) {
        // Sizes in millimetres at 96 dots an inch; nothing reads them.
        const std::string geometry = std::to_string(m.width) + "/" + std::to_string(m.width * 254 / 960) +
                                     "x" + std::to_string(m.height) + "/" +
                                     std::to_string(m.height * 254 / 960) + "+" + std::to_string(m.x) + "+" +
                                     std::to_string(m.y);
        if (runOnDisplay(display, {"xrandr", "--setmonitor", m.name, geometry, first ? "screen" : "none"},
                         CommandOutput::discarded) != 0) {
            return false;
        }
        first = false;
    }
    return true;
}

// Takes a monitor of setMonitors away, as unplugging it does.
inline bool removeMonitor(const std::string& display, const std::string& name) {
    return runOnDisplay(display, {"xrandr", "--delmonitor", name}) == 0;
}

// Resizes the screen of an Xvfb, as a desktop does when a monitor goes or
// changes its mode: the output is given a mode of that size (made on first
// use) and the screen follows. It cannot grow past the size it started with.
inline bool resizeScreen(const std::string& display, int width, int height) {
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    // The mode the server started with has this name already; made ones
    // stay for the next call, so these two fail then, harmlessly.
    runOnDisplay(display,
                 {"xrandr", "--newmode", mode, "0", std::to_string(width), "0", "0", "0",
                  std::to_string(height), "0", "0", "0"},
                 CommandOutput::discarded);
    runOnDisplay(display, {"xrandr", "--addmode", "screen", mode}, CommandOutput::discarded);
    return runOnDisplay(display, {"xrandr", "--output", "screen", "--mode", mode, "--fb", mode}) == 0;
}

} // namespace halvorine
