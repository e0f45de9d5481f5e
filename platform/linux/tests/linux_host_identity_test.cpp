#include "halvorine/platform/linux_host_identity.hpp"
#include "test_services.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace halvorine {
namespace {

using testing::env;

std::string systemHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST(LinuxHostIdentityTest, PrettyHostNameIsReadLikeTheShellReadsIt) {
    struct Case {
        const char* name;
        const char* machineInfo;
        std::optional<std::string> pretty;
    };
    const Case cases[] = {
        {.name = "double quotes with escapes",
         .machineInfo = "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann's \\\"Studio\\\" \\\\ 2\"\n",
         .pretty = "Ann's \"Studio\" \\ 2"},
        {.name = "single quotes keep backslashes",
         .machineInfo = "PRETTY_HOSTNAME='Bo\\b \"Mac\"'",
         .pretty = "Bo\\b \"Mac\""},
        {.name = "unquoted, UTF-8, spaces around",
         .machineInfo = "  PRETTY_HOSTNAME = 민지의 컴퓨터  \r\n",
         .pretty = "민지의 컴퓨터"},
        {.name = "last assignment wins, comments ignored",
         .machineInfo = "PRETTY_HOSTNAME=old\n# PRETTY_HOSTNAME=comment\nPRETTY_HOSTNAME=new\n",
         .pretty = "new"},
        {.name = "another key that ends alike",
         .machineInfo = "NOT_PRETTY_HOSTNAME=x\n",
         .pretty = std::nullopt},
        {.name = "empty value", .machineInfo = "PRETTY_HOSTNAME=\"\"\n", .pretty = std::nullopt},
        {.name = "empty file", .machineInfo = "", .pretty = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinuxHostIdentity::prettyHostName(c.machineInfo), c.pretty);
    }
}

TEST(LinuxHostIdentityTest, HostNameFallsBackToTheSystemNameThenLocalhost) {
    struct Case {
        const char* name;
        std::optional<std::string> announced;
        std::string systemName;
        std::string hostName;
    };
    const Case cases[] = {
        {.name = "the daemon's name",
         .announced = "studio-2.local",
         .systemName = "studio",
         .hostName = "studio-2.local"},
        {.name = "daemon's name not an address",
         .announced = "stu dio.local",
         .systemName = "studio",
         .hostName = "studio.local"},
        {.name = "no daemon", .announced = std::nullopt, .systemName = "studio", .hostName = "studio.local"},
        {.name = "system name not an address",
         .announced = std::nullopt,
         .systemName = "스튜디오",
         .hostName = "localhost"},
        {.name = "system name too long",
         .announced = std::nullopt,
         .systemName = std::string(250, 'a'),
         .hostName = "localhost"},
        {.name = "no name at all", .announced = std::nullopt, .systemName = "", .hostName = "localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinuxHostIdentity::chooseHostName(c.announced, c.systemName), c.hostName);
    }
}

TEST(LinuxHostIdentityTest, ComputerNameIsThePrettyNameElseTheSystemName) {
    const std::string path = ::testing::TempDir() + "/machine-info-" + std::to_string(::getpid());
    std::ofstream(path) << "PRETTY_HOSTNAME=\"Ann's Studio\"\n";
    EXPECT_EQ(LinuxHostIdentity({.machineInfoPath = path}).computerName(), "Ann's Studio");
    std::ofstream(path) << "ICON_NAME=computer\n";
    EXPECT_EQ(LinuxHostIdentity({.machineInfoPath = path}).computerName(), systemHostName());
    std::remove(path.c_str());
    EXPECT_EQ(LinuxHostIdentity({.machineInfoPath = path}).computerName(), systemHostName());
}

class LinuxHostIdentityAvahiTest : public ::testing::Test {
  protected:
    void SetUp() override { HALVORINE_NEED_SERVICE("HALVORINE_AVAHI", "avahi-daemon"); }
};

TEST_F(LinuxHostIdentityAvahiTest, HostNameIsTheNameTheDaemonAnnounces) {
    std::string reply;
    FILE* asked = ::popen("dbus-send --system --print-reply=literal --dest=org.freedesktop.Avahi / "
                          "org.freedesktop.Avahi.Server.GetHostNameFqdn",
                          "r");
    ASSERT_NE(asked, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, asked)) {
        reply += buffer;
    }
    ASSERT_EQ(::pclose(asked), 0);
    const auto first = reply.find_first_not_of(" \n");
    ASSERT_NE(first, std::string::npos);
    const std::string announced = reply.substr(first, reply.find_last_not_of(" \n") + 1 - first);

    // The test services give the daemon a name unlike the system's.
    ASSERT_NE(announced, systemHostName() + ".local");
    EXPECT_EQ(LinuxHostIdentity().hostName(), announced);
}

// Avahi's client reads the bus address once per process: a fresh one.
TEST_F(LinuxHostIdentityAvahiTest, WithoutTheDaemonHostNameIsTheSystemName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected = LinuxHostIdentity::chooseHostName(std::nullopt, systemHostName());
    EXPECT_EXIT(
        {
            ::alarm(20);
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", env("HALVORINE_BARE_DBUS_ADDRESS").c_str(), 1);
            std::_Exit(LinuxHostIdentity().hostName() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace halvorine
