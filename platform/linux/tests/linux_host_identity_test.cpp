#include "halvorine/platform/linux_host_identity.hpp"
#include "test_services.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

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

InterfaceAddress ipv4(std::string interface, std::string address, bool physical = true, bool up = true) {
    return {.interface = std::move(interface),
            .up = up,
            .physical = physical,
            .family = InterfaceAddress::Family::ipv4,
            .ipv4 = std::move(address)};
}

TEST(LinuxHostIdentityTest, HostNameFallsBackToAnAddressOfTheComputerNeverToItself) {
    // A bridge holding the default route, Wi-Fi beside it, loop-back.
    const std::vector<InterfaceAddress> addresses = {
        ipv4("lo", "127.0.0.1", false),          ipv4("wlp2s0", "192.168.7.30"),
        ipv4("br0", "192.168.1.20", false),      ipv4("br0", "192.168.1.21", false),
        ipv4("enp3s0", "10.0.0.5", true, false),
    };
    struct Case {
        const char* name;
        LinuxHostIdentity::NameSources sources;
        std::string hostName;
    };
    const Case cases[] = {
        {.name = "the daemon's name",
         .sources = {.announced = "studio-2.local",
                     .defaultRoute = "br0",
                     .addresses = addresses,
                     .systemName = "studio"},
         .hostName = "studio-2.local"},
        {.name = "daemon's name not an address: the default route's interface",
         .sources = {.announced = "stu dio.local",
                     .defaultRoute = "br0",
                     .addresses = addresses,
                     .systemName = "studio"},
         .hostName = "192.168.1.20"},
        {.name = "no daemon, a system name that is not an address",
         .sources = {.defaultRoute = "br0", .addresses = addresses, .systemName = "스튜디오"},
         .hostName = "192.168.1.20"},
        {.name = "no default route: a physical interface that is up",
         .sources = {.addresses = addresses, .systemName = std::string(250, 'a')},
         .hostName = "192.168.7.30"},
        {.name = "a default route over an interface without IPv4",
         .sources = {.defaultRoute = "wwan0", .addresses = addresses, .systemName = ""},
         .hostName = "192.168.7.30"},
        {.name = "no address but loop-back: the system name",
         .sources = {.addresses = {ipv4("lo", "127.0.0.1", false)}, .systemName = "studio"},
         .hostName = "studio.local"},
        {.name = "nothing at all", .sources = {.addresses = {}, .systemName = ""}, .hostName = "localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinuxHostIdentity::chooseHostName(c.sources), c.hostName);
    }
}

TEST(LinuxHostIdentityTest, TheDefaultRouteIsTheUpOneWithTheLowestMetric) {
    const std::string header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* name;
        std::string routes;
        std::optional<std::string> interface;
    };
    const Case cases[] = {
        {.name = "one default route",
         .routes = header + "wlp2s0\t00000000\t0107A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                            "wlp2s0\t0007A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n",
         .interface = "wlp2s0"},
        {.name = "two, the lower metric wins",
         .routes = header + "wlp2s0\t00000000\t0107A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                            "br0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         .interface = "br0"},
        {.name = "a default route that is not up, and only a network route",
         .routes = header + "enp3s0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"
                            "enp3s0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         .interface = std::nullopt},
        {.name = "no routes", .routes = header, .interface = std::nullopt},
        {.name = "nothing readable", .routes = "", .interface = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinuxHostIdentity::defaultRouteInterface(c.routes), c.interface);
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

// Avahi's client reads the bus address once per process: a fresh one, in a
// network namespace of its own where one Ethernet link holds the default
// route.
TEST_F(LinuxHostIdentityAvahiTest, WithoutTheDaemonHostNameIsTheDefaultRoutesAddress) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(20);
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", env("HALVORINE_BARE_DBUS_ADDRESS").c_str(), 1);
            if (::unshare(CLONE_NEWNET) != 0 ||
                std::system(
                    "ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up && "
                    "ip addr add 192.168.77.5/24 dev v0 && ip route add default via 192.168.77.1") != 0) {
                std::_Exit(2);
            }
            std::_Exit(LinuxHostIdentity().hostName() == "192.168.77.5" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace halvorine
