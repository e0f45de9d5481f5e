#include "halvorine/core/pairing/session_authentication.hpp"

#include "halvorine/core/base/hmac.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/wire/wire.hpp"

namespace halvorine {
namespace {

static_assert(Wire::version == 6, "the proof label names the protocol version: change both together");

Bytes makeProof(std::string_view secret, const Uuid& deviceID, std::string_view challenge,
                std::string_view purpose) {
    std::string message;
    message.reserve(SessionAuthentication::proofLabel.size() + purpose.size() + 38 + challenge.size());
    message.append(SessionAuthentication::proofLabel)
        .append(purpose)
        .append("/")
        .append(deviceID.upperText())
        .append("/")
        .append(challenge);
    return hmac::sha256(asBytes(secret), asBytes(message));
}

} // namespace

SessionAuthentication::SessionAuthentication(const DeviceCredential& credential, std::string_view challenge,
                                             std::string_view purpose)
    : deviceID(credential.id()), proof(makeProof(credential.secret(), credential.id(), challenge, purpose)) {}

bool SessionAuthentication::verifies(const DeviceCredential& credential, std::string_view challenge,
                                     std::string_view purpose) const {
    if (deviceID != credential.id()) {
        return false;
    }
    return hmac::constantTimeEqual(proof, makeProof(credential.secret(), deviceID, challenge, purpose));
}

SessionAuthentication SessionAuthentication::fromJson(const json::Value& v) {
    const json::Object o(v);
    return SessionAuthentication(o.required<Uuid>("deviceID"), o.required<Bytes>("proof"));
}

json::Value SessionAuthentication::toJson() const {
    return json::Builder().set("deviceID", deviceID).set("proof", proof).build();
}

} // namespace halvorine
