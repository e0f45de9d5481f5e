// A program started by a test or a benchmark, its output read on threads of
// our own as it comes: a program that writes while nobody looks (a phone
// printing every welcome, a host logging feedback) never stops on a full
// pipe, which would measure or test the harness instead of the program,
// and whoever waits for a line waits with a time limit instead of hanging.
#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace halvorine::testing {

// Text a descriptor delivers, read on a thread of its own until the writer
// closes its end (or, for a terminal, until this goes), handed out line by
// line.
class OutputLines {
  public:
    // Takes the descriptor over. A terminal's reads fail while no program
    // has it open, which is not its end.
    OutputLines(int fd, bool terminal) : fd_(fd), stop_(::eventfd(0, EFD_CLOEXEC)), terminal_(terminal) {
        thread_ = std::thread([this] { read(); });
    }
    ~OutputLines() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
        ::close(fd_);
    }
    OutputLines(const OutputLines&) = delete;
    OutputLines& operator=(const OutputLines&) = delete;

    // The first line not handed out yet that starts with `prefix`, within
    // `limit`; the lines before it are passed over. Carriage returns (a
    // terminal's line ends) are dropped.
    std::optional<std::string> lineStartingWith(const std::string& prefix, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        for (;;) {
            for (std::size_t end; (end = text_.find('\n', next_)) != std::string::npos;) {
                std::string line = text_.substr(next_, end - next_);
                next_ = end + 1;
                std::erase(line, '\r');
                if (line.starts_with(prefix)) {
                    return line;
                }
            }
            if (!arrived_.wait_until(
                    lock, deadline, [&] { return ended_ || text_.find('\n', next_) != std::string::npos; }) ||
                text_.find('\n', next_) == std::string::npos) {
                return std::nullopt;
            }
        }
    }

    // Everything read so far.
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

    // Whether the writer has closed its end, waiting up to `limit` for it.
    bool ended(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return ended_; });
    }

  private:
    void read() {
        std::array<pollfd, 2> fds{pollfd{.fd = fd_, .events = POLLIN, .revents = 0},
                                  pollfd{.fd = stop_, .events = POLLIN, .revents = 0}};
        char chunk[4096];
        for (;;) {
            if (::poll(fds.data(), fds.size(), terminal_ ? 20 : -1) < 0 && errno != EINTR) {
                break;
            }
            // What is there is read before a stop is heeded.
            if (fds[0].revents != 0) {
                const ssize_t n = ::read(fd_, chunk, sizeof chunk);
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    text_.append(chunk, static_cast<std::size_t>(n));
                    arrived_.notify_all();
                    continue;
                }
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && !(terminal_ && errno == EIO))) {
                    break;
                }
            }
            if (fds[1].revents != 0) {
                break;
            }
            if (terminal_ && fds[0].revents != 0) {
                // Nobody has the terminal open: poll() says so at once.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        arrived_.notify_all();
    }

    const int fd_;
    const int stop_;
    const bool terminal_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string text_;
    std::size_t next_ = 0; // where the first line not handed out starts
    bool ended_ = false;
    std::thread thread_;
};

// What a program reads, and where its errors go.
struct ChildOptions {
    enum class Input {
        none,     // /dev/null
        pipe,     // a pipe that write() writes on
        terminal, // the pseudo-terminal, which type() writes on as a person types
    };
    enum class Errors {
        withOutput, // on the output's pipe
        apart,      // on a pipe of their own: errors()
        discarded,  // /dev/null
    };
    Input input = Input::none;
    Errors errors = Errors::withOutput;
    // A session of its own whose controlling terminal is a pseudo-terminal
    // read apart from the output (terminal()), as a person would see it.
    // Input::terminal has one anyway.
    bool terminal = false;
};

