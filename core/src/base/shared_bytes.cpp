#include "halvorine/core/base/shared_bytes.hpp"

namespace halvorine {

// Returns what a thread still holds back when it ends; whatever the thread
// lets go of after that is returned at once.
struct SharedBytes::ReturnedAtExit {
    ReturnedAtExit() = default;
    ReturnedAtExit(const ReturnedAtExit&) = delete;
    ReturnedAtExit& operator=(const ReturnedAtExit&) = delete;
    ~ReturnedAtExit() {
        returnHeld();
        ended = true;
    }

    static inline thread_local constinit bool ended = false;
};

void SharedBytes::returnHeld() noexcept {
    const Held held = std::exchange(held_, Held{});
    if (held.share) {
        Share::release(held.share, held.count);
    }
}

void SharedBytes::letGoOtherwise(Share* share) noexcept {
    // Its issuer went: whatever this thread held back of it goes back with
    // this one, at once.
    if (const std::size_t held = takeHeld(share)) {
        Share::release(share, held + 1);
        return;
    }
    if (!share->issuing.load(std::memory_order_relaxed) || ReturnedAtExit::ended) {
        Share::release(share, 1);
        return;
    }
    // A part of another buffer than the one held back until now.
    static thread_local ReturnedAtExit atExit;
    [[maybe_unused]] const ReturnedAtExit* const armed = &atExit;
    returnHeld();
    held_ = Held{share, 1};
}

} // namespace halvorine
