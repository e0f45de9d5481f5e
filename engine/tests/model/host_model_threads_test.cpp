// The host controller's capture runs under real threads: the engine on a
// thread of its own, each run's capture and audio queues on theirs, real
// H.264 encoders, and frames and sound pushed from the test's thread while
// phones come and go and the displays change.
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/core/testing/test_phone.hpp"
#include "halvorine/engine/capture/h264_video_encoder.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/testing/fake_host_services.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::credential;

const DisplayInfo display{.id = 1, .name = "Test", .bounds = {0, 0, 64, 40}, .primary = true};

CapturedFrame frameOf(int id) {
    PixelBuffer pixels = PixelBuffer::allocate(64, 40);
    for (int y = 0; y < 40; ++y) {
        std::fill(pixels.row(y), pixels.row(y) + 64 * 4, static_cast<std::uint8_t>(id * 7));
    }
    return {pixels, {{0, 0, 64, 40}}};
}

// The host on an engine thread of its own, with one phone's worth of fakes
// around it. Everything that touches the host or the phones runs there.
class ThreadedHost {
  public:
    ThreadedHost() {
        fakes.displays->list = std::vector<DisplayInfo>{display};
        VemoKeychain::save(*fakes.secrets,
                           HostRegistration(testing::deviceID(99), {credential(1), credential(2)}),
                           VemoKeychain::hostAccount);
        auto services = fakes.services();
        services.capture.encoders = std::make_shared<H264VideoEncoderFactory>();
        onEngine([&] {
            model = HostModel::create(
                std::move(services), engine,
                {.sessionPort = 0, .onEngineThread = [engine = engine.get()] { return engine->runsHere(); }});
            model->start([] {});
        });
        // The start opens the listener once the paired devices are read.
        waitFor([&] { return !fakes.sessionListeners->listeners.empty(); });
        onEngine([&] { fakes.sessionListeners->last().becomeReady(); });
        waitFor([&] { return model->state().running; });
    }
    ~ThreadedHost() {
        onEngine([&] {
            phones.clear();
            model.reset();
        });
    }

    // Runs `task` on the engine thread and waits for it.
    template <class Task> void onEngine(Task task) {
        std::promise<void> done;
        engine->post([&] {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Waits for a condition read on the engine thread; a hang is the test's
    // timeout's to catch.
    template <class Condition> void waitFor(Condition condition) {
        for (;;) {
            bool met = false;
            onEngine([&] { met = condition(); });
            if (met) {
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    testing::TestPhone& connect(const DeviceCredential& device) {
        onEngine([&] {
            auto host = fakes.sessionListeners->last().connect();
            auto phoneSide = std::make_shared<FakeConnection>(engine);
            FakeConnection::link(host, phoneSide);
            phones.push_back(std::make_unique<testing::TestPhone>(phoneSide, engine, device));
        });
        auto& phone = *phones.back();
        waitFor([&] { return phone.admitted(); });
        return phone;
    }

    int video(const testing::TestPhone& phone) {
        int count = 0;
        onEngine([&] {
            count =
                static_cast<int>(std::count_if(phone.frames.begin(), phone.frames.end(),
                                               [](const auto& f) { return f.first == Wire::Kind::video; }));
        });
        return count;
    }

    // Shows new pictures, from this thread as a capture's own would, until
    // the phone has `count` more frames.
    void showUntil(const testing::TestPhone& phone, int count) {
        const int target = video(phone) + count;
        for (int id = 0; video(phone) < target; ++id) {
            if (auto capture = fakes.displayCaptures->last()) {
                capture->deliver(frameOf(id % 30));
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    // Made first, ended last: once the fakes and the model are gone, waits
    // for the tasks that still hold the engine executor to let go, so that
    // its own reference is the last and ending it joins the thread. A thread
    // let go by its own task ends detached, maybe while the process exits,
    // and the random generator state it made would then read as leaked.
    struct EngineThread {
        std::shared_ptr<ThreadExecutor> executor = std::make_shared<ThreadExecutor>("test-engine");
        ~EngineThread() {
            while (executor.use_count() > 1) {
                std::this_thread::sleep_for(1ms);
            }
        }
    } engineThread;
    std::shared_ptr<ThreadExecutor> engine = engineThread.executor;
    testing::FakeHostServices fakes{engine};
    std::shared_ptr<HostModel> model;
    std::vector<std::unique_ptr<testing::TestPhone>> phones;
};

TEST(HostModelThreads, FramesCrossFromTheEncodersWhilePhonesComeAndGoAndTheDisplaysChange) {
    ThreadedHost host;
    auto& first = host.connect(credential(1));
    host.waitFor([&] { return host.model->captureRuns() == 1; });
    host.showUntil(first, 3);

    auto& second = host.connect(credential(2));
    host.showUntil(second, 3);

    // Rebuilt on the same display while frames keep coming.
    host.onEngine([&] { host.fakes.displays->change(host.fakes.displays->list); });
    host.waitFor([&] { return host.fakes.displayCaptures->made().size() == 2 && !host.model->state().busy; });
    host.showUntil(first, 3);
    host.showUntil(second, 3);

    host.onEngine([&] {
        first.peer->cancel();
        second.peer->cancel();
    });
    host.waitFor([&] { return host.model->captureRuns() == 0; });
    for (const auto& capture : host.fakes.displayCaptures->made()) {
        EXPECT_FALSE(capture->running());
    }
}

} // namespace
} // namespace halvorine
