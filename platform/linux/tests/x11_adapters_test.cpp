#include "halvorine/platform/x11_permissions.hpp"
#include "halvorine/platform/xkb_keyboard_layout_source.hpp"
#include "halvorine/platform/xrandr_display_list.hpp"
#include "test_services.hpp"
#include "x11_test_helpers.hpp"
#include "xvfb.hpp"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

// A display number nothing listens on.
const std::string absentDisplay = ":99999";

// Counts onChange calls, which come from the adapters' own threads.
class ChangeCounter {
  public:
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // True once the count is past `seen`; the bound is only there so a broken
    // watch fails the test instead of hanging it.
    bool waitPast(int seen) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return count_ > seen; });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// An X server that accepts each connection, and hangs up right after telling
// the client about its one screen: it goes away while the client is still
// setting itself up.
class ServerLeavingAfterSetup {
  public:
    ServerLeavingAfterSetup() {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The abstract address clients try first; far above the numbers the
        // test servers take.
        for (int number = 6000; number < 7000 && display_.empty(); ++number) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0) {
                display_ = ":" + std::to_string(number);
            }
        }
        if (display_.empty() || ::listen(listener_, 8) != 0) {
            display_.clear();
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~ServerLeavingAfterSetup() {
        // Ends the accept below.
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }
    ServerLeavingAfterSetup(const ServerLeavingAfterSetup&) = delete;
    ServerLeavingAfterSetup& operator=(const ServerLeavingAfterSetup&) = delete;

    // ":N", or empty when no address was free.
    const std::string& display() const { return display_; }

  private:
    void serve() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            std::uint8_t prefix[12];
            if (readAll(client, prefix, sizeof prefix) && prefix[0] == 'l') {
                // Authorization name and data, each padded to four bytes.
                const std::size_t rest = pad(prefix[6] | prefix[7] << 8) + pad(prefix[8] | prefix[9] << 8);
                std::vector<std::uint8_t> skipped(rest);
                if (readAll(client, skipped.data(), rest)) {
                    const auto setup = setupReply();
                    [[maybe_unused]] const auto written = ::write(client, setup.data(), setup.size());
                }
            }
            ::close(client);
        }
    }

    static std::size_t pad(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

    static bool readAll(int fd, std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::read(fd, data, size);
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Little-endian, as the client asked: one 1280x800 TrueColor screen.
    static std::vector<std::uint8_t> setupReply() {
        std::vector<std::uint8_t> bytes;
        auto u8 = [&](unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); };
        auto u16 = [&](unsigned v) { u8(v & 0xff), u8(v >> 8); };
        auto u32 = [&](std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
        u8(1), u8(0), u16(11), u16(0), u16(29);           // success, protocol 11.0, 29 words follow
        u32(1), u32(0x00200000), u32(0x001fffff), u32(0); // release, resource ids, motion buffer
        u16(4), u16(0xffff), u8(1), u8(1);                // vendor length, request length, screens, formats
        u8(0), u8(0), u8(32), u8(32), u8(8), u8(255), u32(0);
        for (char c : std::string("test")) {
            u8(static_cast<unsigned char>(c));
        }
        u8(24), u8(32), u8(32), u8(0), u32(0);                   // pixmap format
        u32(0x100), u32(0x20), u32(0xffffff), u32(0), u32(0);    // root, colormap, white, black, masks
        u16(1280), u16(800), u16(339), u16(212), u16(1), u16(1); // size in pixels and mm, colormaps
        u32(0x21), u8(0), u8(0), u8(24), u8(1);                  // root visual, depth, one depth
        u8(24), u8(0), u16(1), u32(0);                           // depth 24 with one visual
        u32(0x21), u8(4), u8(8), u16(256), u32(0xff0000), u32(0xff00), u32(0xff), u32(0);
        return bytes;
    }

    int listener_ = -1;
    std::string display_;
    std::thread thread_;
};

TEST(XkbKeyboardLayout, OnlyTheLayoutsThePhoneHasKeyboardsFor) {
    struct Row {
        std::string layout;
        std::string variant;
        std::optional<KeyboardLayout> expected;
    };
    const std::vector<Row> rows = {
        {.layout = "us", .variant = "", .expected = KeyboardLayout::latin},
        {.layout = "us", .variant = "mac", .expected = KeyboardLayout::latin},
        {.layout = "us", .variant = "intl", .expected = KeyboardLayout::latin},
        {.layout = "gb", .variant = "", .expected = KeyboardLayout::latin},
        {.layout = "kr", .variant = "", .expected = KeyboardLayout::korean},
        {.layout = "kr", .variant = "kr104", .expected = KeyboardLayout::korean},
        {.layout = "us", .variant = "dvorak", .expected = std::nullopt},
        {.layout = "us", .variant = "alt-intl", .expected = std::nullopt},
        {.layout = "gb", .variant = "mac", .expected = std::nullopt},
        {.layout = "gb", .variant = "intl", .expected = std::nullopt},
        {.layout = "fr", .variant = "", .expected = std::nullopt},
        {.layout = "de", .variant = "mac", .expected = std::nullopt},
        {.layout = "US", .variant = "", .expected = std::nullopt},
        {.layout = "", .variant = "", .expected = std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layout + "(" + row.variant + ")");
        EXPECT_EQ(XkbKeyboardLayoutSource::phoneLayout({.layout = row.layout, .variant = row.variant}),
                  row.expected);
    }
}

TEST(XkbKeyboardLayout, TheActiveGroupPicksFromTheLists) {
    using Layout = XkbKeyboardLayoutSource::Layout;
    struct Row {
        std::string layouts;
        std::string variants;
        unsigned group;
        Layout expected;
    };
    const std::vector<Row> rows = {
        {.layouts = "us", .variants = "", .group = 0, .expected = {.layout = "us", .variant = ""}},
        {.layouts = "us,kr", .variants = "mac,", .group = 0, .expected = {.layout = "us", .variant = "mac"}},
        {.layouts = "us,kr", .variants = "mac,", .group = 1, .expected = {.layout = "kr", .variant = ""}},
        {.layouts = "fr,us",
         .variants = ",intl",
         .group = 1,
         .expected = {.layout = "us", .variant = "intl"}},
        // Fewer variants than layouts: the rest have none.
        {.layouts = "us,kr,gb", .variants = "mac", .group = 2, .expected = {.layout = "gb", .variant = ""}},
        // Past the last group XKB wraps around.
        {.layouts = "us,kr",
         .variants = ",kr104",
         .group = 3,
         .expected = {.layout = "kr", .variant = "kr104"}},
        {.layouts = "", .variants = "", .group = 1, .expected = {.layout = "", .variant = ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layouts + " / " + row.variants + " #" + std::to_string(row.group));
        EXPECT_EQ(XkbKeyboardLayoutSource::activeLayout(row.layouts, row.variants, row.group), row.expected);
    }
}

class X11AdaptersTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(xvfb.display().empty()); }

    int run(std::vector<std::string> args) { return runOnDisplay(xvfb.display(), std::move(args)); }

    Xvfb xvfb{"1280x800x24"};
};

