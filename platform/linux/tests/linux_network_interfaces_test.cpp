#include "halvorine/engine/power/wake_address_provider.hpp"
#include "halvorine/engine/testing/fake_power.hpp"
#include "halvorine/platform/linux_network_interfaces.hpp"
#include "halvorine/platform/system_wall_clock.hpp"
#include "interface_addresses.hpp"
#include "temporary_folder.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace halvorine {
namespace {

namespace fs = std::filesystem;
using Family = InterfaceAddress::Family;

// A getifaddrs list built by hand, so every family and odd entry can be shown
// to the classification without needing such interfaces on the machine.
class FakeInterfaceList {
  public:
    void link(const char* name, unsigned flags, std::vector<std::uint8_t> hardware, unsigned char halen) {
        auto& address = links_.emplace_back();
        address.sll_family = AF_PACKET;
        address.sll_halen = halen;
        std::copy(hardware.begin(), hardware.end(), address.sll_addr);
        add(name, flags, reinterpret_cast<sockaddr*>(&address));
    }
    void ipv4(const char* name, unsigned flags, const char* text, sa_family_t family = AF_INET) {
        auto& address = ipv4s_.emplace_back();
        address.sin_family = family;
        ::inet_pton(AF_INET, text, &address.sin_addr);
        add(name, flags, reinterpret_cast<sockaddr*>(&address));
    }
    void ipv6(const char* name, unsigned flags) {
        auto& address = ipv6s_.emplace_back();
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        add(name, flags, reinterpret_cast<sockaddr*>(&address));
    }
    void noAddress(const char* name, unsigned flags) { add(name, flags, nullptr); }

    const ifaddrs* head() {
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i) {
            entries_[i].ifa_next = &entries_[i + 1];
        }
        return entries_.empty() ? nullptr : &entries_.front();
    }

  private:
    void add(const char* name, unsigned flags, sockaddr* address) {
        auto& entry = entries_.emplace_back();
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        entry.ifa_addr = address;
    }

    // Deques keep the addresses where they are while more are added.
    std::deque<ifaddrs> entries_;
    std::deque<sockaddr_ll> links_;
    std::deque<sockaddr_in> ipv4s_;
    std::deque<sockaddr_in6> ipv6s_;
};

// A /sys/class/net of our own: Ethernet and Wi-Fi with a device behind them
// (a link, as the kernel makes it), a bridge and loop-back without.
class FakeSysfs {
  public:
    FakeSysfs() {
        fs::create_directories(folder_.path() / "devices" / "pci0");
        for (const char* name : {"enp3s0", "wlp2s0"}) {
            fs::create_directories(path() / name);
            fs::create_directory_symlink(folder_.path() / "devices" / "pci0", path() / name / "device");
        }
        for (const char* name : {"br0", "lo", "tun0"}) {
            fs::create_directories(path() / name);
        }
        // A neighbour whose name merely starts the same way is no device.
        std::ofstream(path() / "br0" / "device_id") << "1";
    }
    fs::path path() const { return folder_.path() / "class" / "net"; }

    // A physical port of `master` (a bridge or bond), as the kernel links it.
    void port(const std::string& name, const std::string& master) {
        fs::create_directories(path() / name);
        fs::create_directories(path() / master);
        fs::create_directory_symlink(folder_.path() / "devices" / "pci0", path() / name / "device");
        fs::create_directory_symlink(fs::path("..") / master, path() / name / "master");
    }

  private:
    TemporaryFolder folder_;
};

