#pragma once

#include "halvorine/core/pairing/registration_approval.hpp"

#include <optional>

namespace halvorine {

// Whether a registration request may be registered at once, or needs the
// user's approval first.
class RegistrationAuthorization {
  public:
    enum class Case { approvalRequired, authorized };

    static RegistrationAuthorization authorized() { return RegistrationAuthorization(std::nullopt); }
    static RegistrationAuthorization approvalRequired(RegistrationApproval approval) {
        return RegistrationAuthorization(std::move(approval));
    }

    Case kind() const { return approval_ ? Case::approvalRequired : Case::authorized; }
    // The pending approval of `approvalRequired`; none when authorized.
    const std::optional<RegistrationApproval>& approval() const { return approval_; }

    friend bool operator==(const RegistrationAuthorization&, const RegistrationAuthorization&) = default;

  private:
    explicit RegistrationAuthorization(std::optional<RegistrationApproval> approval)
        : approval_(std::move(approval)) {}

    std::optional<RegistrationApproval> approval_;
};

} // namespace halvorine
