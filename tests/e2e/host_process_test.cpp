// The headless host as a person runs it, inside the private test services:
// it serves a paired phone's key over TLS to OpenSSL's own client, refuses
// other keys, is found by DNS-SD on loopback, and ends cleanly on SIGTERM.
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "test_support.hpp"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace halvorine {
namespace {

using namespace std::chrono_literals;

using testing::hex;

struct Output {
    int status = -1;
    std::string text;
};

Output shell(const std::string& command) {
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

// halvorine-host started with its output on a pipe, read line by line.
class HostProcess {
  public:
    explicit HostProcess(std::vector<std::string> arguments) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        arguments.insert(arguments.begin(), HALVORINE_HOST);
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, HALVORINE_HOST, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~HostProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    // The first line that starts with `prefix`, within `limit`.
    std::optional<std::string> lineStartingWith(const std::string& prefix,
                                                std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                seen_ += line + "\n";
                if (line.rfind(prefix, 0) == 0) {
                    return line;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{.fd = out_, .events = POLLIN, .revents = 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[1024];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Sends `signal` and waits for the exit status.
    int stop(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    const std::string& seen() const { return seen_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::string seen_;
};

TEST(HostProcess, ServesPairedPhonesOverTlsIsAdvertisedAndStopsCleanly) {
    if (!std::getenv("HALVORINE_IN_NETNS")) {
        GTEST_SKIP() << "needs scripts/test-services";
    }
    const std::string secret = Pairing::generateCode();
    const HostRegistration registration(Uuid::random(),
                                        {DeviceCredential(Uuid::random(), "Test Phone", secret, 0)});
    SecretServiceStore store;
    VemoKeychain::save(store, registration, "host");

    HostProcess host({"--port", "0"});
    const auto listening = host.lineStartingWith("listening: ");
    ASSERT_TRUE(listening) << host.seen();
    const std::string port = listening->substr(listening->rfind(' ') + 1);

    const std::string device = registration.devices().front().identity();
    const std::string key = hex(Pairing::preSharedKey(secret));
    const std::string client =
        "openssl s_client -connect 127.0.0.1:" + port + " -tls1_2 -cipher PSK-AES128-GCM-SHA256 ";
    {
        SCOPED_TRACE("the paired phone's identity and key");
        // Kept open (at most 5 s, until the host gives up on a phone that
        // never says hello) so the host's hello has time to arrive.
        const Output out =
            shell("printf '' | timeout 5 " + client + "-ign_eof -psk_identity " + device + " -psk " + key);
        EXPECT_NE(out.text.find("Cipher is PSK-AES128-GCM-SHA256"), std::string::npos) << out.text;
        EXPECT_NE(out.text.find("\"host\""), std::string::npos) << "the host's hello\n" << out.text;
    }
    struct Refused {
        const char* name;
        std::string options;
    };
    const Refused refused[] = {
        {.name = "an unknown identity", .options = "-psk_identity Halvorine-device-unknown -psk " + key},
        {.name = "a wrong key",
         .options =
             "-psk_identity " + device + " -psk " + hex(Pairing::preSharedKey(Pairing::generateCode()))},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const Output out = shell("printf '' | timeout 10 " + client + r.options);
        // s_client names the suite it offered even when the host refuses it:
        // what tells is the alert, and that the host never said hello.
        EXPECT_NE(out.text.find("alert"), std::string::npos) << out.text;
        EXPECT_EQ(out.text.find("\"host\""), std::string::npos) << out.text;
    }
    {
        SCOPED_TRACE("found by DNS-SD");
        const std::string name = VemoService::name(registration.id());
        bool found = false;
        Output out;
        for (int attempt = 0; attempt < 20 && !found; ++attempt) {
            out = shell("timeout 10 avahi-browse -rpt _halvorine._tcp");
            found = out.text.find("=;") != std::string::npos && out.text.find(name) != std::string::npos &&
                    out.text.find("\"version=6\"") != std::string::npos &&
                    out.text.find("\"name=") != std::string::npos;
        }
        EXPECT_TRUE(found) << out.text;
    }
    const int status = host.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host.seen();
    // The daemon forgets a withdrawn service once its goodbye is through.
    bool gone = false;
    for (int attempt = 0; attempt < 50 && !gone; ++attempt) {
        gone = shell("timeout 10 avahi-browse -pt _halvorine._tcp")
                   .text.find(VemoService::name(registration.id())) == std::string::npos;
        if (!gone) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(gone) << "withdrawn on exit";
}

} // namespace
} // namespace halvorine
