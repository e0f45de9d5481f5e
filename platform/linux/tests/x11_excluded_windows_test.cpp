#include "halvorine/platform/x11_display_capture.hpp"
#include "x11_drawing_client.hpp"
#include "x11_excluded_windows.hpp"
#include "xvfb.hpp"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace halvorine::x11 {
namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// What the capture's thread does with the tree's events, step by step: each
// step's events are read once the server has sent them all.
class Tracker {
  public:
    explicit Tracker(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        xcb_connection_t* c = connection_.get();
        const std::string name(x11CaptureExclusionProperty);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        windows_ = std::make_unique<ExcludedWindows>(c, root, atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE});
        std::free(atom);
        windows_->start();
    }
    // Whether any event since the last call said the black may have moved.
    bool changed() {
        xcb_connection_t* c = connection_.get();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        bool any = false;
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
            any = windows_->handle(*event) || any;
            std::free(event);
        }
        return any;
    }
    std::vector<PixelRect> black() const { return windows_->collect(windows_->ask()); }

  private:
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    std::unique_ptr<ExcludedWindows> windows_;
};

TEST(ExcludedWindows, FollowsThePropertyAndWhatMovesTheWindowsThatCarryIt) {
    Xvfb xvfb("640x480x24");
    ASSERT_FALSE(xvfb.display().empty());
    DrawingClient client(xvfb.display());
    ASSERT_TRUE(client.connected());
    const std::string property(x11CaptureExclusionProperty);
    // Made before the tracker starts: found by reading the tree.
    const auto frame = client.createWindow(client.root(), {100, 100, 200, 150}, 0);
    client.map(frame);
    Tracker tracker(xvfb.display());

    DrawingClient::Window other = 0;
    DrawingClient::Window own = 0;
    struct Step {
        std::string name;
        std::function<void()> act;
        bool changed;
        std::vector<PixelRect> black;
    };
    const std::vector<Step> steps = {
        {"somebody's window appears",
         [&] {
             other = client.createWindow(client.root(), {400, 50, 50, 50}, 0);
             client.map(other);
         },
         false,
         {}},
        {"ours is made with the property, unmapped",
         [&] {
             own = client.createWindow(client.root(), {0, 0, 80, 60}, 0);
             client.setProperty(own, property, true);
         },
         true,
         {}},
        {"ours goes into the frame", [&] { client.reparent(own, frame, 10, 20); }, true, {}},
        {"ours is mapped", [&] { client.map(own); }, true, {{110, 120, 80, 60}}},
        {"the frame moves", [&] { client.move(frame, 150, 200); }, true, {{160, 220, 80, 60}}},
        {"somebody's window moves", [&] { client.move(other, 420, 60); }, false, {{160, 220, 80, 60}}},
        {"the property is set again",
         [&] { client.setProperty(own, property, true); },
         false,
         {{160, 220, 80, 60}}},
        {"another property changes",
         [&] { client.setProperty(own, "WM_NAME", true); },
         false,
         {{160, 220, 80, 60}}},
        {"the frame is unmapped", [&] { client.unmap(frame); }, true, {}},
        {"the frame is mapped", [&] { client.map(frame); }, true, {{160, 220, 80, 60}}},
        {"the property goes", [&] { client.setProperty(own, property, false); }, true, {}},
        {"the property comes back",
         [&] { client.setProperty(own, property, true); },
         true,
         {{160, 220, 80, 60}}},
        // A mapped window stays mapped when it moves to another parent.
        {"ours goes back to the root",
         [&] { client.reparent(own, client.root(), 5, 5); },
         true,
         {{5, 5, 80, 60}}},
        {"ours is unmapped", [&] { client.unmap(own); }, true, {}},
        {"ours is mapped again", [&] { client.map(own); }, true, {{5, 5, 80, 60}}},
        {"the frame goes", [&] { client.destroy(frame); }, false, {{5, 5, 80, 60}}},
        {"ours goes", [&] { client.destroy(own); }, true, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(tracker.changed(), step.changed);
        EXPECT_EQ(tracker.black(), step.black);
    }
}

} // namespace
} // namespace halvorine::x11
