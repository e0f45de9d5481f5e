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

class TlsParameters;

// Accepts TCP connections and hands each one, not yet started, to its
// owner; the TLS handshake runs when the connection's peer starts it.
class TlsListener {
  public:
    using ConnectionHandler = std::function<void(std::shared_ptr<PeerConnection>)>;

    // Binds and listens at once, on a numeric address ("127.0.0.1", "::");
    // port 0 takes any free port. Throws std::system_error when it cannot.
    TlsListener(asio::io_context& context, const TlsParameters& parameters, const std::string& address,
                std::uint16_t port);
    // Cancels.
    ~TlsListener();
    TlsListener(const TlsListener&) = delete;
    TlsListener& operator=(const TlsListener&) = delete;

    std::uint16_t port() const;
    // Every accepted connection is handed to `handler` as a task of
    // `deliver` (the engine thread).
    void start(std::shared_ptr<Executor> deliver, ConnectionHandler handler);
    // Stops accepting. Connections already handed out are not touched.
    void cancel();

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace halvorine
