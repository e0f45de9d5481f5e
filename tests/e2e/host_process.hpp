#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace halvorine::testing {

using namespace std::chrono_literals;

struct Output {
    int status = -1;
    std::string text;
};

inline Output shell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return out;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.text.append(buffer.data(), n);
    }
    out.status = ::pclose(pipe);
    return out;
}

// Lines read from a descriptor as they come, with a time limit for each
// wait, so a host that stops talking fails the test instead of hanging it.
class LineReader {
  public:
    explicit LineReader(int fd = -1) : fd_(fd) {}

    // The first line that starts with `prefix`, within `limit`. Carriage
    // returns (a terminal's line ends) are dropped.
    std::optional<std::string> lineStartingWith(const std::string& prefix, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                std::erase(line, '\r');
                seen_ += line + "\n";
                if (line.rfind(prefix, 0) == 0) {
                    return line;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(left)) {
                return std::nullopt;
            }
        }
    }

    // Everything that comes until the writer closes its end.
    void drain(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(left)) {
                break;
            }
        }
        seen_ += std::exchange(buffer_, {});
    }

    // Every line handed out or passed over, and with drain() the rest.
    const std::string& seen() const { return seen_; }

  private:
    bool fill(std::chrono::milliseconds left) {
        pollfd fd{.fd = fd_, .events = POLLIN, .revents = 0};
        if (fd_ < 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[1024];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string buffer_;
    std::string seen_;
};

// halvorine-host started with its standard output and error on one pipe,
// read line by line. Its standard input is /dev/null, or a pipe for
// commands; with a terminal it runs in a session of its own whose
// controlling terminal is a pseudo-terminal this test reads, as a person
// would see it, apart from the pipe.
struct HostProcessOptions {
    // Standard input is a pipe for command() instead of /dev/null.
    bool commands = false;
    // A pseudo-terminal is the controlling terminal.
    bool terminal = false;
    // ... and standard input as well: type() writes on it as a person types.
    bool typed = false;
    // The program to start; empty for halvorine-host.
    std::string program = {};
};

class HostProcess {
  public:
    explicit HostProcess(std::vector<std::string> arguments, HostProcessOptions options = {}) {
        int out[2];
        int in[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0 || (options.commands && ::pipe2(in, O_CLOEXEC) != 0)) {
            return;
        }
        std::string terminalName;
        options.terminal = options.terminal || options.typed;
        if (options.terminal) {
            terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) {
                return;
            }
            terminalName = ::ptsname(terminal_);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (options.typed) {
            // Opened first, after the new session began: it becomes the
            // session's controlling terminal.
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminalName.c_str(), O_RDWR, 0);
        } else if (options.commands) {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (options.terminal) {
            // A session leader without a terminal takes the first one it
            // opens as its own; the descriptor itself is not needed after.
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            if (!options.typed) {
                constexpr int spare = 9;
                posix_spawn_file_actions_addopen(&actions, spare, terminalName.c_str(), O_RDWR, 0);
                posix_spawn_file_actions_addclose(&actions, spare);
            }
        }
        const std::string program = options.program.empty() ? std::string(HALVORINE_HOST) : options.program;
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = LineReader(out[0]);
        outFd_ = out[0];
        if (options.commands) {
            ::close(in[0]);
            in_ = in[1];
        }
        screen_ = LineReader(terminal_);
    }
    ~HostProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {outFd_, in_, terminal_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // The first line of its output that starts with `prefix`, within
    // `limit`.
    std::optional<std::string> lineStartingWith(const std::string& prefix,
                                                std::chrono::milliseconds limit = 20s) {
        return output_.lineStartingWith(prefix, limit);
    }
    // The same on its terminal.
    std::optional<std::string> terminalLineStartingWith(const std::string& prefix,
                                                        std::chrono::milliseconds limit = 20s) {
        return screen_.lineStartingWith(prefix, limit);
    }

    pid_t pid() const { return pid_; }

    // One line on its standard input.
    void command(std::string_view line) {
        std::string text(line);
        text += '\n';
        [[maybe_unused]] const ssize_t n = ::write(in_, text.data(), text.size());
    }

    // Keys typed on its terminal: a line ends with "\n", "\x03" is Ctrl-C.
    void type(std::string_view keys) {
        [[maybe_unused]] const ssize_t n = ::write(terminal_, keys.data(), keys.size());
    }

    // Sends `signal` and waits for the exit status.
    int stop(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    // Its exit status once it has ended by itself within `limit`.
    std::optional<int> exited(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            ::usleep(20000);
        }
        return std::nullopt;
    }

    // What it wrote to its output so far; once it has exited, call drain()
    // first to have all of it.
    const std::string& seen() const { return output_.seen(); }
    void drain() { output_.drain(); }

  private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int in_ = -1;
    int terminal_ = -1;
    LineReader output_;
    LineReader screen_;
};

} // namespace halvorine::testing
