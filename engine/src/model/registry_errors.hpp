#pragma once

#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/pairing/registration_error.hpp"

#include <exception>
#include <string>

namespace halvorine::registry_errors {

// What the user reads when a change of the paired devices fails: the
// registry's or the store's own sentence. A record that cannot be written
// at all (a date that is not a number) reads, as at loading, like one that
// cannot be read: to the user the two are the same.
inline std::string text(const std::exception& error) {
    if (const auto* registration = dynamic_cast<const RegistrationError*>(&error)) {
        return registration->errorDescription();
    }
    return RegistrationError(RegistrationError::Code::invalidRecord).errorDescription();
}

// What the user reads when the session listener cannot be started again
// after a change of keys. Every failure of a listener (a port taken, a
// network that fails or never comes up) reads as the network sentence the
// listener itself shows.
inline std::string restartText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RegistrationError& registration) {
        return registration.errorDescription();
    } catch (...) {
        return L("Check your network connection, then try again.");
    }
}

} // namespace halvorine::registry_errors
