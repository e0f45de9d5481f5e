#pragma once

#include "halvorine/core/base/json_value.hpp"

#include <string>

namespace halvorine {

// The nonce a session must sign, fresh for each connection.
struct SessionChallenge {
    std::string nonce;

    static SessionChallenge fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const SessionChallenge&, const SessionChallenge&) = default;
};

} // namespace halvorine
