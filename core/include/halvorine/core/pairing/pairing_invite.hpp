#pragma once

#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/uuid.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvorine {

// The short-lived invitation shown while pairing is open: everything a phone
// needs to reach the pairing listener and key its connection, packed into one
// link.
struct PairingInvite {
    static constexpr std::string_view prefix = "halvorine://pair/";
    static constexpr int currentVersion = 1;
    // Longest computer name, in user-perceived characters.
    static constexpr std::size_t nameLimit = 80;
    // Longest link a reader accepts, in UTF-8 bytes.
    static constexpr std::size_t linkLimit = 4096;
    // The longest validity a reader believes; the host's own invitations
    // claim less.
    static constexpr double longestValidity = 180;

    int version = currentVersion;
    Uuid hostID;
    std::string name;
    std::string address;
    std::uint16_t port = 0;
    Uuid sessionID;
    std::string secret;
    Date expiresAt = 0;

    // Version 1; keeps the first 80 characters of `name`.
    PairingInvite(Uuid hostID, std::string_view name, std::string address, std::uint16_t port, Uuid sessionID,
                  std::string secret, Date expiresAt);

    // The pairing listener's pre-shared-key identity: "Halvorine-pair-<sessionID>".
    std::string identity() const;
    // The link: the prefix and the URL-safe, unpadded base64 of the JSON
    // object. Throws json::Error when the record cannot be written.
    std::string encoded() const;
    // Reads a link (the phone's side). Throws RegistrationError: invalidInvite
    // for anything malformed, expiredInvite when `now` is not before the
    // expiry or the expiry lies more than 180 seconds ahead.
    static PairingInvite decode(std::string_view link, Date now);

    // Checks presence and JSON types only; decode validates.
    static PairingInvite fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const PairingInvite&, const PairingInvite&) = default;

  private:
    PairingInvite() = default;
};

} // namespace halvorine
