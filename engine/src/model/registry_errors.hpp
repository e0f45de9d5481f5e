#pragma once

#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/secret_store.hpp"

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

// What the user reads when the paired devices cannot be loaded. A keyring
// that cannot answer says which of its three ways it failed, since each asks
// something else of the user; nothing of it means the pairings are lost.
inline std::string loadText(const RegistrationError& error) {
    if (error.code() == RegistrationError::Code::storage) {
        switch (static_cast<SecretStore::Status>(error.status())) {
        case SecretStore::Status::locked:
            return L("Your keyring is locked. Unlock it in your desktop's keyring, then try again.");
        case SecretStore::Status::unavailable:
            return L("No keyring service is running. Start your desktop's keyring, then try again.");
        case SecretStore::Status::notAnswering:
            return L("The keyring service is not answering. Try again in a moment.");
        default:
            return L("Could not load your paired devices. Reopen Halvorine and try again.");
        }
    }
    return error.errorDescription();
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
