#pragma once

#include "halvorine/core/testing/fake_connection.hpp"
#include "halvorine/engine/ports/session_listener.hpp"

#include <memory>
#include <string>
#include <vector>

namespace halvorine::testing {

// A listener the test drives: it reports ready or failed when told to, and
// hands over in-memory connections made on `network`. Its cancelled report
// comes as a later task of `engine`, as a real listener's would.
class FakeSessionListener : public SessionListener, public std::enable_shared_from_this<FakeSessionListener> {
  public:
    FakeSessionListener(std::shared_ptr<Executor> engine, std::shared_ptr<Executor> network,
                        std::vector<Pairing::Key> keys, std::uint16_t port);

    std::uint16_t port() const override { return port_; }
    void start(Handlers handlers) override;
    void cancel() override;

    // --- the test's side
    void becomeReady();
    void fail(const std::string& error = "network is down");
    // A new connection on the network executor, handed to the owner and
    // returned for the test to link to a phone.
    std::shared_ptr<FakeConnection> connect();

    const std::vector<Pairing::Key>& keys() const { return keys_; }
    bool started() const { return started_; }
    bool cancelled() const { return cancelled_; }
    // Every connection handed over, in order.
    const std::vector<std::shared_ptr<FakeConnection>>& connections() const { return connections_; }

  private:
    std::shared_ptr<Executor> engine_;
    std::shared_ptr<Executor> network_;
    std::vector<Pairing::Key> keys_;
    std::uint16_t port_;
    Handlers handlers_;
    std::vector<std::shared_ptr<FakeConnection>> connections_;
    bool started_ = false;
    bool cancelled_ = false;
};

class FakeSessionListenerFactory : public SessionListenerFactory {
  public:
    // Connections are made on `network`, the engine's own executor when
    // none is given.
    explicit FakeSessionListenerFactory(std::shared_ptr<Executor> engine,
                                        std::shared_ptr<Executor> network = {})
        : engine_(engine), network_(network ? std::move(network) : std::move(engine)) {}

    // Port 0 takes the next of 50000, 50001, ...
    std::shared_ptr<SessionListener> listen(const std::vector<Pairing::Key>& keys,
                                            std::uint16_t port) override;

    // The port each listen() asked for, in order.
    std::vector<std::uint16_t> requestedPorts;
    // Every listener made, in order; the last is the newest.
    std::vector<std::shared_ptr<FakeSessionListener>> listeners;
    // While set, listen() throws as a taken port would.
    bool refuse = false;

    FakeSessionListener& last() { return *listeners.back(); }

  private:
    std::shared_ptr<Executor> engine_;
    std::shared_ptr<Executor> network_;
    std::uint16_t nextPort_ = 50000;
};

} // namespace halvorine::testing
