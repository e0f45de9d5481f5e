#pragma once

#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/device_credential.hpp"
#include "halvorine/core/power/wake_target.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {

// The host's answer to a pairing request, which the phone keeps as its record
// of the paired computer: where to reach it, how to wake it, and the
// credential issued to the phone.
class RegisteredMac {
  public:
    // Longest computer name, in user-perceived characters.
    static constexpr std::size_t nameLimit = 80;
    static constexpr std::size_t wakeTargetLimit = 8;

    // Stores the values as given (the name is not cut); the optional fields
    // start out absent.
    RegisteredMac(Uuid id, std::string name, std::string address, DeviceCredential credential)
        : name(std::move(name)), address(std::move(address)), id_(id), credential_(std::move(credential)) {}

    const Uuid& id() const { return id_; }
    const DeviceCredential& credential() const { return credential_; }

    std::string name;
    std::string address;
    std::optional<std::string> localAddress;
    std::optional<std::string> tailscaleAddress;
    std::optional<std::vector<WakeTarget>> wakeTargets;

    // The phone's check after reading the record: a name of 1 to 80
    // characters, usable addresses (an empty optional one counts as none), a
    // valid credential and at most 8 valid wake targets.
    bool isValid() const;

    // The phone's routes to the computer. An empty stored address switches
    // its route off; an absent one falls back to `address` on the side where
    // `address` belongs.
    std::optional<std::string> resolvedLocalAddress() const;
    std::optional<std::string> resolvedTailscaleAddress() const;

    // Decoding validates nothing.
    static RegisteredMac fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const RegisteredMac&, const RegisteredMac&) = default;

  private:
    Uuid id_;
    DeviceCredential credential_;
};

} // namespace halvorine
