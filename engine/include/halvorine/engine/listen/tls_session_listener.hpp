#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/engine/ports/session_listener.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace halvorine {

class NetworkContext;

// Session listeners as TLS listeners on every address of this computer, IPv6
// and IPv4 alike (IPv4 only where the system has no IPv6). They accept on the
// network context and report on the engine thread.
class TlsSessionListenerFactory final : public SessionListenerFactory {
  public:
    // Both outlive every listener made here.
    TlsSessionListenerFactory(NetworkContext& network, std::shared_ptr<Executor> engine);

    std::shared_ptr<SessionListener> listen(const std::vector<Pairing::Key>& keys,
                                            std::uint16_t port) override;

  private:
    NetworkContext& network_;
    std::shared_ptr<Executor> engine_;
};

} // namespace halvorine
