#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/net/peer_connection.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace asio {
class io_context;
}

namespace halvorine {

class NetworkContext;
class TlsParameters;

// Accepts TCP connections and hands each one, not yet started, to its
// owner; the TLS handshake runs when the connection's peer starts it.
class TlsListener {
  public:
    enum class State {
        ready,     // accepting
        failed,    // accepting stopped for good, with the platform's error text
        cancelled, // after cancel(): nothing more is handed out
    };

    using ConnectionHandler = std::function<void(std::shared_ptr<PeerConnection>)>;
    using StateHandler = std::function<void(State state, const std::string& error)>;

    // Binds and listens at once, on a numeric address ("127.0.0.1", "::");
    // the IPv6 any-address takes IPv4 connections too. Port 0 takes any free
    // port. Throws std::system_error when it cannot (a port in use). The
    // connections it accepts are spread over the network's threads, or all
    // kept on `context`, which must then be run by one thread.
    TlsListener(NetworkContext& network, const TlsParameters& parameters, const std::string& address,
                std::uint16_t port);
    TlsListener(asio::io_context& context, const TlsParameters& parameters, const std::string& address,
                std::uint16_t port);
    // Cancels.
    ~TlsListener();
    TlsListener(const TlsListener&) = delete;
    TlsListener& operator=(const TlsListener&) = delete;

    std::uint16_t port() const;
    // Called once. Every accepted connection is handed to `handler`, and
    // every state to `onState`, as tasks of `deliver` (the engine thread):
    // ready once accepting has begun, failed when accepting cannot go on (a
    // shortage of descriptors or memory, or a connection lost before it was
    // taken, is retried instead), cancelled once after cancel().
    void start(std::shared_ptr<Executor> deliver, ConnectionHandler handler, StateHandler onState = {});
    // Stops accepting and closes the listening socket; connections already
    // handed out are not touched. Once called (on the `deliver` thread),
    // nothing more reaches the handler: a connection accepted but not yet
    // handed out is closed instead. Cancelled is reported once the
    // listening socket and those connections are closed, and then `closed`
    // runs, as tasks of `deliver` (on the network context when start() was
    // never called).
    void cancel(std::function<void()> closed = {});

  private:
    struct Impl;
    TlsListener(std::shared_ptr<Impl> impl, const std::string& address, std::uint16_t port);
    std::shared_ptr<Impl> impl_;
};

} // namespace halvorine
