#include "halvorine/core/net/tls_parameters.hpp"

#include "halvorine/core/pairing/pairing.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace halvorine {

// Immutable once built; the keys are wiped when the last context and the
// last parameters value holding them are gone.
struct TlsParameters::KeyTable {
    struct Entry {
        std::string identity;
        Bytes key;
    };
    std::vector<Entry> entries;

    ~KeyTable() {
        for (auto& e : entries) {
            OPENSSL_cleanse(e.key.data(), e.key.size());
        }
    }

    const Entry* find(std::string_view identity) const {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.identity == identity; });
        return it == entries.end() ? nullptr : &*it;
    }
};

namespace {

using KeyTableRef = std::shared_ptr<const TlsParameters::KeyTable>;

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "fatal: %s\n", what);
    std::abort();
}

void freeKeyTable(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<KeyTableRef*>(pointer);
}

// The key table hangs off the context itself, so the callbacks below, which
// OpenSSL calls with nothing but the connection, find it without any global
// state, and it lives exactly as long as the context.
int keyTableIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeKeyTable);
    if (index < 0) {
        fatal("no OpenSSL ex-data index");
    }
    return index;
}

const TlsParameters::KeyTable* keyTableOf(SSL* ssl) {
    const auto* ref =
        static_cast<const KeyTableRef*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), keyTableIndex()));
    return ref ? ref->get() : nullptr;
}

unsigned int copyKey(const Bytes& key, unsigned char* out, unsigned int capacity) {
    if (key.size() > capacity) {
        return 0;
    }
    std::memcpy(out, key.data(), key.size());
    return static_cast<unsigned int>(key.size());
}

unsigned int serverKey(SSL* ssl, const char* identity, unsigned char* psk, unsigned int capacity) {
    const auto* table = keyTableOf(ssl);
    const auto* entry = table && identity ? table->find(identity) : nullptr;
    // Zero refuses the identity and fails the handshake.
    return entry ? copyKey(entry->key, psk, capacity) : 0;
}

unsigned int clientKey(SSL* ssl, const char* /*hint*/, char* identity, unsigned int identityCapacity,
                       unsigned char* psk, unsigned int capacity) {
    const auto* table = keyTableOf(ssl);
    if (!table || table->entries.empty()) {
        return 0;
    }
    const auto& entry = table->entries.front();
    if (entry.identity.size() + 1 > identityCapacity) {
        return 0;
    }
    std::memcpy(identity, entry.identity.c_str(), entry.identity.size() + 1);
    return copyKey(entry.key, psk, capacity);
}

std::shared_ptr<ssl_ctx_st> makeContext(const KeyTableRef& keys, bool server) {
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!ctx) {
        fatal("cannot make a TLS context");
    }
    std::shared_ptr<ssl_ctx_st> owned(ctx, SSL_CTX_free);
    const bool configured = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                            SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                            SSL_CTX_set_cipher_list(ctx, "PSK-AES128-GCM-SHA256") == 1 &&
                            SSL_CTX_set_ex_data(ctx, keyTableIndex(), new KeyTableRef(keys)) == 1;
    if (!configured) {
        fatal("cannot configure a TLS context");
    }
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    if (server) {
        SSL_CTX_set_psk_server_callback(ctx, serverKey);
    } else {
        SSL_CTX_set_psk_client_callback(ctx, clientKey);
    }
    return owned;
}

} // namespace

TlsParameters::TlsParameters(std::shared_ptr<const KeyTable> keys) : keys_(std::move(keys)) {}

std::shared_ptr<ssl_ctx_st> TlsParameters::listenerContext() const {
    return makeContext(keys_, true);
}

std::shared_ptr<ssl_ctx_st> TlsParameters::connectorContext() const {
    return makeContext(keys_, false);
}

std::vector<std::string> TlsParameters::identities() const {
    std::vector<std::string> out;
    for (const auto& e : keys_->entries) {
        out.push_back(e.identity);
    }
    return out;
}

namespace Pairing {

TlsParameters parameters(const std::vector<Key>& keys) {
    auto table = std::make_shared<TlsParameters::KeyTable>();
    for (const auto& pair : keys) {
        if (!table->find(pair.identity)) {
            table->entries.push_back({pair.identity, preSharedKey(pair.secret)});
        }
    }
    return TlsParameters(std::move(table));
}

TlsParameters parameters(std::string_view code) {
    return parameters({Key{"Halvorine-v1", std::string(code)}});
}

} // namespace Pairing
} // namespace halvorine
