#pragma once

#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/testing/counting_executor.hpp"
#include "halvorine/core/testing/fake_connection.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/core/testing/test_phone.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/testing/fake_host_services.hpp"
#include "halvorine/engine/testing/held_queue.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace halvorine::testing {

inline const Uuid hostID = uuid("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C");

// The host controller on the manual clock over fakes of every port, with
// phones on in-memory connections and every published state kept.
class HostRig {
  public:
    ManualContext context;
    std::shared_ptr<testing::CountingExecutor> engineTasks =
        std::make_shared<testing::CountingExecutor>(context.makeExecutor());
    std::shared_ptr<Executor> engine = engineTasks;
    // Where the phones' events run; the engine's unless a test wants the
    // engine's tasks counted alone.
    std::shared_ptr<Executor> phoneEvents = engine;
    std::shared_ptr<Executor> network = context.makeExecutor();
    FakeHostServices fakes{engine, network};
    std::shared_ptr<HostModel> model;
    std::vector<HostState> published;
    std::vector<std::unique_ptr<TestPhone>> phones;
    // The host's end of each phone's connection, in the same order.
    std::vector<std::shared_ptr<FakeConnection>> hostSides;
    // Every line of the video-feedback log.
    std::vector<std::string> videoLog;
    // Where the model listens; the fake listeners take any.
    std::uint16_t sessionPort = 0;
    // Where the keyring is asked, as in the application: off the engine.
    std::shared_ptr<HeldQueue> keyring = std::make_shared<HeldQueue>(context.makeExecutor());

    ~HostRig() {
        model.reset();
        phones.clear();
        context.runPending();
    }

    // Stores a registry of these devices, as an earlier run would have.
    void pair(std::vector<DeviceCredential> devices) {
        VemoKeychain::save(*fakes.secrets, HostRegistration(hostID, std::move(devices)),
                           VemoKeychain::hostAccount);
    }

    HostModel& create() {
        model = HostModel::create(
            fakes.services(), engine,
            {.sessionPort = sessionPort,
             .captureQueues = [this](const std::string&) { return context.makeExecutor(); },
             .videoLog = [this](const std::string& line) { videoLog.push_back(line); },
             .onEngineThread =
                 [this] {
                     // Outside any task the test itself plays the engine thread.
                     return context.current() == nullptr || context.current() == &engineTasks->inner();
                 },
             .secretsQueue = keyring});
        // What the launch found in the keyring is there before the test
        // looks, as the first state.
        context.runPending();
        model->onStateChanged = [this](const HostState& state) { published.push_back(state); };
        return *model;
    }

    const HostState& state() const { return model->state(); }

    // Runs an asynchronous operation to its end; false when it never ended.
    template <class Operation> bool await(Operation operation) {
        bool done = false;
        operation([&done] { done = true; });
        context.runPending();
        return done;
    }

    bool start() {
        return await([this](auto done) { model->start(done); });
    }
    bool stop() {
        return await([this](auto done) { model->stop(done); });
    }

    // Starts and lets the listener become ready.
    void startListening() {
        bool done = false;
        model->start([&done] { done = true; });
        context.runPending();
        listener().becomeReady();
        context.runPending();
        ASSERT_TRUE(done);
        ASSERT_TRUE(state().running);
    }

    FakeSessionListener& listener() { return fakes.sessionListeners->last(); }

    // A phone of this device through the current listener, run until
    // nothing more happens.
    TestPhone& connect(const DeviceCredential& device, FakeSessionListener* through = nullptr) {
        auto host = (through ? *through : listener()).connect();
        auto phoneSide = std::make_shared<FakeConnection>(network);
        FakeConnection::link(host, phoneSide);
        hostSides.push_back(host);
        phones.push_back(std::make_unique<TestPhone>(phoneSide, phoneEvents, device));
        context.runPending();
        return *phones.back();
    }

    std::vector<SettingsStore::Value> writesOf(const std::string& key) const {
        std::vector<SettingsStore::Value> values;
        for (const auto& [written, value] : fakes.settings->writes) {
            if (written == key) {
                values.push_back(value);
            }
        }
        return values;
    }
};

// The parts of a state that tell the lifecycle apart, as one line.
inline std::string summary(const HostState& state) {
    std::ostringstream out;
    out << state.status;
    if (state.running) {
        out << " | running";
    }
    if (state.busy) {
        out << " | busy";
    }
    if (state.streaming) {
        out << " | streaming";
    }
    if (state.error) {
        out << " | error: " << *state.error;
    }
    return out.str();
}

inline std::vector<std::string> summaries(const std::vector<HostState>& states) {
    std::vector<std::string> lines;
    for (const HostState& state : states) {
        lines.push_back(summary(state));
    }
    return lines;
}

} // namespace halvorine::testing
