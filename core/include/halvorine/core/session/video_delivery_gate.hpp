#pragma once

namespace halvorine {

// Per-session video flow control. A session that falls behind loses frames
// instead of queueing them, and since a decoder cannot start from a delta,
// it then waits for a keyframe; that keyframe is asked for only once its
// queue has drained, so it is not dropped in turn.
struct VideoDeliveryGate {
    static constexpr int maxInFlight = 3;

    // Payloads handed to the peer whose completion has not come back.
    int pending = 0;
    // No delta may go out until a keyframe has.
    bool needsKeyframe = true;

    // Whether this frame may go out now; when it may, it counts as in
    // flight until complete().
    bool admit(bool isKeyframe) {
        if (pending >= maxInFlight) {
            needsKeyframe = true;
            return false;
        }
        if (needsKeyframe && !isKeyframe) {
            return false;
        }
        ++pending;
        needsKeyframe = false;
        return true;
    }

    // One payload is done with; true when the session now waits for a
    // keyframe with nothing in flight, which is when to ask for one.
    bool complete() {
        if (pending > 0) {
            --pending;
        }
        return needsKeyframe && pending == 0;
    }

    friend bool operator==(const VideoDeliveryGate&, const VideoDeliveryGate&) = default;
};

} // namespace halvorine
