#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/engine/ports/service_advertiser.hpp"
#include "halvorine/engine/ports/session_listener.hpp"
#include "halvorine/engine/ports/wall_clock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvorine {

// The host's half of pairing a phone: an invitation on a listener of its own,
// one connection at a time while the invitation is valid, the phone's one
// request, and the response once the owner has decided and stored it.
//
// Lives on the engine executor: created, called and destroyed there. Every
// report of an attempt's listener and connection checks first that its
// attempt, and its connection, are still the current ones, so whatever an
// older attempt left behind does nothing. Events are never called inside
// the call that caused them.
class PairingAttempt : public std::enable_shared_from_this<PairingAttempt> {
    struct Private {};

  public:
    using Completion = std::function<void()>;

    // How long an invitation stays valid once its listener is ready.
    static constexpr auto invitationLifetime = std::chrono::seconds(120);

    // The phone that asked, as the attempt knows it: its attempt and its
    // connection within that attempt.
    struct Asker {
        Uuid attempt;
        std::uint64_t connection = 0;
        bool operator==(const Asker&) const = default;
    };

    static std::shared_ptr<PairingAttempt> create(std::shared_ptr<SessionListenerFactory> listeners,
                                                  std::shared_ptr<ServiceAdvertiser> advertiser,
                                                  std::shared_ptr<WallClock> clock,
                                                  std::shared_ptr<Executor> engine);
    PairingAttempt(Private, std::shared_ptr<SessionListenerFactory> listeners,
                   std::shared_ptr<ServiceAdvertiser> advertiser, std::shared_ptr<WallClock> clock,
                   std::shared_ptr<Executor> engine);
    PairingAttempt(const PairingAttempt&) = delete;
    PairingAttempt& operator=(const PairingAttempt&) = delete;

    // The listener is ready: the invitation is out, and announced.
    std::function<void(const PairingInvite& invite)> onInvitation;
    // The phone's request, well formed and the first on its connection.
    std::function<void(const Asker& asker, const RegistrationRequest& request)> onRequest;
    // The phone confirmed that it stored the credential it was sent.
    std::function<void()> onAcknowledged;
    // The listener failed: there is no invitation to show.
    std::function<void()> onFailed;
    // The phone that asked has gone: the attempt cannot go on.
    std::function<void()> onAskerLeft;

    // Opens a new attempt for the host `hostID` called `name` at `address`,
    // ending any still open. False when no listener could be made; the
    // attempt is then closed.
    bool open(const Uuid& hostID, std::string name, std::string address);
    // Ends the open attempt, if any: its invitation, listener, connection and
    // pending request.
    void close();
    // `done` once every listener and connection let go of has closed.
    void whenClosed(Completion done);

    bool isOpen() const { return session_.has_value(); }
    // The invitation, once the listener is ready.
    const std::optional<PairingInvite>& invite() const { return invite_; }
    // Whether `asker` is still the attempt's phone.
    bool isCurrent(const Asker& asker) const;

    // Sends the phone its record and waits for its acknowledgement.
    void respond(const Asker& asker, const RegisteredMac& record);
    // Closes the phone's connection: what it asked is not granted.
    void refuse(const Asker& asker);
    // Keeps the request while the user decides; replaced by the next.
    void awaitApproval(const Asker& asker, RegistrationRequest request);
    // The request kept for approval, while its phone is current.
    std::optional<std::pair<Asker, RegistrationRequest>> awaitingApproval() const;

  private:
    struct Listening;

    void listenerState(const std::shared_ptr<Listening>& listening, SessionListener::State state);
    void accept(std::shared_ptr<PeerConnection> connection, const Uuid& session);
    void frame(const std::shared_ptr<Peer>& peer, Wire::Kind kind, ByteView payload);
    void peerClosed(const std::shared_ptr<Peer>& peer);
    // Lets go of a connection that left the attempt, and counts it until it
    // has let go of the network.
    void release(std::shared_ptr<Peer> peer);
    void closedOne();

    std::shared_ptr<SessionListenerFactory> listeners_;
    std::shared_ptr<ServiceAdvertiser> advertiser_;
    std::shared_ptr<WallClock> clock_;
    std::shared_ptr<Executor> engine_;

    // The open attempt: its session identifier, which every report compares
    // with its own, its listener, the invitation and the one phone.
    std::optional<Uuid> session_;
    std::shared_ptr<Listening> listening_;
    std::optional<PairingInvite> invite_;
    std::shared_ptr<Peer> peer_;
    std::uint64_t peerSerial_ = 0;
    // The phone has completed its handshake.
    bool peerReady_ = false;
    bool requested_ = false;
    bool responded_ = false;
    std::optional<std::pair<Asker, RegistrationRequest>> awaitingApproval_;

    // Listeners and connections let go of and not yet closed, and who waits
    // for them to be.
    std::vector<std::shared_ptr<Listening>> closingListeners_;
    int closingPeers_ = 0;
    std::vector<Completion> closedWaits_;
};

} // namespace halvorine
