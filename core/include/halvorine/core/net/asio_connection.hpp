#pragma once

#include "halvorine/core/net/peer_connection.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace asio {
class io_context;
}

namespace halvorine {

class NetworkContext;
class TlsParameters;

// Connections over TCP and TLS on an Asio context, each on a strand of its
// own. Ready means the TLS handshake completed; the end of the stream and a
// TLS stream cut short without its closing alert both read as the end of
// the stream. A context given here must be run by one thread.
namespace AsioConnection {

// An outgoing connection to host:port, made when its peer starts it: on the
// network's next thread, or on the context given.
std::shared_ptr<PeerConnection> connect(NetworkContext& network, const TlsParameters& parameters,
                                        std::string host, std::uint16_t port);
std::shared_ptr<PeerConnection> connect(asio::io_context& context, const TlsParameters& parameters,
                                        std::string host, std::uint16_t port);

// Whether a connection closed with `reason` (its onClose text) during the
// handshake because the other side holds no key for the identity it was
// offered, or another key: a host that has forgotten the phone, never knew
// it, or has re-keyed it since.
bool refusedCredential(std::string_view reason);

} // namespace AsioConnection
} // namespace halvorine
