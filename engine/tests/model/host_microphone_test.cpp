// The host controller and the virtual microphone on the manual clock: the
// readiness it publishes and tells the phones, and the controlling phone's
// microphone reaching the device through the session registry.
#include "host_rig.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::credential;
using testing::HostRig;

AudioFrame frame(std::uint64_t sequence, std::size_t frames) {
    return AudioFrame{.sequence = sequence, .pcm = Bytes(frames * AudioFrame::bytesPerFrame, 0x11)};
}

TEST(HostMicrophone, ReadinessFollowsTheDeviceByTheSecondTickAndReachesThePhones) {
    HostRig rig;
    rig.pair({credential(1)});
    rig.create();
    rig.context.runPending();
    EXPECT_FALSE(rig.state().microphoneReady);
    EXPECT_EQ(rig.fakes.microphone->queries, 1) << "asked once at creation";

    rig.startListening();
    auto& phone = rig.connect(credential(1));
    ASSERT_TRUE(phone.admitted());
    EXPECT_EQ(phone.welcome().microphoneReady, false);

    for (bool present : {true, false, true}) {
        SCOPED_TRACE(present ? "installed" : "removed");
        const auto welcomes = phone.welcomes.size();
        // Just after a tick: the next one sees it.
        rig.context.advance(10ms);
        rig.fakes.microphone->present = present;
        rig.context.advance(2 * HostModel::tickInterval - 10ms);
        EXPECT_EQ(rig.state().microphoneReady, present);
        EXPECT_EQ(rig.model->sessions().microphoneReady(), present);
        ASSERT_EQ(phone.welcomes.size(), welcomes + 1) << "one new welcome per change";
        EXPECT_EQ(phone.welcome().microphoneReady, present);
    }
    // Nothing changes while nothing changes.
    const auto published = rig.published.size();
    const auto welcomes = phone.welcomes.size();
    rig.context.advance(5 * HostModel::tickInterval);
    EXPECT_EQ(rig.published.size(), published);
    EXPECT_EQ(phone.welcomes.size(), welcomes);
}

TEST(HostMicrophone, TheControllersMicrophonePlaysUntilItLeavesOrTheDeviceGoes) {
    for (bool deviceGoes : {false, true}) {
        SCOPED_TRACE(deviceGoes ? "the device goes" : "the phone leaves");
        HostRig rig;
        rig.pair({credential(1)});
        rig.fakes.microphone->present = true;
        rig.create();
        rig.startListening();
        ASSERT_TRUE(rig.state().microphoneReady);
        auto& phone = rig.connect(credential(1));
        ASSERT_TRUE(phone.admitted());

        phone.peer->send(Wire::Kind::microphoneControl, true);
        rig.context.runPending();
        phone.peer->sendMicrophone(frame(1, 480));
        rig.context.runPending();
        phone.peer->sendMicrophone(frame(2, 480));
        rig.context.runPending();
        auto& device = *rig.fakes.microphone;
        ASSERT_NE(device.current(), nullptr);
        EXPECT_EQ(device.current()->enqueued.size(), 2u);
        EXPECT_TRUE(device.current()->started);

        if (deviceGoes) {
            device.present = false;
            rig.context.advance(2 * HostModel::tickInterval);
            EXPECT_FALSE(rig.state().microphoneReady);
        } else {
            phone.peer->cancel();
            rig.context.runPending();
        }
        EXPECT_EQ(device.current(), nullptr) << "switched off";
        EXPECT_TRUE(device.outputs.back()->closed);
        const auto looks = device.opens;
        if (deviceGoes) {
            // The phone still thinks its microphone is on; the registry
            // drops its frames instead of the output looking for the device.
            phone.peer->sendMicrophone(frame(3, 480));
            rig.context.runPending();
        }
        EXPECT_EQ(device.opens, looks);
        EXPECT_EQ(device.allEnqueued().size(), 2u);
    }
}

} // namespace
} // namespace halvorine
