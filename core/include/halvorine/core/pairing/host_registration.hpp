#pragma once

#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/device_credential.hpp"
#include "halvorine/core/pairing/registration_authorization.hpp"
#include "halvorine/core/pairing/session_role.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace halvorine {

struct PairingInvite;
struct RegistrationRequest;

// This computer's registry of paired phones, the only pairing state it keeps.
// Invariants, set up by decoding and kept by every operation: at most 20
// devices, no two with one identifier, every one valid, and a control device
// that is registered, absent exactly when the list is empty.
//
// Every change either completes or throws RegistrationError::invalidRecord and
// leaves the registry as it was.
class HostRegistration {
  public:
    static constexpr std::size_t registrationLimit = 20;

    // Takes `devices` as given, unchecked; the control device is the first.
    HostRegistration(Uuid id, std::vector<DeviceCredential> devices);

    const Uuid& id() const { return id_; }
    // In pairing order, oldest first: the first is the earliest-paired phone.
    const std::vector<DeviceCredential>& devices() const { return devices_; }
    const std::optional<Uuid>& controllerID() const { return controllerID_; }

    // None for an unregistered phone.
    std::optional<SessionRole> role(const Uuid& deviceID) const;
    // Appends a new phone, or gives a registered one the new secret while it
    // keeps its name, place and pairing date.
    void registerDevice(const DeviceCredential& credential);
    // Unknown identifiers change nothing; the control device passes to the
    // earliest-paired phone that remains. By value: callers often pass the
    // identifier of a device in the list, which the removal moves.
    void revoke(Uuid deviceID);
    // Trims white space and line breaks from both ends first.
    void rename(const Uuid& deviceID, std::string_view name);
    void setController(const Uuid& deviceID);

    // Whether a registration request may be registered at once. Throws
    // invalidRecord for an invalid request or another computer's invitation,
    // expiredInvite once the invitation has expired.
    RegistrationAuthorization authorization(const RegistrationRequest& request, const PairingInvite& invite,
                                            Date now) const;

    // The stored form. Decoding fails as a whole: json::Error for a missing or
    // mistyped key, invalidRecord for too many, duplicate or invalid devices.
    // A control device that is no longer registered falls back to the first.
    static HostRegistration fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const HostRegistration&, const HostRegistration&) = default;

  private:
    const DeviceCredential* find(const Uuid& deviceID) const;

    Uuid id_;
    std::vector<DeviceCredential> devices_;
    std::optional<Uuid> controllerID_;
};

} // namespace halvorine
