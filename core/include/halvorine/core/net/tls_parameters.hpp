#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// OpenSSL's SSL_CTX, named without pulling its headers into every user.
struct ssl_ctx_st;

namespace halvorine {

// The network parameters of a connection: TLS 1.2 keyed only by pre-shared
// keys, one cipher suite (PSK-AES128-GCM-SHA256), no certificates, no
// tickets, no resumption, no identity hint; TCP with no-delay. One value
// serves both ends: a listener holds every key and lets the identity the
// client offers choose one, a connecting client offers the identity of the
// first pair only.
class TlsParameters {
  public:
    struct KeyTable;

    explicit TlsParameters(std::shared_ptr<const KeyTable> keys);

    // A new OpenSSL context for the accepting end. Connections made from it
    // keep it (and the keys) alive.
    std::shared_ptr<ssl_ctx_st> listenerContext() const;
    // A new OpenSSL context for the connecting end.
    std::shared_ptr<ssl_ctx_st> connectorContext() const;

    // The identities, in key-list order. The keys themselves stay inside.
    std::vector<std::string> identities() const;

    // Small writes are sent at once instead of being coalesced.
    bool noDelay() const { return true; }

  private:
    std::shared_ptr<const KeyTable> keys_;
};

namespace Pairing {

// One pair of a key list. The secret is a code in any case and with any
// spaces or hyphens; the key is the digest of its normalised text.
struct Key {
    std::string identity;
    std::string secret;
};

// Cannot fail: a secret that is not a valid code still yields a key, so
// callers check secrets before they store them. With an empty list no
// handshake can succeed. Where an identity appears twice, its first key
// counts.
TlsParameters parameters(const std::vector<Key>& keys);
// The single pair ("Halvorine-v1", code).
TlsParameters parameters(std::string_view code);

} // namespace Pairing
} // namespace halvorine
