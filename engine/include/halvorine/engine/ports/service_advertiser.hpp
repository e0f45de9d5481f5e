#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace halvorine {

// One DNS-SD service to announce on the local network.
struct ServiceRecord {
    std::string name;
    std::string type; // "_halvorine._tcp"
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;
};

// Announces services. Best effort: without a discovery daemon nothing is
// announced and the host works all the same, so advertising never fails.
class ServiceAdvertiser {
  public:
    // Withdraws the service when destroyed.
    class Advertisement {
      public:
        virtual ~Advertisement() = default;
    };

    virtual ~ServiceAdvertiser() = default;
    virtual std::unique_ptr<Advertisement> advertise(const ServiceRecord& record) = 0;
};

} // namespace halvorine
