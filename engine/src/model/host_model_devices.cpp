// Unpairing, renaming and choosing the control device. Each is a change the
// registry keeper stores on a copy, and only a copy the keyring took is
// published and handed to the sessions: a failure changes nothing but the
// error text. Meanwhile the sessions and the capture go on.
#include "halvorine/engine/host_model.hpp"
#include "model/host_model_scope.hpp"
#include "model/registry_errors.hpp"

#include <utility>

namespace halvorine {

bool HostModel::registryChanged(const RegistryKeeper::Answer& answer) {
    if (answer.failure || !answer.registration) {
        state_.error = registry_errors::changeText(answer);
        return false;
    }
    state_.registration = answer.registration;
    sessions_->updateRegistration(*answer.registration);
    return true;
}

// The listener holds the keys it was made with, so the unpaired phone's key
// only goes with a new listener. While it is stored and replaced `busy`
// turns new connections away; sessions already admitted stay, the unpaired
// phone's excepted.
void HostModel::revoke(const Uuid& deviceID, Completion done) {
    auto scope = enter();
    done = afterPublishing(std::move(done));
    if (state_.busy || !state_.registration) {
        engine_->post(std::move(done));
        return;
    }
    state_.busy = true;
    const bool wasRunning = state_.running;
    registry_->revoke(deviceID, bound(
                                    [wasRunning, done](HostModel& m, const RegistryKeeper::Answer& answer) {
                                        if (!m.registryChanged(answer)) {
                                            m.state_.busy = false;
                                            done();
                                            return;
                                        }
                                        m.closePairing();
                                        m.closeListening(m.bound(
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
                                                            m.state_.error =
                                                                registry_errors::restartText(error);
                                                        }
                                                        m.state_.busy = false;
                                                        done();
                                                    },
                                                    done));
                                            },
                                            done));
                                    },
                                    done));
}

// Neither this nor rename changes a key: the listener and any pairing stay
// as they are, and `busy` is not set.
void HostModel::designateHost(const Uuid& deviceID) {
    auto scope = enter();
    if (state_.busy || !state_.registration) {
        return;
    }
    registry_->setController(deviceID, bound([](HostModel& m, const RegistryKeeper::Answer& answer) {
                                 m.registryChanged(answer);
                             }));
}

void HostModel::rename(const Uuid& deviceID, const std::string& name) {
    auto scope = enter();
    if (state_.busy || !state_.registration) {
        return;
    }
    registry_->rename(deviceID, name, bound([](HostModel& m, const RegistryKeeper::Answer& answer) {
                          m.registryChanged(answer);
                      }));
}

} // namespace halvorine
