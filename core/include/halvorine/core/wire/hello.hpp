#pragma once

#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <cstddef>
#include <string>

namespace halvorine {

// The first message of each side on every connection.
struct Hello {
    // A hello is a few dozen bytes; a larger payload is not one, and is
    // refused unread.
    static constexpr std::size_t maxEncodedSize = 1024;

    int version = Wire::version;
    std::string role; // "host", "client", "pairHost" or "pairClient"

    explicit Hello(std::string role) : role(std::move(role)) {}
    Hello(int version, std::string role) : version(version), role(std::move(role)) {}

    static Hello fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const Hello&, const Hello&) = default;
};

} // namespace halvorine
