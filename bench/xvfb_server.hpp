// An X server of a benchmark's own (Xvfb), and what its CPU time costs: the
// server is where XShmGetImage copies the pixels, so a capture's cost is
// partly the server's.
#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace halvorine::bench {

// User and system CPU that process `pid` has used so far, in milliseconds
// (from /proc, so in clock ticks); 0 when it cannot be read.
inline double processCpuMilliseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and
    // stime are the 14th and 15th of the line.
    std::size_t at = text.rfind(')');
    if (at == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    std::size_t start = at + 2;
    while (start < text.size()) {
        const std::size_t end = text.find(' ', start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Starts `args` (the program looked up on PATH) with the file actions given;
// its process id, or -1.
inline pid_t spawnProgram(std::vector<std::string> args,
                          const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The server picks a free display number itself and tells it through a pipe.
class XvfbServer {
  public:
    XvfbServer(int width, int height) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        ::fcntl(fds[1], F_SETFD, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_ = spawnProgram({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset",
                             "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"},
                            &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        while (pid_ > 0 && number.find('\n') == std::string::npos) {
            pollfd pfd = {fds[0], POLLIN, 0};
            char buffer[16];
            if (::poll(&pfd, 1, 60000) <= 0) {
                break;
            }
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') != std::string::npos) {
            display_ = ":" + number.substr(0, number.find('\n'));
        }
    }
    ~XvfbServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }
    double cpuMilliseconds() const { return processCpuMilliseconds(pid_); }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace halvorine::bench
