// Unpairing, renaming and choosing the control device. Each works on a copy
// of the registry, and only a copy the store took is published and handed
// to the sessions: a failure changes nothing but the error text.
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/engine/host_model.hpp"
#include "model/host_model_scope.hpp"
#include "model/registry_errors.hpp"

#include <utility>

namespace halvorine {

bool HostModel::storeRegistration(const std::function<void(HostRegistration&)>& change) {
    HostRegistration updated = *state_.registration;
    try {
        change(updated);
        VemoKeychain::save(*services_.secrets, updated, VemoKeychain::hostAccount);
    } catch (const std::exception& error) {
        state_.error = registry_errors::text(error);
        return false;
    }
    state_.registration = updated;
    sessions_->updateRegistration(std::move(updated));
    return true;
}

// The listener holds the keys it was made with, so the unpaired phone's key
// only goes with a new listener. While it is replaced `busy` turns new
// connections away; sessions already admitted stay, the unpaired phone's
// excepted.
void HostModel::revoke(const Uuid& deviceID, Completion done) {
    auto scope = enter();
    done = afterPublishing(std::move(done));
    if (state_.busy || !state_.registration) {
        engine_->post(std::move(done));
        return;
    }
    state_.busy = true;
    const bool wasRunning = state_.running;
    if (!storeRegistration([id = deviceID](HostRegistration& registration) { registration.revoke(id); })) {
        state_.busy = false;
        engine_->post(std::move(done));
        return;
    }
    closePairing();
    closeListening(bound(
        [wasRunning, done](HostModel& m) {
            // A paused host stays paused.
            if (!wasRunning) {
                m.state_.busy = false;
                done();
                return;
            }
            m.openListening(m.bound(
                [done](HostModel& m, std::exception_ptr error) {
                    if (error && !m.shuttingDown_) {
                        m.state_.error = registry_errors::restartText(error);
                    }
                    m.state_.busy = false;
                    done();
                },
                done));
        },
        done));
}

// Neither this nor rename changes a key: the listener and any pairing stay
// as they are.
void HostModel::designateHost(const Uuid& deviceID) {
    auto scope = enter();
    if (state_.busy || !state_.registration) {
        return;
    }
    storeRegistration([id = deviceID](HostRegistration& registration) { registration.setController(id); });
}

void HostModel::rename(const Uuid& deviceID, const std::string& name) {
    auto scope = enter();
    if (state_.busy || !state_.registration) {
        return;
    }
    storeRegistration(
        [id = deviceID, &name](HostRegistration& registration) { registration.rename(id, name); });
}

} // namespace halvorine
