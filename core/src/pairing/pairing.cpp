#include "halvorine/core/pairing/pairing.hpp"

#include "base/random.hpp"
#include "halvorine/core/base/unicode.hpp"

#include <algorithm>
#include <array>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace halvorine::Pairing {

std::string generateCode() {
    std::array<std::uint8_t, codeLength / 2> bytes;
    detail::secureRandom(bytes.data(), bytes.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string code;
    code.reserve(codeLength);
    for (auto b : bytes) {
        code.push_back(digits[b >> 4]);
        code.push_back(digits[b & 15]);
    }
    return code;
}

std::string normalize(std::string_view text) {
    return unicode::removingWhitespace(unicode::lowercased(text), U'-');
}

bool valid(std::string_view text) {
    const std::string n = normalize(text);
    return n.size() == codeLength && std::all_of(n.begin(), n.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Bytes preSharedKey(std::string_view secret) {
    const std::string n = normalize(secret);
    Bytes key(SHA256_DIGEST_LENGTH);
    unsigned int size = 0;
    if (EVP_Digest(n.data(), n.size(), key.data(), &size, EVP_sha256(), nullptr) != 1 || size != key.size()) {
        std::abort();
    }
    return key;
}

} // namespace halvorine::Pairing
