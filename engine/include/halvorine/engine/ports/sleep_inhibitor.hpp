#pragma once

#include <functional>
#include <memory>
#include <string>

namespace halvorine {

// The system's idle-sleep inhibitor.
//
// Taking it means asking services that may be slow to answer, or never
// answer, so the answer comes later: the caller's thread never waits for it.
class SleepInhibitor {
  public:
    // Releases the inhibitor when destroyed, without waiting for anyone.
    class Hold {
      public:
        virtual ~Hold() = default;
    };

    // The hold, or null when the system refused, has no inhibitor service
    // or did not answer within a few seconds.
    using OnAcquired = std::function<void(std::unique_ptr<Hold> hold)>;

    virtual ~SleepInhibitor() = default;
    // Calls `done` exactly once, unless the inhibitor is destroyed first:
    // on a thread of the inhibitor's own, or inside this call when the
    // answer is known at once.
    virtual void acquire(const std::string& why, OnAcquired done) = 0;
};

} // namespace halvorine
