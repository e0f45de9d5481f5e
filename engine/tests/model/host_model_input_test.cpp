// The controlling phone's input through the host controller: it reaches the
// desktop kept on the main display, and a button held when the phone's
// control ends is let go.
#include "host_rig.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using Action = RemoteInput::Action;
using Lines = std::vector<std::string>;
using testing::credential;
using testing::HostRig;

TEST(HostModelInput, AButtonHeldWhenControlEndsIsLetGo) {
    struct Case {
        const char* name;
        std::function<void(HostRig&, testing::TestPhone&)> end;
    };
    const std::vector<Case> cases = {
        {"the phone disconnects", [](HostRig&, testing::TestPhone& phone) { phone.peer->cancel(); }},
        {"the host stops", [](HostRig& rig, testing::TestPhone&) { ASSERT_TRUE(rig.stop()); }},
        {"the host shuts down",
         [](HostRig& rig, testing::TestPhone&) {
             ASSERT_TRUE(rig.await([&rig](auto done) { rig.model->shutdown(done); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.pair({credential(1)});
        rig.create();
        rig.startListening();
        auto& phone = rig.connect(credential(1));
        ASSERT_TRUE(phone.admitted());

        for (const RemoteInput& input : {
                 RemoteInput{Action::move, 10000, 0, "", {}},
                 RemoteInput{Action::buttonDown, 0, 0, "", {"shift"}},
                 RemoteInput{Action::move, -19, 40, "", {}},
             }) {
            phone.peer->send(Wire::Kind::input, input);
        }
        rig.context.runPending();
        c.end(rig, phone);
        rig.context.runPending();
        EXPECT_EQ(rig.fakes.inputEvents->lines(), (Lines{
                                                      "move to 1919,540 by 959,0",
                                                      "left down at 1919,540 [shift]",
                                                      "move to 1900,580 by -19,40 dragging left",
                                                      "left up at 1900,580 [shift]",
                                                  }));
        EXPECT_EQ(rig.fakes.inputEvents->held(), Lines{});
        EXPECT_GE(rig.fakes.inputEvents->releases, 1) << "the desktop lets go of whatever it still holds";
    }
}

TEST(HostModelInput, MovesStayOnTheMainDisplayAsTheDisplaysChange) {
    HostRig rig;
    rig.fakes.displays->list = std::vector<DisplayInfo>{
        {.id = 4, .name = "Side", .bounds = {-1280, 0, 1280, 1024}, .primary = true},
        {.id = 5, .name = "Main", .bounds = {0, 0, 1920, 1080}},
    };
    rig.pair({credential(1)});
    rig.create();
    rig.startListening();
    auto& phone = rig.connect(credential(1));
    phone.peer->send(Wire::Kind::input, RemoteInput{Action::move, -10000, 10000, "", {}});
    rig.context.runPending();

    rig.fakes.displays->list =
        std::vector<DisplayInfo>{{.id = 5, .name = "Main", .bounds = {0, 0, 1920, 1080}, .primary = true}};
    bool found = false;
    rig.model->refreshDisplays([&found](bool f) { found = f; });
    rig.context.runPending();
    ASSERT_TRUE(found);
    phone.peer->send(Wire::Kind::input, RemoteInput{Action::move, 10000, 0, "", {}});
    rig.context.runPending();
    EXPECT_EQ(rig.fakes.inputEvents->lines(), (Lines{
                                                  "move to -1280,1023 by -2240,483",
                                                  "move to 1919,1023 by 3199,0",
                                              }));
}

} // namespace
} // namespace halvorine
