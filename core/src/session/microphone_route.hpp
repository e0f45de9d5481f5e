#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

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

    // Engine thread. Those that may switch a microphone off tell whose
    // microphone was on: its connection's thread may still be raised, and
    // the phone, told its microphone is off, sends nothing that would lower
    // it, so the caller has it settled on that connection's strand.
    // Device readiness: going away switches every microphone off.
    std::vector<std::uint64_t> setReady(bool ready);
    // An authenticated session, or one whose role changed.
    bool setRole(std::uint64_t serial, bool controller);
    // The controller left or lost its role: its microphone is off, and the
    // sink is told so even if it was off already.
    bool switchOff(std::uint64_t serial);
    void forget(std::uint64_t serial);
    // Forgets every session; the sink is told "off" when one controlled.
    void clear();

    // On the connection's strand: whether the message was the microphone's
    // and has been dealt with. A session not known to be authenticated
    // leaves its messages to the registry, which turns such a phone away.
    bool take(std::uint64_t serial, Wire::Kind kind, ByteView payload);
    // On the connection's strand: its thread's priority follows the
    // session's microphone again, ordinary once the session is gone. Being
    // on the strand, it keeps its place among the phone's own switches.
    void settle(std::uint64_t serial);

  private:
    struct Session {
        bool controller = false;
        bool active = false;
        bool speaking() const { return controller && active; }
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