// A program with its output (and its errors, and its terminal, as asked)
// read as it comes. Killed when this goes, unless it was stopped or ended.
class ChildProcess {
  public:
    explicit ChildProcess(std::vector<std::string> arguments, ChildOptions options = {}) {
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        int in[2] = {-1, -1};
        const bool apart = options.errors == ChildOptions::Errors::apart;
        const bool piped = options.input == ChildOptions::Input::pipe;
        const bool typed = options.input == ChildOptions::Input::terminal;
        if (::pipe2(out, O_CLOEXEC) != 0 || (apart && ::pipe2(err, O_CLOEXEC) != 0) ||
            (piped && ::pipe2(in, O_CLOEXEC) != 0)) {
            return;
        }
        int terminal = -1;
        std::string terminalName;
        if (options.terminal || typed) {
            terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
                return;
            }
            terminalName = ::ptsname(terminal);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (typed) {
            // Opened first, after the new session began: it becomes the
            // session's controlling terminal.
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminalName.c_str(), O_RDWR, 0);
        } else if (piped) {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        switch (options.errors) {
        case ChildOptions::Errors::withOutput:
            posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
            break;
        case ChildOptions::Errors::apart:
            posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
            break;
        case ChildOptions::Errors::discarded:
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            break;
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (terminal >= 0) {
            // A session leader without a terminal takes the first one it
            // opens as its own; the descriptor itself is not needed after.
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            if (!typed) {
                constexpr int spare = 9;
                posix_spawn_file_actions_addopen(&actions, spare, terminalName.c_str(), O_RDWR, 0);
                posix_spawn_file_actions_addclose(&actions, spare);
            }
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        for (const int fd : {out[1], err[1], in[0]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        input_ = in[1];
        terminalFd_ = terminal;
        output_ = std::make_unique<OutputLines>(out[0], false);
        if (apart) {
            errors_ = std::make_unique<OutputLines>(err[0], false);
        }
        if (terminal >= 0) {
            // Read through a descriptor of its own, so type() can write on
            // the first however long the reader holds it.
            terminal_ = std::make_unique<OutputLines>(::fcntl(terminal, F_DUPFD_CLOEXEC, 0), true);
        }
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        closeInput();
        if (terminalFd_ >= 0) {
            ::close(terminalFd_);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The process id; -1 once it has ended (or when it never started).
    pid_t pid() const { return pid_; }

    // Its standard output (with its errors unless they go elsewhere), its
    // errors when read apart, and its terminal when it has one.
    OutputLines& output() { return *output_; }
    const OutputLines& output() const { return *output_; }
    OutputLines& errors() { return *errors_; }
    const OutputLines& errors() const { return *errors_; }
    OutputLines& terminal() { return *terminal_; }

    // The first line of its output not looked at yet that starts with
    // `prefix`, within `limit`; the lines before it are passed over.
    std::optional<std::string> lineStartingWith(const std::string& prefix, std::chrono::milliseconds limit) {
        return output_->lineStartingWith(prefix, limit);
    }

    // Writes on its standard input (a pipe); closeInput() ends it.
    void write(std::string_view text) {
        [[maybe_unused]] const ssize_t n = ::write(input_, text.data(), text.size());
    }
    void closeInput() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }
    // Keys typed on its terminal: a line ends with "\n", "\x03" is Ctrl-C.
    void type(std::string_view keys) {
        [[maybe_unused]] const ssize_t n = ::write(terminalFd_, keys.data(), keys.size());
    }

    void signal(int number) const {
        if (pid_ > 0) {
            ::kill(pid_, number);
        }
    }

    // Sends `signal` and waits for the end; its exit status, or -1 when it
    // had ended already.
    int stop(int signal) {
        if (pid_ <= 0) {
            return -1;
        }
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        noteEnd(status);
        return status;
    }

    // Its exit status once it has ended by itself within `limit`.
    std::optional<int> exited(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto status = ended()) {
                return status;
            }
            if (pid_ <= 0 || std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Its exit status, without waiting, once it has ended; its output is
    // then read to the end (within a few seconds: whatever it started may
    // still hold the pipe).
    std::optional<int> ended() {
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                noteEnd(status);
            }
        }
        return status_;
    }

  private:
    void noteEnd(int status) {
        pid_ = -1;
        status_ = status;
        for (OutputLines* lines : {output_.get(), errors_.get()}) {
            if (lines) {
                lines->ended(std::chrono::seconds(5));
            }
        }
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
    int input_ = -1;
    int terminalFd_ = -1;
    std::unique_ptr<OutputLines> output_;
    std::unique_ptr<OutputLines> errors_;
    std::unique_ptr<OutputLines> terminal_;
};

} // namespace halvorine::testing
