#include "halvorine/core/base/hmac.hpp"

#include <cstdlib>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace halvorine::hmac {

Bytes sha256(ByteView key, ByteView message) {
    Bytes code(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    // OpenSSL wants a non-null key pointer even for an empty key.
    static const std::uint8_t none = 0;
    if (HMAC(EVP_sha256(), key.empty() ? &none : key.data(), static_cast<int>(key.size()), message.data(),
             message.size(), code.data(), &size) == nullptr) {
        // Only a broken crypto library gets here; a proof must never be
        // made from a half-filled buffer.
        std::abort();
    }
    code.resize(size);
    return code;
}

bool constantTimeEqual(ByteView a, ByteView b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace halvorine::hmac
