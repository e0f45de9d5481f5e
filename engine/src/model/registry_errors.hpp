#pragma once

#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/secret_store.hpp"
#include "halvorine/engine/registry/registry_keeper.hpp"

#include <exception>
#include <optional>
#include <string>

namespace halvorine::registry_errors {

// What the user reads when the decision on a pairing request fails: the
// registry's own sentence (an invitation that expired, a request that does
// not fit it).
inline std::string text(const std::exception& error) {
    if (const auto* registration = dynamic_cast<const RegistrationError*>(&error)) {
        return registration->errorDescription();
    }
    return RegistrationError(RegistrationError::Code::invalidRecord).errorDescription();
}

namespace detail {

// What a keyring that did not do what it was asked needs from the user;
// none for a failure no user can act on.
inline std::optional<std::string> keyringText(SecretStore::Status status) {
    switch (status) {
    case SecretStore::Status::locked:
        return L("Your keyring is locked. Unlock it in your desktop's keyring, then try again.");
    case SecretStore::Status::unavailable:
        return L("No keyring service is running. Start your desktop's keyring, then try again.");
    case SecretStore::Status::notAnswering:
        return L("The keyring service is not answering. Try again in a moment.");
    default:
        return std::nullopt;
    }
}

} // namespace detail

// What the user reads when the paired devices cannot be loaded. A keyring
// that cannot answer says which of its three ways it failed, since each asks
// something else of the user; nothing of it means the pairings are lost.
inline std::string loadText(const RegistryKeeper::Answer& answer) {
    if (answer.failure == RegistryKeeper::Failure::invalidRecord) {
        return RegistrationError(RegistrationError::Code::invalidRecord).errorDescription();
    }
    return detail::keyringText(answer.status)
        .value_or(L("Could not load your paired devices. Reopen Halvorine and try again."));
}

// What the user reads when a change of the paired devices was not stored:
// the keyring's state where it failed, since "unlock your device" fits no
// keyring here; otherwise the registry's own sentence, also for a phone that
// is no longer paired.
inline std::string changeText(const RegistryKeeper::Answer& answer) {
    if (answer.failure == RegistryKeeper::Failure::storage) {
        return detail::keyringText(answer.status)
            .value_or(L("Your keyring did not save the pairing information. Try again."));
    }
    if (answer.failure == RegistryKeeper::Failure::notLoaded) {
        return L("Could not load your paired devices. Reopen Halvorine and try again.");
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