TEST(LinuxNetworkInterfaces, DescribesEachEntryOfTheList) {
    FakeSysfs sysfs;
    FakeInterfaceList list;
    list.link("enp3s0", IFF_UP | IFF_RUNNING, {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}, 6);
    list.ipv4("enp3s0", IFF_UP, "192.168.1.20");
    list.ipv6("enp3s0", IFF_UP);
    list.link("wlp2s0", 0, {0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}, 6);
    list.link("br0", IFF_UP, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}, 6);
    list.ipv4("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1");
    list.link("tun0", IFF_UP, {}, 0);
    list.noAddress("gone0", IFF_UP);
    // The kernel never says more than the eight bytes it has room for.
    list.link("ib0", IFF_UP, {1, 2, 3, 4, 5, 6, 7, 8}, 20);
    // A family we have no use for.
    list.ipv4("odd0", IFF_UP, "10.0.0.1", AF_UNIX);

    const std::vector<InterfaceAddress> expected = {
        {.interface = "enp3s0",
         .up = true,
         .physical = true,
         .family = Family::link,
         .hardware = {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}},
        {.interface = "enp3s0", .up = true, .physical = true, .family = Family::ipv4, .ipv4 = "192.168.1.20"},
        {.interface = "enp3s0", .up = true, .physical = true, .family = Family::ipv6},
        {.interface = "wlp2s0",
         .up = false,
         .physical = true,
         .family = Family::link,
         .hardware = {0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}},
        {.interface = "br0",
         .up = true,
         .physical = false,
         .family = Family::link,
         .hardware = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}},
        {.interface = "lo", .up = true, .physical = false, .family = Family::ipv4, .ipv4 = "127.0.0.1"},
        {.interface = "tun0", .up = true, .physical = false, .family = Family::link},
        {.interface = "gone0", .up = true, .physical = false, .family = Family::other},
        {.interface = "ib0",
         .up = true,
         .physical = false,
         .family = Family::link,
         .hardware = {1, 2, 3, 4, 5, 6, 7, 8}},
        {.interface = "odd0", .up = true, .physical = false, .family = Family::other},
    };
    const auto described =
        describeInterfaces(list.head(), sysfs.path(), [](const std::string&) { return std::nullopt; });
    ASSERT_EQ(described.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].interface + " #" + std::to_string(i));
        EXPECT_EQ(described[i].interface, expected[i].interface);
        EXPECT_EQ(described[i].up, expected[i].up);
        EXPECT_EQ(described[i].physical, expected[i].physical);
        EXPECT_EQ(described[i].family, expected[i].family);
        EXPECT_EQ(described[i].hardware, expected[i].hardware);
        EXPECT_EQ(described[i].ipv4, expected[i].ipv4);
    }
}

// Only a port whose Wake-on-LAN is on can wake the computer, and a port of a
// bridge or bond is reached at its master's address.
TEST(LinuxNetworkInterfaces, WakeTargetsAreThePortsThatWakeAtTheirAddresses) {
    FakeSysfs sysfs;
    sysfs.port("enp4s0", "br0");
    sysfs.port("enp5s0", "bond0");
    // A bond inside a bridge: the bridge holds the address.
    fs::create_directory_symlink(fs::path("..") / "br1", sysfs.path() / "bond0" / "master");
    const std::map<std::string, std::optional<bool>> wakes = {
        {"enp3s0", false}, {"enp4s0", true}, {"enp5s0", true}, {"wlp2s0", std::nullopt}};
    std::map<std::string, int> asked;

    FakeInterfaceList list;
    list.link("enp3s0", IFF_UP, {0x02, 0, 0, 0, 0, 0x03}, 6);
    list.ipv4("enp3s0", IFF_UP, "192.168.1.20");
    list.link("wlp2s0", IFF_UP, {0x02, 0, 0, 0, 0, 0x02}, 6);
    list.ipv4("wlp2s0", IFF_UP, "192.168.1.21");
    list.link("enp4s0", IFF_UP, {0x02, 0, 0, 0, 0, 0x04}, 6);
    list.link("br0", IFF_UP, {0x02, 0, 0, 0, 0, 0x10}, 6);
    list.ipv4("br0", IFF_UP, "192.168.1.2");
    list.ipv4("br0", IFF_UP, "192.168.1.3");
    list.link("enp5s0", IFF_UP, {0x02, 0, 0, 0, 0, 0x05}, 6);
    list.link("bond0", IFF_UP, {0x02, 0, 0, 0, 0, 0x05}, 6);
    list.ipv4("br1", IFF_UP, "10.0.0.9");
    testing::FakeNetworkInterfaces interfaces;
    interfaces.entries = describeInterfaces(list.head(), sysfs.path(), [&](const std::string& name) {
        ++asked[name];
        return wakes.at(name);
    });

    for (const auto& entry : *interfaces.entries) {
        SCOPED_TRACE(entry.interface);
        const std::string master = entry.interface == "enp4s0"                                 ? "br0"
                                   : entry.interface == "enp5s0" || entry.interface == "bond0" ? "br1"
                                                                                               : "";
        EXPECT_EQ(entry.master, master);
    }
    EXPECT_EQ(
        WakeAddressProvider::current(interfaces),
        (std::vector<WakeTarget>{{"192.168.1.3", "02:00:00:00:00:04"}, {"10.0.0.9", "02:00:00:00:00:05"}}));
    EXPECT_EQ(asked, (std::map<std::string, int>{{"enp3s0", 1}, {"enp4s0", 1}, {"enp5s0", 1}, {"wlp2s0", 1}}))
        << "the driver is asked once per physical interface, and only for those";
}