TEST_F(X11AdaptersTest, KeyboardLayoutFollowsSetxkbmap) {
    struct Row {
        std::vector<std::string> setxkbmap;
        std::optional<KeyboardLayout> expected;
    };
    const std::vector<Row> rows = {
        {.setxkbmap = {"kr"}, .expected = KeyboardLayout::korean},
        {.setxkbmap = {"us"}, .expected = KeyboardLayout::latin},
        {.setxkbmap = {"fr"}, .expected = std::nullopt},
        {.setxkbmap = {"us", "-variant", "mac"}, .expected = KeyboardLayout::latin},
        {.setxkbmap = {"us", "-variant", "dvorak"}, .expected = std::nullopt},
        {.setxkbmap = {"gb"}, .expected = KeyboardLayout::latin},
        {.setxkbmap = {"kr", "-variant", "kr104"}, .expected = KeyboardLayout::korean},
    };
    // Outlives the source, whose watch thread may still be calling it.
    ChangeCounter changes;
    XkbKeyboardLayoutSource source({.display = xvfb.display()});
    source.setOnChange(changes.callback());
    for (const auto& row : rows) {
        std::string name;
        for (const auto& arg : row.setxkbmap) {
            name += arg + " ";
        }
        SCOPED_TRACE(name);
        int seen = changes.count();
        ASSERT_EQ(setKeyboardLayout(xvfb.display(), row.setxkbmap), 0);
        // setxkbmap loads the keymap and then names it in the root window's
        // property: two changes, and only after the second does the layout
        // read as the new one. Each change is a time to read it again.
        std::optional<KeyboardLayout> read;
        do {
            ASSERT_TRUE(changes.waitPast(seen)) << "last read: " << (read ? int(*read) : -1);
            seen = changes.count();
            read = source.current();
        } while (read != row.expected);
    }
}

