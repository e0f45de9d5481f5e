#include "halvorine/core/pairing/pairing_invite.hpp"

#include "halvorine/core/base/base64.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"

#include <algorithm>

namespace halvorine {

PairingInvite::PairingInvite(Uuid hostID, std::string_view name, std::string address, std::uint16_t port,
                             Uuid sessionID, std::string secret, Date expiresAt)
    : hostID(hostID), name(unicode::graphemePrefix(name, nameLimit)), address(std::move(address)), port(port),
      sessionID(sessionID), secret(std::move(secret)), expiresAt(expiresAt) {}

std::string PairingInvite::identity() const {
    return "Halvorine-pair-" + sessionID.lowerText();
}

std::string PairingInvite::encoded() const {
    return std::string(prefix) + base64::encodeUrl(json::encode(*this));
}

PairingInvite PairingInvite::decode(std::string_view link, Date now) {
    const auto invalid = RegistrationError(RegistrationError::Code::invalidInvite);
    if (link.size() > linkLimit || !link.starts_with(prefix)) {
        throw invalid;
    }
    // Back to the standard alphabet with its padding, then the strict
    // decoder: a length that leaves a remainder of 1 cannot be padded and
    // fails there.
    std::string text(link.substr(prefix.size()));
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    text.append((4 - text.size() % 4) % 4, '=');
    const auto bytes = base64::decode(text);
    if (!bytes) {
        throw invalid;
    }
    const auto decoded = json::tryDecode<PairingInvite>(*bytes);
    if (!decoded) {
        throw invalid;
    }
    const PairingInvite& invite = *decoded;
    if (invite.version != currentVersion || invite.name.empty() ||
        unicode::graphemeCount(invite.name) > nameLimit || !VemoService::validAddress(invite.address) ||
        invite.port == 0 || !Pairing::valid(invite.secret)) {
        throw invalid;
    }
    if (!(invite.expiresAt > now && invite.expiresAt <= now + longestValidity)) {
        throw RegistrationError(RegistrationError::Code::expiredInvite);
    }
    return invite;
}

PairingInvite PairingInvite::fromJson(const json::Value& v) {
    const json::Object o(v);
    PairingInvite invite;
    invite.version = o.required<int>("v");
    invite.hostID = o.required<Uuid>("h");
    invite.name = o.required<std::string>("n");
    invite.address = o.required<std::string>("a");
    invite.port = o.required<std::uint16_t>("p");
    invite.sessionID = o.required<Uuid>("s");
    invite.secret = o.required<std::string>("k");
    invite.expiresAt = o.required<Date>("e");
    return invite;
}

json::Value PairingInvite::toJson() const {
    return json::Builder()
        .set("v", version)
        .set("h", hostID)
        .set("n", name)
        .set("a", address)
        .set("p", port)
        .set("s", sessionID)
        .set("k", secret)
        .set("e", expiresAt)
        .build();
}

} // namespace halvorine
