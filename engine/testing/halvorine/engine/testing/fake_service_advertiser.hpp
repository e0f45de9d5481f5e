#pragma once

#include "halvorine/engine/ports/service_advertiser.hpp"

#include <memory>
#include <vector>

namespace halvorine::testing {

// Keeps every record it was asked to announce, and whether it still is.
class FakeServiceAdvertiser : public ServiceAdvertiser {
  public:
    struct Entry {
        ServiceRecord record;
        bool live = true;
    };

    std::unique_ptr<Advertisement> advertise(const ServiceRecord& record) override;

    // The records announced now, oldest first.
    std::vector<ServiceRecord> live() const;

    // Every announcement ever made, in order.
    std::shared_ptr<std::vector<Entry>> entries = std::make_shared<std::vector<Entry>>();
};

} // namespace halvorine::testing