TEST(LinuxNetworkInterfaces, WakeOnLanWithoutTheDriverIsTheDevicesWakeUpSetting) {
    FakeSysfs sysfs;
    struct Row {
        const char* interface;
        const char* setting;
        std::optional<bool> wakes;
    };
    const Row rows[] = {
        {.interface = "enp3s0", .setting = "enabled\n", .wakes = true},
        {.interface = "wlp2s0", .setting = "disabled\n", .wakes = false},
        {.interface = "br0", .setting = nullptr, .wakes = std::nullopt},
        {.interface = "tun0", .setting = "", .wakes = std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.interface);
        if (row.setting) {
            fs::create_directories(sysfs.path() / row.interface / "device" / "power");
            std::ofstream(sysfs.path() / row.interface / "device" / "power" / "wakeup") << row.setting;
        }
        EXPECT_EQ(sysfsWakeOnLan(row.interface, sysfs.path()), row.wakes);
    }
    // Loop-back's driver has no Wake-on-LAN to tell of.
    EXPECT_EQ(readWakeOnLan("lo", "/sys/class/net"), std::nullopt);
}

// Inside the test services' network namespace only loop-back exists, and on
// a developer's machine there may be more: either way loop-back is up, has
// 127.0.0.1 and is never taken for a physical device.
TEST(LinuxNetworkInterfaces, ReadsTheMachinesOwnInterfaces) {
    auto addresses = LinuxNetworkInterfaces().addresses();
    ASSERT_TRUE(addresses.has_value());
    bool sawLoopbackIpv4 = false;
    for (const auto& address : *addresses) {
        if (address.interface != "lo") {
            continue;
        }
        SCOPED_TRACE(static_cast<int>(address.family));
        EXPECT_FALSE(address.physical);
        EXPECT_TRUE(address.up);
        if (address.family == Family::ipv4) {
            sawLoopbackIpv4 = address.ipv4 == "127.0.0.1";
        }
    }
    EXPECT_TRUE(sawLoopbackIpv4);
}

TEST(SystemWallClock, CountsFromTheStartOf2001) {
    // Bracketed by the same clock, read finely: time() reads the kernel's
    // coarse second, which can still show the old second a few milliseconds
    // after the fine clock has passed into the next one.
    const auto unix = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const double unixBefore = unix();
    const Date now = SystemWallClock().now();
    const double unixAfter = unix();
    EXPECT_GE(now, unixBefore - 978307200.0);
    EXPECT_LE(now, unixAfter - 978307200.0);
}

} // namespace
} // namespace halvorine