TEST_F(X11AdaptersTest, KeyboardLayoutFollowsTheActiveGroup) {
    ASSERT_EQ(setKeyboardLayout(xvfb.display(), {"-layout", "gb,kr"}), 0);
    // Outlives the source, whose watch thread may still be calling it.
    ChangeCounter changes;
    XkbKeyboardLayoutSource source({.display = xvfb.display()});
    source.setOnChange(changes.callback());
    EXPECT_EQ(source.current(), KeyboardLayout::latin);

    for (const auto& [group, expected] :
         {std::pair{1u, KeyboardLayout::korean}, std::pair{0u, KeyboardLayout::latin}}) {
        SCOPED_TRACE(group);
        const int seen = changes.count();
        ASSERT_TRUE(lockKeyboardGroup(xvfb.display(), group));
        EXPECT_TRUE(changes.waitPast(seen));
        EXPECT_EQ(source.current(), expected);
    }
}

TEST_F(X11AdaptersTest, PermissionsFollowTheServersExtensions) {
    X11Permissions permissions({.display = xvfb.display()});
    EXPECT_TRUE(permissions.screenAllowed());
    EXPECT_TRUE(permissions.inputAllowed());
}

TEST_F(X11AdaptersTest, OneScreenIsOnePrimaryDisplayOfItsSize) {
    XRandrDisplayList list({.display = xvfb.display()});
    const auto displays = list.displays();
    ASSERT_TRUE(displays.has_value());
    ASSERT_EQ(displays->size(), 1u);
    const auto& only = displays->front();
    EXPECT_TRUE(only.primary);
    EXPECT_EQ(only.bounds, (Rect{.x = 0, .y = 0, .width = 1280, .height = 800}));
    EXPECT_FALSE(only.name.empty());
    EXPECT_NE(only.id, 0u);
}

TEST_F(X11AdaptersTest, DisplaysFollowTheServersMonitors) {
    // Outlives the list, whose watch thread may still be calling it.
    ChangeCounter changes;
    XRandrDisplayList list({.display = xvfb.display()});
    list.setOnChange(changes.callback());
    const auto before = list.displays();
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->size(), 1u);

    int seen = changes.count();
    ASSERT_EQ(run({"xrandr", "--display", xvfb.display(), "--setmonitor", "virtual",
                   "640/169x400/106+200+100", "none"}),
              0);
    EXPECT_TRUE(changes.waitPast(seen));
    const auto two = list.displays();
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0], before->front());
    EXPECT_FALSE((*two)[1].primary);
    EXPECT_EQ((*two)[1].name, "virtual");
    EXPECT_EQ((*two)[1].bounds, (Rect{.x = 200, .y = 100, .width = 640, .height = 400}));
    EXPECT_NE((*two)[1].id, (*two)[0].id);

    seen = changes.count();
    ASSERT_EQ(run({"xrandr", "--display", xvfb.display(), "--delmonitor", "virtual"}), 0);
    EXPECT_TRUE(changes.waitPast(seen));
    EXPECT_EQ(list.displays(), before);
}

