#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/ports/settings_store.hpp"

#include <memory>

namespace halvorine {

class NetworkContext;

// The host controller's services on this machine: the X display, the
// keyring, logind, Avahi, PulseAudio and the TLS listeners on `network`,
// whose events come back on `engine`. `settings` is passed in because the
// window reads and writes the same store. `network` outlives the services.
HostServices linuxHostServices(NetworkContext& network, std::shared_ptr<Executor> engine,
                               std::shared_ptr<SettingsStore> settings);

} // namespace halvorine
