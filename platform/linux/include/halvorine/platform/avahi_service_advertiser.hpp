#pragma once

#include "halvorine/engine/ports/service_advertiser.hpp"

#include <memory>

namespace halvorine {

// Announces services through avahi-daemon, from a poll thread of its own.
//
// Best effort: without the daemon (or without a system bus) advertise still
// gives a handle, and what it holds is announced once the daemon appears. A
// name another machine already uses is replaced by Avahi's alternative
// ("HV-… #2"). The handle withdraws the service when destroyed; handles may
// outlive the advertiser.
class AvahiServiceAdvertiser : public ServiceAdvertiser {
  public:
    AvahiServiceAdvertiser();
    ~AvahiServiceAdvertiser() override;

    std::unique_ptr<Advertisement> advertise(const ServiceRecord& record) override;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace halvorine
