#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/net/peer_connection.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvorine {
class Peer;
class ScheduledTask;
} // namespace halvorine

namespace halvorine::phone {

struct PairingEnd {
    enum class Kind {
        paired,      // the record is stored and acknowledged
        unreachable, // closed before the hello exchange: no listener, or not the invitation's key
        refused,     // the host ended pairing without sending its record
        invalid,     // the host's record does not read, or is not for this phone and host
        notStored,   // onRecord could not keep the record; nothing was acknowledged
        expired,     // no record before the invitation's end
    };
    Kind kind = Kind::paired;
    std::string reason;
};

// The phone's half of pairing: on a connection keyed with the invitation's
// secret, it sends its registration request, takes the host's record, has
// it stored, and only then acknowledges it, so a host never counts a phone
// as paired that lost its credential. Lives on the `events` executor.
class PhonePairing : public std::enable_shared_from_this<PhonePairing> {
    struct Private {};

  public:
    // `hostID` is the invitation's: a record from anyone else is refused.
    // `deadline` bounds the whole conversation, approval on the host
    // included.
    static std::shared_ptr<PhonePairing> create(std::shared_ptr<PeerConnection> connection,
                                                std::shared_ptr<Executor> events, RegistrationRequest request,
                                                Uuid hostID, Executor::Clock::time_point deadline);
    PhonePairing(Private, std::shared_ptr<Executor> events, RegistrationRequest request, Uuid hostID,
                 Executor::Clock::time_point deadline);
    ~PhonePairing();
    PhonePairing(const PhonePairing&) = delete;
    PhonePairing& operator=(const PhonePairing&) = delete;

    // Keeps the host's record (checked: valid, this host's, issued to this
    // phone); false when it could not, and then nothing is acknowledged.
    std::function<bool(const RegisteredMac& record)> onRecord;
    // Once, after the connection has let go of the network.
    std::function<void(const PairingEnd& end)> onEnd;

    void start();
    void cancel();

  private:
    void received(Wire::Kind kind, const SharedBytes& payload);
    void record(const SharedBytes& payload);
    void finish(PairingEnd end);

    std::shared_ptr<Executor> events_;
    RegistrationRequest request_;
    Uuid hostID_;
    Executor::Clock::time_point deadline_;
    std::shared_ptr<PeerConnection> connection_;
    std::shared_ptr<Peer> peer_;
    std::unique_ptr<ScheduledTask> deadlineTimer_;
    bool ready_ = false;
    bool recorded_ = false;
    bool kept_ = false;
    bool finishing_ = false;
    PairingEnd end_;
};

} // namespace halvorine::phone
