#pragma once

#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/uuid.hpp"

#include <string>

namespace halvorine {

class HostRegistration;
struct PairingInvite;
struct RegistrationRequest;

// A known phone asking to pair again without a valid renewal proof; it waits
// for the user's decision. Made only by HostRegistration::authorization and
// never sent anywhere.
struct RegistrationApproval {
    Uuid id;          // fresh, names the approval to the interface presenting it
    Uuid deviceID;    // the registered phone
    std::string name; // the name the registry holds, not the requested one
    Uuid hostID;
    Uuid sessionID;
    Date expiresAt = 0;
    std::string previousSecret;

    // Re-checks the approval when the user allows it: still the same phone,
    // registry and invitation, not expired, and the phone neither removed
    // nor re-keyed since. The request's name and proof are not looked at.
    bool permits(const RegistrationRequest& request, const HostRegistration& host,
                 const PairingInvite& invite, Date now) const;

    friend bool operator==(const RegistrationApproval&, const RegistrationApproval&) = default;
};

} // namespace halvorine
