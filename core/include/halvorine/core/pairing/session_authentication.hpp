#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/device_credential.hpp"

#include <string_view>

namespace halvorine {

// Proof that a phone holds a credential's secret without sending it: an
// HMAC-SHA256, keyed with the secret text as stored, over
//   label + purpose + "/" + DEVICE-ID + "/" + challenge.
// The host and the phone must build the same text byte for byte.
struct SessionAuthentication {
    // The product name and the protocol version. A new protocol version gets
    // a new label, so proofs never carry over between versions.
    static constexpr std::string_view proofLabel = "Halvorine/6/";
    // Answers a session's challenge nonce.
    static constexpr std::string_view sessionPurpose = "session";
    // Signs an invitation's session identifier when a phone pairs again.
    static constexpr std::string_view renewalPurpose = "renewal";

    Uuid deviceID;
    Bytes proof; // 32 bytes when made here; decoding does not check

    SessionAuthentication(Uuid deviceID, Bytes proof) : deviceID(deviceID), proof(std::move(proof)) {}
    // The phone's proof maker.
    SessionAuthentication(const DeviceCredential& credential, std::string_view challenge,
                          std::string_view purpose);

    // True exactly when this record names `credential` and carries its proof
    // over `challenge` for `purpose`; compared in constant time, and a proof
    // of any other length is false.
    bool verifies(const DeviceCredential& credential, std::string_view challenge,
                  std::string_view purpose) const;

    static SessionAuthentication fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const SessionAuthentication&, const SessionAuthentication&) = default;
};

} // namespace halvorine
