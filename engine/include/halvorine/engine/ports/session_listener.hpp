#pragma once

#include "halvorine/core/net/peer_connection.hpp"
#include "halvorine/core/net/tls_parameters.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halvorine {

// A TLS listener keyed with pre-shared keys: the door for paired phones, with
// one key per paired device, and while an invitation is open the door for the
// phone being paired, with the invitation's one key.
class SessionListener {
  public:
    enum class State { ready, failed, cancelled };
    struct Handlers {
        // Every decisive state, on the engine thread; `error` says why a
        // listener failed.
        std::function<void(State state, const std::string& error)> onState;
        // Every accepted connection, not yet started, on the engine thread.
        std::function<void(std::shared_ptr<PeerConnection> connection)> onConnection;
    };

    virtual ~SessionListener() = default;
    virtual std::uint16_t port() const = 0;
    virtual void start(Handlers handlers) = 0;
    // Stops accepting; reports cancelled once, later.
    virtual void cancel() = 0;
};

class SessionListenerFactory {
  public:
    virtual ~SessionListenerFactory() = default;
    // Binds at once (port 0 takes a free port); throws std::system_error
    // when it cannot.
    virtual std::shared_ptr<SessionListener> listen(const std::vector<Pairing::Key>& keys,
                                                    std::uint16_t port) = 0;
};

} // namespace halvorine
