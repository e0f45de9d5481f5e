#include "halvorine/core/net/session_keys.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace halvorine::testing;

TEST(SessionKeys, OneKeyPerDeviceInRegistryOrder) {
    const HostRegistration registration(uuid("8F0C2B1E-4A57-4E0B-9C1D-2E3F4A5B6C7D"),
                                        {credential(3, secretB), credential(1), credential(2)});
    const auto keys = Pairing::sessionKeys(registration);
    ASSERT_EQ(keys.size(), 3u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].identity, registration.devices()[i].identity());
        EXPECT_EQ(keys[i].secret, registration.devices()[i].secret());
    }
}

TEST(SessionKeys, WithoutDevicesAFreshThrowAwayKey) {
    const HostRegistration registration(uuid("8F0C2B1E-4A57-4E0B-9C1D-2E3F4A5B6C7D"), {});
    const auto first = Pairing::sessionKeys(registration);
    const auto second = Pairing::sessionKeys(registration);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].identity, "unregistered");
    EXPECT_TRUE(Pairing::valid(first[0].secret));
    EXPECT_NE(first[0].secret, second[0].secret);
}

} // namespace
} // namespace halvorine
