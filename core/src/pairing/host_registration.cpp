#include "halvorine/core/pairing/host_registration.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"

#include <algorithm>
#include <unordered_set>

namespace halvorine {
namespace {

RegistrationError invalidRecord() {
    return RegistrationError(RegistrationError::Code::invalidRecord);
}

std::optional<Uuid> firstID(const std::vector<DeviceCredential>& devices) {
    if (devices.empty()) {
        return std::nullopt;
    }
    return devices.front().id();
}

} // namespace

HostRegistration::HostRegistration(Uuid id, std::vector<DeviceCredential> devices)
    : id_(id), devices_(std::move(devices)), controllerID_(firstID(devices_)) {}

const DeviceCredential* HostRegistration::find(const Uuid& deviceID) const {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const DeviceCredential& d) { return d.id() == deviceID; });
    return it == devices_.end() ? nullptr : &*it;
}

std::optional<SessionRole> HostRegistration::role(const Uuid& deviceID) const {
    if (!find(deviceID)) {
        return std::nullopt;
    }
    return controllerID_ == deviceID ? SessionRole::controller : SessionRole::observer;
}

void HostRegistration::registerDevice(const DeviceCredential& credential) {
    if (!credential.isValid()) {
        throw invalidRecord();
    }
    if (const DeviceCredential* known = find(credential.id())) {
        // Pairing again changes only the secret: the phone keeps its name,
        // its place in the list and its first pairing date.
        const auto at = devices_.begin() + (known - devices_.data());
        *at = DeviceCredential(known->id(), known->name(), credential.secret(), known->createdAt());
    } else {
        if (devices_.size() >= registrationLimit) {
            throw invalidRecord();
        }
        devices_.push_back(credential);
    }
    if (!controllerID_) {
        controllerID_ = devices_.front().id();
    }
}

void HostRegistration::revoke(Uuid deviceID) {
    std::erase_if(devices_, [&](const DeviceCredential& d) { return d.id() == deviceID; });
    if (controllerID_ == deviceID) {
        controllerID_ = firstID(devices_);
    }
}

void HostRegistration::rename(const Uuid& deviceID, std::string_view name) {
    const std::string trimmed = unicode::trimmingWhitespace(name);
    if (trimmed.empty() || !unicode::isValidUtf8(trimmed) ||
        unicode::graphemeCount(trimmed) > DeviceCredential::nameLimit ||
        unicode::containsLineBreak(trimmed)) {
        throw invalidRecord();
    }
    const DeviceCredential* known = find(deviceID);
    if (!known) {
        throw invalidRecord();
    }
    const auto at = devices_.begin() + (known - devices_.data());
    *at = DeviceCredential(known->id(), trimmed, known->secret(), known->createdAt());
}

void HostRegistration::setController(const Uuid& deviceID) {
    if (!find(deviceID)) {
        throw invalidRecord();
    }
    controllerID_ = deviceID;
}

RegistrationAuthorization HostRegistration::authorization(const RegistrationRequest& request,
                                                          const PairingInvite& invite, Date now) const {
    if (!request.isValid() || invite.hostID != id_) {
        throw invalidRecord();
    }
    if (!(invite.expiresAt > now)) {
        throw RegistrationError(RegistrationError::Code::expiredInvite);
    }
    const DeviceCredential* known = find(request.deviceID);
    if (!known) {
        // A new phone: whether it still fits is for registerDevice to say.
        return RegistrationAuthorization::authorized();
    }
    if (request.renewalProof &&
        SessionAuthentication(request.deviceID, *request.renewalProof)
            .verifies(*known, invite.sessionID.upperText(), SessionAuthentication::renewalPurpose)) {
        return RegistrationAuthorization::authorized();
    }
    return RegistrationAuthorization::approvalRequired(RegistrationApproval{
        .id = Uuid::random(),
        .deviceID = known->id(),
        .name = known->name(),
        .hostID = invite.hostID,
        .sessionID = invite.sessionID,
        .expiresAt = invite.expiresAt,
        .previousSecret = known->secret(),
    });
}

HostRegistration HostRegistration::fromJson(const json::Value& v) {
    const json::Object o(v);
    HostRegistration registration(o.required<Uuid>("id"),
                                  o.required<std::vector<DeviceCredential>>("devices"));
    const auto& devices = registration.devices_;
    if (devices.size() > registrationLimit) {
        throw invalidRecord();
    }
    std::unordered_set<Uuid> seen;
    for (const auto& device : devices) {
        if (!seen.insert(device.id()).second) {
            throw invalidRecord();
        }
    }
    if (!std::all_of(devices.begin(), devices.end(), [](const DeviceCredential& d) { return d.isValid(); })) {
        throw invalidRecord();
    }
    // A control device that was removed behind our back falls back to the
    // earliest-paired phone rather than failing the whole registry.
    const auto controller = o.optional<Uuid>("controllerID");
    if (controller && registration.find(*controller)) {
        registration.controllerID_ = controller;
    }
    return registration;
}

json::Value HostRegistration::toJson() const {
    return json::Builder().set("id", id_).set("devices", devices_).set("controllerID", controllerID_).build();
}

} // namespace halvorine