TEST_F(X11AdaptersTest, DisplaysFollowAMonitorUnpluggedAndTheScreenShrunk) {
    HALVORINE_NEED_SERVICE("HALVORINE_XRANDR", "xrandr with RandR 1.5 monitors");
    ChangeCounter changes;
    XRandrDisplayList list({.display = xvfb.display()});
    list.setOnChange(changes.callback());

    int seen = changes.count();
    ASSERT_TRUE(
        setMonitors(xvfb.display(), {{.name = "left", .x = 0, .y = 0, .width = 640, .height = 800},
                                     {.name = "right", .x = 640, .y = 0, .width = 640, .height = 800}}));
    EXPECT_TRUE(changes.waitPast(seen));
    const auto two = list.displays();
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].bounds, (Rect{.x = 0, .y = 0, .width = 640, .height = 800}));
    EXPECT_EQ((*two)[1].bounds, (Rect{.x = 640, .y = 0, .width = 640, .height = 800}));

    seen = changes.count();
    ASSERT_TRUE(removeMonitor(xvfb.display(), "right"));
    ASSERT_TRUE(resizeScreen(xvfb.display(), 640, 800));
    EXPECT_TRUE(changes.waitPast(seen));
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto one = list.displays();
        return one && one->size() == 1 &&
               one->front().bounds == Rect{.x = 0, .y = 0, .width = 640, .height = 800};
    })) << "the list still shows the unplugged monitor or the old screen";
}

// Xlib ends the process when its server goes away unless told otherwise;
// the watches must instead report the change and wind down.
TEST_F(X11AdaptersTest, WatchesOutliveTheServer) {
    auto layouts =
        std::make_unique<XkbKeyboardLayoutSource>(XkbKeyboardLayoutSource::Options{xvfb.display()});
    auto displays = std::make_unique<XRandrDisplayList>(XRandrDisplayList::Options{xvfb.display()});
    ChangeCounter layoutChanges;
    ChangeCounter displayChanges;
    layouts->setOnChange(layoutChanges.callback());
    displays->setOnChange(displayChanges.callback());

    xvfb.stop();
    EXPECT_TRUE(layoutChanges.waitPast(0));
    EXPECT_TRUE(displayChanges.waitPast(0));
    // What a read gives now depends on the machine: the server of a test
    // running alongside may already have taken the display number over.
    // Reading must still be safe.
    (void)layouts->current();
    (void)displays->displays();
    layouts.reset();
    displays.reset();
}

TEST(X11AdaptersWithoutDisplay, ReadNothingAndAllowNothing) {
    X11Permissions permissions({.display = absentDisplay});
    EXPECT_FALSE(permissions.screenAllowed());
    EXPECT_FALSE(permissions.inputAllowed());
    XRandrDisplayList list({.display = absentDisplay});
    EXPECT_EQ(list.displays(), std::nullopt);
    XkbKeyboardLayoutSource source({.display = absentDisplay});
    EXPECT_EQ(source.current(), std::nullopt);
    EXPECT_EQ(source.currentXkbLayout(), std::nullopt);
}

// A server may go away while a reader is still setting its connection up;
// that read gives nothing, and the process carries on.
TEST(X11AdaptersWithAServerLeavingAfterSetup, ReadNothingAndAllowNothing) {
    std::signal(SIGPIPE, SIG_IGN);
    ServerLeavingAfterSetup server;
    ASSERT_FALSE(server.display().empty());
    X11Permissions permissions({.display = server.display()});
    EXPECT_FALSE(permissions.screenAllowed());
    EXPECT_FALSE(permissions.inputAllowed());
    XRandrDisplayList list({.display = server.display()});
    EXPECT_EQ(list.displays(), std::nullopt);
    XkbKeyboardLayoutSource source({.display = server.display()});
    EXPECT_EQ(source.current(), std::nullopt);
}

} // namespace
} // namespace halvorine
