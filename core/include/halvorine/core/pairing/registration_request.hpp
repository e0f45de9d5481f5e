#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/uuid.hpp"

#include <optional>
#include <string>

namespace halvorine {

// A phone's request to pair. A phone that pairs again with a computer it
// already holds a credential for adds a renewal proof made with its previous
// secret.
struct RegistrationRequest {
    Uuid deviceID;
    std::string name; // not cut: the receiver checks it with isValid
    std::optional<Bytes> renewalProof;

    RegistrationRequest(Uuid deviceID, std::string name) : deviceID(deviceID), name(std::move(name)) {}

    // A non-empty name of at most 60 characters without a line break.
    bool isValid() const;

    // Decoding validates nothing; the receiver calls isValid.
    static RegistrationRequest fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const RegistrationRequest&, const RegistrationRequest&) = default;
};

} // namespace halvorine
