#pragma once

#include "halvorine/core/net/peer_connection.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace asio {
class io_context;
}

namespace halvorine {

class TlsParameters;

// Connections over TCP and TLS on an Asio context, each on a strand of its
// own. Ready means the TLS handshake completed; the end of the stream and a
// TLS stream cut short without its closing alert both read as the end of
// the stream.
namespace AsioConnection {

// An outgoing connection to host:port, made when its peer starts it.
std::shared_ptr<PeerConnection> connect(asio::io_context& context, const TlsParameters& parameters,
                                        std::string host, std::uint16_t port);

} // namespace AsioConnection
} // namespace halvorine
