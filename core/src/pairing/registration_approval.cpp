#include "halvorine/core/pairing/registration_approval.hpp"

#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registration_request.hpp"

#include <algorithm>

namespace halvorine {

bool RegistrationApproval::permits(const RegistrationRequest& request, const HostRegistration& host,
                                   const PairingInvite& invite, Date now) const {
    if (!request.isValid() || request.deviceID != deviceID || host.id() != hostID ||
        invite.hostID != hostID || invite.sessionID != sessionID || invite.expiresAt != expiresAt ||
        !(expiresAt > now)) {
        return false;
    }
    return std::any_of(host.devices().begin(), host.devices().end(), [&](const DeviceCredential& d) {
        return d.id() == deviceID && d.secret() == previousSecret;
    });
}

} // namespace halvorine
