#include "halvorine/engine/testing/fake_session_listener.hpp"

#include <system_error>

namespace halvorine::testing {

FakeSessionListener::FakeSessionListener(std::shared_ptr<Executor> engine, std::shared_ptr<Executor> network,
                                         std::vector<Pairing::Key> keys, std::uint16_t port)
    : engine_(std::move(engine)), network_(std::move(network)), keys_(std::move(keys)), port_(port) {}

void FakeSessionListener::start(Handlers handlers) {
    handlers_ = std::move(handlers);
    started_ = true;
}

void FakeSessionListener::cancel() {
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    engine_->post([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->handlers_.onState) {
            self->handlers_.onState(State::cancelled, "");
        }
    });
}

void FakeSessionListener::becomeReady() {
    handlers_.onState(State::ready, "");
}

void FakeSessionListener::fail(const std::string& error) {
    handlers_.onState(State::failed, error);
}

std::shared_ptr<FakeConnection> FakeSessionListener::connect() {
    auto connection = std::make_shared<FakeConnection>(network_);
    connections_.push_back(connection);
    handlers_.onConnection(connection);
    return connection;
}

std::shared_ptr<SessionListener> FakeSessionListenerFactory::listen(const std::vector<Pairing::Key>& keys,
                                                                    std::uint16_t port) {
    requestedPorts.push_back(port);
    if (refuse) {
        throw std::system_error(std::make_error_code(std::errc::address_in_use), "listen");
    }
    auto listener =
        std::make_shared<FakeSessionListener>(engine_, network_, keys, port == 0 ? nextPort_++ : port);
    listeners.push_back(listener);
    return listener;
}

} // namespace halvorine::testing
