#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/device_credential.hpp"

#include <string>
#include <string_view>

// Small builders shared by the pairing-record suites. Every secret here is a
// test-only value.
namespace halvorine::testing {

inline Uuid uuid(std::string_view text) {
    return *Uuid::parse(text);
}

// The n-th of a family of distinct identifiers.
inline Uuid deviceID(int n) {
    Uuid::Storage bytes{};
    bytes[0] = 0xD0;
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

inline constexpr std::string_view secretA = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view secretB = "fedcba9876543210fedcba9876543210";

inline DeviceCredential credential(int n, std::string_view secret = secretA) {
    return DeviceCredential(deviceID(n), "Phone " + std::to_string(n), std::string(secret), 1000.0 + n);
}

// `count` user-perceived characters of several bytes each ("e" and a
// combining acute accent), so byte or scalar counts would give other answers.
inline std::string accented(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += "e\xCC\x81";
    }
    return out;
}

} // namespace halvorine::testing
