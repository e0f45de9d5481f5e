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

    // What an acquire came to: the hold, or null when the system refused,
    // has no inhibitor service or did not answer within a few seconds; and,
    // without a hold, whether there was nothing to ask at all (no bus, or
    // nobody on it offering an inhibitor): asking again cannot help then.
    struct Answer {
        std::unique_ptr<Hold> hold;
        bool missing = false;
    };
    using OnAcquired = std::function<void(Answer answer)>;

    virtual ~SleepInhibitor() = default;
    // Calls `done` exactly once, unless the inhibitor is destroyed first:
    // on a thread of the inhibitor's own, or inside this call when the
    // answer is known at once.
    virtual void acquire(const std::string& why, OnAcquired done) = 0;
};

} // namespace halvorine
