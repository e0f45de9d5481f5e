#include "halvorine/core/base/json.hpp"
#include "halvorine/core/power/host_power_status.hpp"
#include "halvorine/core/power/wake_packet.hpp"
#include "halvorine/core/power/wake_target.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace halvorine {
namespace {

using testing::thrownCode;

TEST(KeepAwakePolicy, SleepIsPreventedOnlyWhileAvailable) {
    using enum KeepAwakePolicy;
    for (const KeepAwakePolicy p : allKeepAwakePolicies) {
        for (const bool connected : {false, true}) {
            EXPECT_FALSE(preventsSleep(p, false, connected)) << rawValue(p);
        }
    }
    EXPECT_FALSE(preventsSleep(off, true, false));
    EXPECT_FALSE(preventsSleep(off, true, true));
    EXPECT_FALSE(preventsSleep(whileConnected, true, false));
    EXPECT_TRUE(preventsSleep(whileConnected, true, true));
    EXPECT_TRUE(preventsSleep(whileAvailable, true, false));
    EXPECT_TRUE(preventsSleep(whileAvailable, true, true));
}

TEST(KeepAwakePolicy, OnlyTheThreeExactTexts) {
    EXPECT_EQ(json::decode<KeepAwakePolicy>(asBytes(R"("whileConnected")")), KeepAwakePolicy::whileConnected);
    EXPECT_EQ(json::dumpText(json::from(KeepAwakePolicy::whileAvailable)), R"("whileAvailable")");
    for (const char* text : {R"("Off")", R"("whileconnected")", R"(" off")", R"("always")", "0", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decode<KeepAwakePolicy>(asBytes(text)), json::Error);
    }
}

TEST(HostPowerStatus, JsonForm) {
    const HostPowerStatus status{KeepAwakePolicy::whileConnected, true};
    EXPECT_EQ(json::parse(json::encode(status)),
              json::parse(R"({"policy":"whileConnected","isPreventingSleep":true})"));
    EXPECT_EQ(json::decode<HostPowerStatus>(json::encode(status)), status);
    for (const char* bad : {R"({"policy":"sometimes","isPreventingSleep":true})", R"({"policy":"off"})",
                            R"({"isPreventingSleep":false})", R"({"policy":"off","isPreventingSleep":0})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(json::decode<HostPowerStatus>(asBytes(bad)), json::Error);
    }
}

TEST(WakeTarget, PrivateIPv4Test) {
    for (const char* accepted : {"192.168.1.10", "10.0.0.7", "172.16.0.1", "172.31.255.254", "169.254.3.9",
                                 "010.1.2.3", "10.0.0.0001", "192.168.0.254"}) {
        SCOPED_TRACE(accepted);
        EXPECT_TRUE(WakeTarget::isLocalIPv4(accepted));
    }
    for (const char* refused : {"172.15.0.1",
                                "172.32.0.1",
                                "169.253.1.1",
                                "192.169.1.1",
                                "127.0.0.1",
                                "8.8.8.8",
                                "100.64.0.1",
                                "224.0.0.1",
                                "10.0.0.0",
                                "10.0.0.255",
                                "10.0.0",
                                "10.0.0.1.2",
                                "10..0.1",
                                "10.0.0.",
                                ".10.0.0.1",
                                " 10.0.0.1",
                                "10.0.0.1 ",
                                "10.256.0.1",
                                "+10.0.0.1",
                                "10.-0.0.1",
                                "10.0x1.0.1",
                                "",
                                "10.0.0.99999999999999999999",
                                "10.0.0.\xD9\xA1"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(WakeTarget::isLocalIPv4(refused));
    }
}

TEST(WakePacket, MagicPacketOfAUnicastAddress) {
    const Bytes packet = WakePacket::make("3c:22:fb:0a:bb:cc");
    ASSERT_EQ(packet.size(), 102u);
    Bytes expected(6, 0xFF);
    for (int i = 0; i < 16; ++i) {
        expected.insert(expected.end(), {0x3c, 0x22, 0xfb, 0x0a, 0xbb, 0xcc});
    }
    EXPECT_EQ(packet, expected);
    EXPECT_EQ(WakePacket::make("3C:22:FB:0A:BB:CC"), packet);
    EXPECT_EQ(WakePacket::make("02:11:22:33:44:55").size(), 102u); // locally administered is fine

    for (const char* refused :
         {"00:00:00:00:00:00", "01:00:5e:00:00:01", "ff:ff:ff:ff:ff:ff", "3c-22-fb-0a-bb-cc",
          "3c.22.fb.0a.bb.cc", "3c:22:fb:0a:bb", "3c:22:fb:0a:bb:cc:dd", "3c:2:fb:0a:bb:cc",
          "3c:22:fb:0a:bb:c", "3c:22:fb:0g:bb:cc", "3c:22:fb:0a:bb:cc:", ":3c:22:fb:0a:bb:c",
          "3c::22:fb:0a:bbcc", " 3c:22:fb:0a:bb:c", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(thrownCode([&] { WakePacket::make(refused); }), ProtocolError::Code::malformed);
    }
}

TEST(WakeTarget, ValidNeedsBothHalvesAndJsonChecksNeither) {
    EXPECT_TRUE((WakeTarget{"192.168.1.10", "3c:22:fb:0a:bb:cc"}.isValid()));
    EXPECT_FALSE((WakeTarget{"192.168.1.10", "00:00:00:00:00:00"}.isValid()));
    EXPECT_FALSE((WakeTarget{"8.8.8.8", "3c:22:fb:0a:bb:cc"}.isValid()));

    const auto target = json::decode<WakeTarget>(asBytes(R"({"address":"nowhere","macAddress":"?"})"));
    EXPECT_EQ(target, (WakeTarget{"nowhere", "?"}));
    EXPECT_FALSE(target.isValid());
    EXPECT_EQ(json::parse(json::encode(target)), json::parse(R"({"address":"nowhere","macAddress":"?"})"));
    EXPECT_THROW(json::decode<WakeTarget>(asBytes(R"({"address":"10.0.0.1"})")), json::Error);
    EXPECT_THROW(json::decode<WakeTarget>(asBytes(R"({"address":1,"macAddress":"?"})")), json::Error);

    const std::unordered_set<WakeTarget> set{{"10.0.0.1", "a"}, {"10.0.0.1", "b"}, {"10.0.0.1", "a"}};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace halvorine
