// The application as people start it: on the test services' X display, and,
// without a display, the way `make run` falls back to the headless host.
#include "halvorine/platform/x11_display_capture.hpp"
#include "host_process.hpp"
#include "temporary_folder.hpp"
#include "test_services.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace halvorine::testing {
namespace {

// A connection of the test's own to the X display, to look at the
// application's windows as the screen capture does.
class Display {
  public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    xcb_atom_t atom(std::string_view name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The top-level windows whose _NET_WM_PID is `pid`.
    std::vector<xcb_window_t> windowsOf(pid_t pid) {
        std::vector<xcb_window_t> found;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
        if (!tree) {
            return found;
        }
        const xcb_atom_t wmPid = atom("_NET_WM_PID");
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            auto value = property(children[i], wmPid);
            if (value.size() == 4 &&
                *reinterpret_cast<const std::uint32_t*>(value.data()) == std::uint32_t(pid)) {
                found.push_back(children[i]);
            }
        }
        return found;
    }

    std::string property(xcb_window_t window, xcb_atom_t name) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, name, XCB_ATOM_ANY, 0, 1024), nullptr),
            &std::free);
        if (!reply || reply->type == XCB_ATOM_NONE) {
            return {};
        }
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(data, data + xcb_get_property_value_length(reply.get()));
    }

    bool hasProperty(xcb_window_t window, xcb_atom_t name) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, name, XCB_ATOM_ANY, 0, 1), nullptr),
            &std::free);
        return reply && reply->type != XCB_ATOM_NONE;
    }

    bool mapped(xcb_window_t window) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window),
                                            nullptr),
            &std::free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // A window of the test's own over the whole screen.
    xcb_window_t cover() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        return window;
    }

    // Whether `upper` lies above `lower` among the root's children.
    bool above(xcb_window_t upper, xcb_window_t lower) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
        if (!tree) {
            return false;
        }
        int upperAt = -1, lowerAt = -1;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            upperAt = children[i] == upper ? i : upperAt;
            lowerAt = children[i] == lower ? i : lowerAt;
        }
        return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
    }

    // What a window manager sends when the user closes the window.
    void askToClose(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

  private:
    xcb_connection_t* connection_;
};

// Polls `condition` until it holds or the limit passes.
template <class Condition> bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(Application, KeepsItsWindowsOutOfTheStreamRunsOnceAndQuitsWithItsLastWindow) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the test services' X display";
    Display display;
    ASSERT_TRUE(display.ok());
    HostProcess app({}, {.program = HALVORINE_APP});
    xcb_window_t main = XCB_WINDOW_NONE;
    const xcb_atom_t name = display.atom("WM_NAME");
    ASSERT_TRUE(eventually([&] {
        for (xcb_window_t window : display.windowsOf(app.pid())) {
            if (display.property(window, name) == "Halvorine" && display.mapped(window)) {
                main = window;
            }
        }
        return main != XCB_WINDOW_NONE;
    })) << app.seen();

    // Every window it made carries the property the capture blacks out.
    const xcb_atom_t excluded = display.atom(x11CaptureExclusionProperty);
    const auto windows = display.windowsOf(app.pid());
    EXPECT_FALSE(windows.empty());
    for (xcb_window_t window : windows) {
        EXPECT_TRUE(display.hasProperty(window, excluded)) << std::hex << window;
    }

    // A second launch brings the first one's window forward and ends. No
    // window manager runs here: the stacking order is the server's own,
    // bottom to top, and a window mapped later lies above.
    const xcb_window_t cover = display.cover();
    ASSERT_TRUE(eventually([&] { return display.above(cover, main); }));
    HostProcess second({}, {.program = HALVORINE_APP});
    const auto secondEnded = second.exited(20s);
    ASSERT_TRUE(secondEnded.has_value());
    EXPECT_TRUE(WIFEXITED(*secondEnded) && WEXITSTATUS(*secondEnded) == 0) << second.seen();
    EXPECT_TRUE(eventually([&] { return display.above(main, cover); }));

    // This display has no tray: closing the window ends the application.
    for (xcb_window_t window : display.windowsOf(app.pid())) {
        if (display.property(window, name) == "Halvorine" && display.mapped(window)) {
            display.askToClose(window);
        }
    }
    const auto ended = app.exited(30s);
    ASSERT_TRUE(ended.has_value()) << app.seen();
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << app.seen();
}

// SIGTERM (the session ending, `kill`) ends it as its Quit item does.
TEST(Application, EndsOnSigtermAsItsQuitItemDoes) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the test services' X display";
    Display display;
    ASSERT_TRUE(display.ok());
    HostProcess app({}, {.program = HALVORINE_APP});
    const xcb_atom_t name = display.atom("WM_NAME");
    ASSERT_TRUE(eventually([&] {
        for (xcb_window_t window : display.windowsOf(app.pid())) {
            if (display.property(window, name) == "Halvorine" && display.mapped(window)) {
                return true;
            }
        }
        return false;
    }));
    const int status = app.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Environment variables set (or, without a value, removed) for the scope.
