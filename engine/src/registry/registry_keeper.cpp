// The paired phones' registry: read and written on the secrets queue, one
// operation at a time, answered on the engine executor.
#include "halvorine/engine/registry/registry_keeper.hpp"

#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"

#include <utility>

namespace halvorine {
namespace {

using Answer = RegistryKeeper::Answer;
using Failure = RegistryKeeper::Failure;

// What a failure of the pairing layer means here.
Answer failed(const RegistrationError& error, std::optional<HostRegistration> registration) {
    if (error.code() == RegistrationError::Code::storage) {
        return {std::move(registration), Failure::storage, static_cast<SecretStore::Status>(error.status())};
    }
    return {std::move(registration), Failure::invalidRecord};
}

// On the secrets queue. A registry that was stored is taken as it is, once
// every phone in it is valid; only a keyring that says nothing is stored gets
// a fresh one.
Answer readOrMake(SecretStore& secrets) {
    try {
        auto loaded = VemoKeychain::load<HostRegistration>(secrets, VemoKeychain::hostAccount);
        const bool fresh = !loaded;
        HostRegistration registration = fresh ? HostRegistration(Uuid::random(), {}) : std::move(*loaded);
        for (const DeviceCredential& device : registration.devices()) {
            if (!device.isValid()) {
                return {std::nullopt, Failure::invalidRecord};
            }
        }
        if (fresh) {
            VemoKeychain::save(secrets, registration, VemoKeychain::hostAccount);
        }
        return {std::move(registration), std::nullopt};
    } catch (const RegistrationError& error) {
        return failed(error, std::nullopt);
    } catch (const std::exception&) {
        // Only a registry that cannot be written gets here; to the user it
        // is the same as one that cannot be read.
        return {std::nullopt, Failure::invalidRecord};
    }
}

} // namespace

std::shared_ptr<RegistryKeeper> RegistryKeeper::create(std::shared_ptr<SecretStore> secrets,
                                                       std::shared_ptr<Executor> engine,
                                                       std::shared_ptr<Executor> secretsQueue) {
    return std::make_shared<RegistryKeeper>(Private{}, std::move(secrets), std::move(engine),
                                            std::move(secretsQueue));
}

RegistryKeeper::RegistryKeeper(Private, std::shared_ptr<SecretStore> secrets,
                               std::shared_ptr<Executor> engine, std::shared_ptr<Executor> secretsQueue)
    : secrets_(std::move(secrets)), engine_(std::move(engine)),
      secretsQueue_(secretsQueue ? std::move(secretsQueue) : engine_) {}

void RegistryKeeper::load(Done done) {
    enqueue({.change = {}, .device = std::nullopt, .done = std::move(done)});
}

void RegistryKeeper::revoke(const Uuid& deviceID, Done done) {
    enqueue({.change = [deviceID](HostRegistration& registration) { registration.revoke(deviceID); },
             .device = deviceID,
             .done = std::move(done)});
}

void RegistryKeeper::rename(const Uuid& deviceID, std::string name, Done done) {
    enqueue({.change = [deviceID, name = std::move(name)](
                           HostRegistration& registration) { registration.rename(deviceID, name); },
             .device = deviceID,
             .done = std::move(done)});
}

void RegistryKeeper::setController(const Uuid& deviceID, Done done) {
    enqueue({.change = [deviceID](HostRegistration& registration) { registration.setController(deviceID); },
             .device = deviceID,
             .done = std::move(done)});
}

// A phone that is not paired yet is what pairing is for: no check.
void RegistryKeeper::registerDevice(const DeviceCredential& credential, Done done) {
    enqueue(
        {.change = [credential](HostRegistration& registration) { registration.registerDevice(credential); },
         .device = std::nullopt,
         .done = std::move(done)});
}

void RegistryKeeper::enqueue(Operation operation) {
    operations_.push_back(std::move(operation));
    if (!working_) {
        working_ = true;
        // Later, never inside the call that asked.
        engine_->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->next();
            }
        });
    }
}

void RegistryKeeper::next() {
    if (operations_.empty()) {
        working_ = false;
        return;
    }
    Operation operation = std::move(operations_.front());
    operations_.pop_front();
    if (!operation.change) {
        read(std::move(operation));
    } else {
        write(std::move(operation));
    }
}

void RegistryKeeper::read(Operation operation) {
    if (registration_) {
        finish(operation.done, {registration_, std::nullopt});
        return;
    }
    secretsQueue_->post([secrets = secrets_, engine = engine_, weak = weak_from_this(),
                         done = std::move(operation.done)]() mutable {
        auto answer = readOrMake(*secrets);
        engine->post([weak, done = std::move(done), answer = std::move(answer)] {
            if (auto self = weak.lock()) {
                if (answer.registration) {
                    self->registration_ = answer.registration;
                }
                self->finish(done, answer);
            }
        });
    });
}

// The registry is changed here, where the answer to "is that phone paired?"
// is the registry's own; only the copy travels to the keyring.
void RegistryKeeper::write(Operation operation) {
    if (!registration_) {
        finish(operation.done, {std::nullopt, Failure::notLoaded});
        return;
    }
    if (operation.device && !registration_->role(*operation.device)) {
        finish(operation.done, {registration_, Failure::noSuchDevice});
        return;
    }
    HostRegistration changed = *registration_;
    try {
        operation.change(changed);
    } catch (const RegistrationError& error) {
        finish(operation.done, failed(error, registration_));
        return;
    }
    secretsQueue_->post([secrets = secrets_, engine = engine_, weak = weak_from_this(),
                         changed = std::move(changed), done = std::move(operation.done)]() mutable {
        std::optional<Answer> refused;
        try {
            VemoKeychain::save(*secrets, changed, VemoKeychain::hostAccount);
        } catch (const RegistrationError& error) {
            refused = failed(error, std::nullopt);
        } catch (const std::exception&) {
            refused = Answer{std::nullopt, Failure::invalidRecord};
        }
        engine->post(
            [weak, changed = std::move(changed), refused = std::move(refused), done = std::move(done)] {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                if (refused) {
                    Answer answer = *refused;
                    answer.registration = self->registration_;
                    self->finish(done, std::move(answer));
                    return;
                }
                self->registration_ = changed;
                self->finish(done, {changed, std::nullopt});
            });
    });
}

void RegistryKeeper::finish(const Done& done, Answer answer) {
    engine_->post([weak = weak_from_this(), done, answer = std::move(answer)] {
        if (done) {
            done(answer);
        }
        if (auto self = weak.lock()) {
            self->next();
        }
    });
}

} // namespace halvorine
