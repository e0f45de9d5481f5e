#include "halvorine/engine/listen/tls_session_listener.hpp"

#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/tls_listener.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace halvorine {
namespace {

SessionListener::State sessionState(TlsListener::State state) {
    switch (state) {
    case TlsListener::State::ready:
        return SessionListener::State::ready;
    case TlsListener::State::failed:
        return SessionListener::State::failed;
    case TlsListener::State::cancelled:
        break;
    }
    return SessionListener::State::cancelled;
}

std::unique_ptr<TlsListener> listenEverywhere(NetworkContext& network, const TlsParameters& parameters,
                                              std::uint16_t port) {
    try {
        return std::make_unique<TlsListener>(network, parameters, "::", port);
    } catch (const std::system_error& e) {
        // A kernel without IPv6 still serves IPv4 phones; any other error
        // (a port in use) is the caller's.
        if (e.code() != std::error_code(EAFNOSUPPORT, std::system_category())) {
            throw;
        }
    }
    return std::make_unique<TlsListener>(network, parameters, "0.0.0.0", port);
}

class TlsSessionListener final : public SessionListener {
  public:
    TlsSessionListener(std::unique_ptr<TlsListener> listener, std::shared_ptr<Executor> engine)
        : listener_(std::move(listener)), engine_(std::move(engine)) {}

    std::uint16_t port() const override { return listener_->port(); }

    void start(Handlers handlers) override {
        listener_->start(
            engine_,
            [onConnection = std::move(handlers.onConnection)](std::shared_ptr<PeerConnection> connection) {
                if (onConnection) {
                    onConnection(std::move(connection));
                }
            },
            [onState = std::move(handlers.onState)](TlsListener::State state, const std::string& error) {
                if (onState) {
                    onState(sessionState(state), error);
                }
            });
    }

    void cancel() override { listener_->cancel(); }

  private:
    std::unique_ptr<TlsListener> listener_;
    std::shared_ptr<Executor> engine_;
};

} // namespace

TlsSessionListenerFactory::TlsSessionListenerFactory(NetworkContext& network,
                                                     std::shared_ptr<Executor> engine)
    : network_(network), engine_(std::move(engine)) {}

std::shared_ptr<SessionListener> TlsSessionListenerFactory::listen(const std::vector<Pairing::Key>& keys,
                                                                   std::uint16_t port) {
    return std::make_shared<TlsSessionListener>(listenEverywhere(network_, Pairing::parameters(keys), port),
                                                engine_);
}

} // namespace halvorine
