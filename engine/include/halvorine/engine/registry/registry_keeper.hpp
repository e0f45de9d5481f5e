#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/device_credential.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/secret_store.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {

// The paired phones as the keyring holds them: the one registry the host
// reads at launch and every change of it (a phone paired, unpaired, renamed
// or made the control device).
//
// Lives on the engine executor, but asks the keyring only on the secrets
// queue: a keyring may keep its caller for seconds (or, while it asks the
// user to unlock it, for as long as the user takes), and no phone should
// wait for that. Every answer comes back on the engine executor, never inside
// the call that asked. Changes run one at a time in the order they were
// asked, each on a copy of what is stored, and only a copy the keyring took
// becomes the registry: a failure changes nothing.
class RegistryKeeper : public std::enable_shared_from_this<RegistryKeeper> {
    struct Private {};

  public:
    // Why a read or a change did not happen.
    enum class Failure {
        // Nothing has been read yet, or the last read failed.
        notLoaded,
        // The change names a phone the registry does not hold.
        noSuchDevice,
        // What is stored is not a valid registry, or the change would not
        // leave one (a name too long, a full list, a record that cannot be
        // written).
        invalidRecord,
        // The keyring did not do it; `status` says why.
        storage,
    };

    struct Answer {
        // The registry as stored now: the changed one after a change that
        // was stored, the one before otherwise; none while none was read.
        std::optional<HostRegistration> registration;
        std::optional<Failure> failure;
        // With `storage`, what the keyring said.
        SecretStore::Status status = SecretStore::Status::ok;
    };
    using Done = std::function<void(const Answer& answer)>;

    // `secretsQueue` is a serial executor off the engine thread; the engine
    // executor itself where there is none.
    static std::shared_ptr<RegistryKeeper> create(std::shared_ptr<SecretStore> secrets,
                                                  std::shared_ptr<Executor> engine,
                                                  std::shared_ptr<Executor> secretsQueue);
    RegistryKeeper(Private, std::shared_ptr<SecretStore> secrets, std::shared_ptr<Executor> engine,
                   std::shared_ptr<Executor> secretsQueue);
    RegistryKeeper(const RegistryKeeper&) = delete;
    RegistryKeeper& operator=(const RegistryKeeper&) = delete;

    // Reads the registry, or makes one and stores it when the keyring says
    // that none is stored (and only then: a keyring that cannot answer is a
    // failure, never "nothing stored"). Once read, answers with what it holds
    // without asking again; after a failure the next load asks again.
    void load(Done done);
    // The registry as stored, once read.
    const std::optional<HostRegistration>& registration() const { return registration_; }

    // Removes the phone; control passes to the earliest-paired one left.
    void revoke(const Uuid& deviceID, Done done);
    // Renames the phone to `name`, trimmed.
    void rename(const Uuid& deviceID, std::string name, Done done);
    void setController(const Uuid& deviceID, Done done);
    // Adds a phone, or gives a paired one the new secret while it keeps its
    // name, place and pairing date.
    void registerDevice(const DeviceCredential& credential, Done done);

  private:
    struct Operation {
        // None: a read.
        std::function<void(HostRegistration&)> change;
        // The phone the change is about, which must be paired.
        std::optional<Uuid> device;
        Done done;
    };

    void enqueue(Operation operation);
    void next();
    void read(Operation operation);
    void write(Operation operation);
    // Answers the operation under way and goes on with the next.
    void finish(const Done& done, Answer answer);

    std::shared_ptr<SecretStore> secrets_;
    std::shared_ptr<Executor> engine_;
    std::shared_ptr<Executor> secretsQueue_;

    std::optional<HostRegistration> registration_;
    // What waits its turn; the front one is under way while `working_`.
    std::deque<Operation> operations_;
    bool working_ = false;
};

} // namespace halvorine
