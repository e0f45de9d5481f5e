#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace halvorine {

// The controlling phone's microphone on its way to the sink, beside the
// registry. The phone's switches and frames are decided on its connection's
// network strand as they are split off, so they keep the phone's own order
// and never wait for the engine thread; the engine thread tells which
// sessions are authenticated and which control, whether the device is
// ready, and switches a microphone off when its session or the device goes.
//
// One lock orders every decision together with its hand-off to the sink: a
// frame decided before an "off" reaches the sink before it, one decided
// after it is dropped, and a frame from before an "on" never follows it.
class HostSessions::MicrophoneRoute {
  public:
    void setSink(MicrophoneSink sink);

    // Engine thread.
    // Device readiness: going away switches every microphone off.
    void setReady(bool ready);
    // An authenticated session, or one whose role changed.
    void setRole(std::uint64_t serial, bool controller);
    // The controller left or lost its role: its microphone is off, and the
    // sink is told so even if it was off already.
    void switchOff(std::uint64_t serial);
    void forget(std::uint64_t serial);
    // Forgets every session; the sink is told "off" when one controlled.
    void clear();

    // On the connection's strand: whether the message was the microphone's
    // and has been dealt with. A session not known to be authenticated
    // leaves its messages to the registry, which turns such a phone away.
    bool take(std::uint64_t serial, Wire::Kind kind, ByteView payload);

  private:
    struct Session {
        bool controller = false;
        bool active = false;
        // Repeats and late frames would play out of order: only a rising
        // sequence goes through, counted afresh from each switch.
        std::optional<std::uint64_t> sequence;
    };

    void control(bool on);

    std::mutex mutex_;
    MicrophoneSink sink_;
    bool ready_ = false;
    std::map<std::uint64_t, Session> sessions_;
};

} // namespace halvorine
