#pragma once

#include <memory>
#include <string>

namespace halvorine {

// The system's idle-sleep inhibitor.
class SleepInhibitor {
  public:
    // Releases the inhibitor when destroyed.
    class Hold {
      public:
        virtual ~Hold() = default;
    };

    virtual ~SleepInhibitor() = default;
    // Null when the system refuses or has no inhibitor service.
    virtual std::unique_ptr<Hold> acquire(const std::string& why) = 0;
};

} // namespace halvorine
