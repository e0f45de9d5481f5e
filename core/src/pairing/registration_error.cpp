#include "halvorine/core/pairing/registration_error.hpp"

#include "halvorine/core/base/localization.hpp"

namespace halvorine {
namespace {

const char* englishText(RegistrationError::Code code) {
    switch (code) {
    case RegistrationError::Code::storage:
        return "Could not save pairing information. Unlock your device and try again.";
    case RegistrationError::Code::invalidInvite:
        return "Check that this is a Halvorine pairing QR code.";
    case RegistrationError::Code::expiredInvite:
        return "This QR code has expired. Open a new one on the computer.";
    case RegistrationError::Code::invalidRecord:
        return "Could not read pairing information. Reopen the app and try again.";
    }
    return "";
}

} // namespace

std::string RegistrationError::errorDescription() const {
    return L(englishText(code_));
}

// The English sentence: `what()` must not allocate or depend on the locale.
const char* RegistrationError::what() const noexcept {
    return englishText(code_);
}

} // namespace halvorine
