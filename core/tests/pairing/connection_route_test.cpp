#include "halvorine/core/pairing/connection_route.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

RegisteredMac mac(std::string address, std::optional<std::string> local = std::nullopt,
                  std::optional<std::string> remote = std::nullopt) {
    RegisteredMac m(Uuid::random(), "Studio", std::move(address),
                    DeviceCredential(Uuid::random(), "Phone", "0123456789abcdef0123456789abcdef", 0));
    m.localAddress = std::move(local);
    m.tailscaleAddress = std::move(remote);
    return m;
}

TEST(ConnectionRoute, PlansNearbyThenLocalThenTailscale) {
    using R = ConnectionRoute;
    using Plan = std::vector<R>;
    struct Case {
        const char* name;
        RegisteredMac mac;
        Plan expected;
    };
    const Case cases[] = {
        {.name = "local host name",
         .mac = mac("studio.local"),
         .expected = {R::nearby(), R::local("studio.local")}},
        {.name = "Tailscale address only",
         .mac = mac("100.101.102.103"),
         .expected = {R::nearby(), R::tailscale("100.101.102.103")}},
        {.name = "empty local switches it off", .mac = mac("studio.local", ""), .expected = {R::nearby()}},
        {.name = "both, same address in other case",
         .mac = mac("x", "Studio.Local", "studio.local"),
         .expected = {R::nearby(), R::local("Studio.Local")}},
        {.name = "both distinct",
         .mac = mac("x", "192.168.1.20", "studio.tail1234.ts.net"),
         .expected = {R::nearby(), R::local("192.168.1.20"), R::tailscale("studio.tail1234.ts.net")}},
        {.name = "empty Tailscale, Tailscale main address",
         .mac = mac("100.64.0.1", std::nullopt, ""),
         .expected = {R::nearby()}},
        {.name = "absent local falls back to a local main address",
         .mac = mac("studio.local", std::nullopt, "100.100.1.1"),
         .expected = {R::nearby(), R::local("studio.local"), R::tailscale("100.100.1.1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(R::plan(c.mac), c.expected);
    }
    EXPECT_FALSE(R::nearby().address());
    EXPECT_EQ(R::local("a").address(), "a");
}

TEST(ConnectionRoute, RecognisesTailscaleAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"100.64.0.0", true},
        {"100.127.255.255", true},
        {"100.064.0.1", true},
        {"100.63.255.255", false},
        {"100.128.0.1", false},
        {"101.64.0.1", false},
        {"0100.64.0.1", false},
        {"100.64.1", false},
        {"100.64..1", false},
        {"100.64.0.256", false},
        // dots at the ends are dropped
        {"100.64.0.1.", true},
        {"FD7A:115C:A1E0:AB12:4843:CD96:6258:B240", true},
        {"fd7a:115c:a1e1::1", false},
        {"studio.tail1234.ts.net", true},
        {"Studio.Tail1234.TS.NET.", true},
        {"studio.ts.network", false},
        {"", false},
        {"...", false},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(ConnectionRoute::isTailscaleAddress(text), expected) << text;
    }
}

} // namespace
} // namespace halvorine
