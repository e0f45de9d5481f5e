// The headless host as a person runs it, inside the private test services:
// it serves a paired phone's key over TLS to OpenSSL's own client, refuses
// other keys, is found by DNS-SD on loopback, and ends cleanly on SIGTERM.
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "host_process.hpp"
#include "test_support.hpp"

#include <asio.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

using testing::hex;
using testing::HostProcess;
using testing::Output;
using testing::shell;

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

// Sets environment variables for the programs the test starts, and puts
// back what was there.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> variables) {
        for (const auto& [name, value] : variables) {
            const char* was = std::getenv(name.c_str());
            saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A port another program listens on: hosting cannot start, and the error
// line (in the user's language) names the port and says that another
// program holds it, once: the program adds no second diagnosis of its own.
TEST(HostProcess, OnAPortAnotherProgramHoldsSaysSo) {
    if (!std::getenv("HALVORINE_IN_NETNS")) {
        GTEST_SKIP() << "needs scripts/test-services";
    }
    asio::io_context context;
    asio::ip::tcp::acceptor holder(context, {asio::ip::make_address("::"), 0});
    const std::string port = std::to_string(holder.local_endpoint().port());
    struct Row {
        const char* language;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"en", "error: Another program is using port " + port +
                   ", which Halvorine needs to connect. Quit that program, then try again."},
        {"ko", "error: 다른 프로그램이 Halvorine 연결에 필요한 포트 " + port +
                   "을(를) 사용하고 있습니다. 그 프로그램을 종료한 후 다시 시도하세요."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        const ScopedEnvironment environment({{std::string("LANGUAGE"), std::string(row.language)}});
        HostProcess host({"--port", port});
        const auto status = host.exited(60s);
        host.drain();
        ASSERT_TRUE(status) << "still running\n" << host.seen();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << host.seen();
        const std::string& seen = host.seen();
        const auto said = seen.find(row.error + "\n");
        EXPECT_NE(said, std::string::npos) << seen;
        EXPECT_EQ(seen.find(port, said + row.error.size()), std::string::npos) << "said twice\n" << seen;
        EXPECT_NE(seen.find("halvorine-host: could not start hosting\n"), std::string::npos) << seen;
    }
}

// Under XWayland every X check passes, yet only the windows of X programs
// could be shown and driven: the host says what the user needs and never
// listens, so no phone can start a capture.
TEST(HostProcess, InAWaylandSessionSaysItNeedsX11AndNeverListens) {
    if (!std::getenv("HALVORINE_IN_NETNS")) {
        GTEST_SKIP() << "needs scripts/test-services";
    }
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string error;
    };
    const std::vector<Row> rows = {
        {.name = "the login manager's session type",
         .environment = {{"XDG_SESSION_TYPE", "wayland"}, {"LANGUAGE", "en"}},
         .error = "error: Halvorine needs an X11 session. This desktop runs Wayland: log out, choose an X11 "
                  "(Xorg) session on the login screen and open Halvorine again."},
        {.name = "the compositor's display, in Korean",
         .environment = {{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"LANGUAGE", "ko"}},
         .error = "error: Halvorine에는 X11 세션이 필요합니다. 이 데스크톱은 Wayland에서 실행 중입니다. "
                  "로그아웃한 다음 로그인 화면에서 X11(Xorg) 세션을 선택하고 Halvorine을 다시 여세요."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedEnvironment environment(row.environment);
        HostProcess host({"--port", "0"});
        const auto status = host.exited(60s);
        host.drain();
        ASSERT_TRUE(status) << "still running\n" << host.seen();
        EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << host.seen();
        EXPECT_NE(host.seen().find(row.error + "\n"), std::string::npos) << host.seen();
        EXPECT_EQ(host.seen().find("listening: "), std::string::npos) << host.seen();
        EXPECT_EQ(host.seen().find("captures: "), std::string::npos) << host.seen();
    }
}

} // namespace
} // namespace halvorine