class ScopedVariables {
  public:
    explicit ScopedVariables(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
        for (const auto& [name, value] : values) {
            const char* was = std::getenv(name.c_str());
            saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            set(name, value);
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_) {
            set(name, value);
        }
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

  private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Pairs a phone from the next link on the run's terminal, under `name`,
// into the state file `state`.
void pairFromTheTerminal(HostProcess& run, const std::string& state, const std::string& name) {
    // The first link comes once the display, bus and keyring are up.
    const auto link = run.terminalLineStartingWith("halvorine://pair/", 60s);
    ASSERT_TRUE(link.has_value()) << run.seen();
    const Output paired = shell("printf '%s\\n' '" + *link + "' | " HALVORINE_PHONE " pair - --state " +
                                state + " --host 127.0.0.1 --name '" + name + "'");
    ASSERT_EQ(paired.status, 0) << paired.text;
    ASSERT_TRUE(run.lineStartingWith("pairing: Paired.", 30s)) << run.seen();
}

// Ends the run with `keys` typed on its terminal: a person's way out, so a
// success.
void endWith(HostProcess& run, std::string_view keys) {
    run.type(keys);
    const auto status = run.exited(60s);
    if (!status) {
        // Whatever it said since, for the message below.
        run.lineStartingWith("\x01", 3s);
    }
    ASSERT_TRUE(status) << "still running\n" << run.seen();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << run.seen();
    run.drain();
    EXPECT_NE(run.seen().find("stopping\n"), std::string::npos) << "the host ended hosting\n" << run.seen();
}

// `make run` on a machine without a display: the host without a window in
// the foreground on the terminal, which shows its pairing links and takes
// the commands typed there. Both ways run here one after the other, since
// both listen on the host's own port.
TEST(RunCommand, WithoutADisplayTheHeadlessHostTakesItsCommandsOnTheTerminal) {
    const std::string display = env("DISPLAY");
    ASSERT_FALSE(display.empty()) << "needs scripts/test-services";
    const TemporaryFolder folder;
    const auto statePath = [&](const std::string& name) { return (folder.path() / name).string(); };
    {
        SCOPED_TRACE("no X session of the user's: a private display, two phones in one run, Ctrl-C");
        const ScopedVariables variables({{"DISPLAY", std::nullopt}});
        HostProcess run({HALVORINE_BUILD_DIR}, {.typed = true, .program = HALVORINE_RUN_SCRIPT});
        EXPECT_TRUE(run.lineStartingWith("run: no X display", 20s)) << run.seen();
        // A fresh keyring: nothing is wrong, there is just no phone yet.
        EXPECT_TRUE(run.lineStartingWith("paired devices: 0 (none paired yet)", 60s)) << run.seen();
        pairFromTheTerminal(run, statePath("phone1.json"), "Phone 1");
        run.type("pair\n");
        pairFromTheTerminal(run, statePath("phone2.json"), "Phone 2");
        run.type("devices\n");
        ASSERT_TRUE(run.lineStartingWith("paired devices: 2", 20s)) << run.seen();
        EXPECT_TRUE(run.lineStartingWith("  1. Phone 1", 5s)) << run.seen();
        EXPECT_TRUE(run.lineStartingWith("  2. Phone 2", 5s)) << run.seen();
        endWith(run, "\x03");
    }
    {
        SCOPED_TRACE("the user's display, bus and keyring: a pairing outlasts the run");
        // The user's runtime folder with the session bus where desktops keep
        // it, and an unlocked keyring on it.
        const std::string runtime = statePath("run");
        std::filesystem::create_directory(runtime);
        Child bus({"dbus-daemon", "--config-file=" + env("HALVORINE_BUS_CONFIG"), "--nofork",
                   "--address=unix:path=" + runtime + "/bus", "--print-address=1"},
                  {}, true);
        ASSERT_FALSE(bus.readLine().empty());
        Child keyring(
            {"sh", "-c",
             "printf throw-away | exec gnome-keyring-daemon --foreground --unlock --components=secrets"},
            {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus"},
             {"XDG_DATA_HOME", statePath("data")}});
        // As on a desktop, the keyring is there before the host asks for it.
        ASSERT_TRUE(waitUntil(
            [&] {
                return shell("dbus-send --bus=unix:path=" + runtime +
                             "/bus --print-reply --dest=org.freedesktop.DBus / "
                             "org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets")
                           .status == 0;
            },
            60s));
        const ScopedVariables variables({{"DISPLAY", std::nullopt},
                                         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                         {"XDG_RUNTIME_DIR", runtime},
                                         {"XDG_CONFIG_HOME", statePath("config")}});
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("run " + std::to_string(round));
            HostProcess run({"--display", display, HALVORINE_BUILD_DIR},
                            {.typed = true, .program = HALVORINE_RUN_SCRIPT});
            EXPECT_TRUE(
                run.lineStartingWith("run: the host without a window on the X display " + display, 20s))
                << run.seen();
            if (round == 1) {
                pairFromTheTerminal(run, statePath("phone3.json"), "Phone 3");
                endWith(run, "quit\n");
            } else {
                ASSERT_TRUE(run.terminalLineStartingWith("halvorine://pair/", 60s)) << run.seen();
                run.type("devices\n");
                ASSERT_TRUE(run.lineStartingWith("paired devices: 1", 20s)) << run.seen();
                EXPECT_TRUE(run.lineStartingWith("  1. Phone 3", 5s)) << run.seen();
                endWith(run, "\x03");
            }
        }
    }
}

} // namespace
} // namespace halvorine::testing
