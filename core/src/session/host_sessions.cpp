#include "halvorine/core/session/host_sessions.hpp"

#include "halvorine/core/input/pointer_appearance.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/session/session_challenge.hpp"
#include "halvorine/core/session/session_welcome.hpp"
#include "session/host_sessions_client.hpp"
#include "session/microphone_route.hpp"

#include <algorithm>
#include <utility>

namespace halvorine {

template <class Task> auto HostSessions::whileCurrent(const Uuid& id, const ClientPtr& client, Task task) {
    return [weakSelf = weak_from_this(), weakClient = std::weak_ptr<Client>(client), id,
            task = std::move(task)](auto&&... arguments) {
        auto self = weakSelf.lock();
        auto client = weakClient.lock();
        if (self && client && self->isCurrent(id, client.get())) {
            task(*self, client, std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

std::shared_ptr<HostSessions> HostSessions::create(HostRegistration registration,
                                                   std::shared_ptr<Executor> engine,
                                                   ConnectionIDs connectionIDs) {
    return std::make_shared<HostSessions>(Private{}, std::move(registration), std::move(engine),
                                          std::move(connectionIDs));
}

HostSessions::HostSessions(Private, HostRegistration registration, std::shared_ptr<Executor> engine,
                           ConnectionIDs connectionIDs)
    : engine_(std::move(engine)), connectionIDs_(std::move(connectionIDs)),
      registration_(std::move(registration)), microphone_(std::make_shared<MicrophoneRoute>()) {}

HostSessions::~HostSessions() {
    // Frames still being split off on the peers' strands go nowhere, nor
    // does sound still being captured.
    microphone_->setSink({});
    microphone_->clear();
    audio_->setTargets(nullptr);
    for (auto& [id, client] : clients_) {
        client->cancelTimeout();
        client->peer->cancel();
    }
}

// ---- admission

void HostSessions::accept(std::shared_ptr<PeerConnection> connection) {
    std::string address = connection->remoteAddress();
    // Without an address nothing tells two connections' origins apart.
    if (!address.empty() && unauthenticatedFrom(address) >= unauthenticatedPerAddress) {
        remove(*oldestUnauthenticated(address));
    }
    if (clients_.size() >= heldConnectionLimit) {
        const auto oldest = oldestUnauthenticated();
        if (!oldest) {
            connection->cancel();
            return;
        }
        remove(*oldest);
    }
    const Uuid id = connectionIDs_();
    auto client = std::make_shared<Client>();
    client->address = std::move(address);
    client->queue = &connection->executor();
    client->peer = Peer::create(std::move(connection), Peer::Role::host, engine_);
    client->serial = nextSerial_++;
    openConnections_.insert(client->serial);
    client->challenge = Pairing::generateCode();
    client->feedbackSince = uptime();
    clients_.emplace(id, client);

    // The peer belongs to the client, so its handlers hold the client and
    // the registry weakly.
    Peer& peer = *client->peer;
    peer.onReady =
        whileCurrent(id, client, [id](HostSessions& self, const ClientPtr& c) { self.ready(id, c); });
    peer.onFrameOnQueue = [route = microphone_, serial = client->serial](Wire::Kind kind, ByteView payload) {
        return route->take(serial, kind, payload);
    };
    peer.onFrame = whileCurrent(id, client,
                                [id](HostSessions& self, const ClientPtr& c, Wire::Kind kind,
                                     const SharedBytes& payload) { self.received(id, c, kind, payload); });
    std::weak_ptr<HostSessions> weakSelf = weak_from_this();
    peer.onClose = [weakSelf, id](const std::string&) {
        if (auto self = weakSelf.lock()) {
            self->remove(id);
        }
    };
    peer.start();
}

void HostSessions::ready(const Uuid& id, const ClientPtr& client) {
    client->peer->send(Wire::Kind::sessionChallenge, SessionChallenge{client->challenge});
    // The deadline starts with the challenge: until the hello exchange the
    // peer's own idle limit covers a silent connection.
    client->cancelTimeout();
    client->timeout = engine_->postAfter(
        authenticationDeadline, whileCurrent(id, client, [id](HostSessions& self, const ClientPtr& c) {
            if (!c->role) {
                c->timeout.reset();
                self.remove(id);
            }
        }));
}

void HostSessions::received(const Uuid& id, const ClientPtr& client, Wire::Kind kind, ByteView payload) {
    const std::size_t limit = kind == Wire::Kind::input ? inputPayloadLimit : messagePayloadLimit;
    if (payload.size() > limit) {
        // What an undecodable message gets: a rejection before the proof,
        // nothing after it.
        if (!client->role) {
            reject(id, SessionRejection::unauthorized);
        }
        return;
    }
    if (!client->role) {
        authenticate(id, *client, kind, payload);
        return;
    }
    if (handleAnyRole(*client, kind, payload)) {
        return;
    }
    if (client->role == SessionRole::controller) {
        handleController(kind, payload);
    }
}

void HostSessions::authenticate(const Uuid& id, Client& client, Wire::Kind kind, ByteView payload) {
    if (kind != Wire::Kind::sessionAuthenticate) {
        reject(id, SessionRejection::unauthorized);
        return;
    }
    const auto message = json::tryDecode<SessionAuthentication>(payload);
    if (!message) {
        reject(id, SessionRejection::unauthorized);
        return;
    }
    const DeviceCredential* device = pairedDevice(message->deviceID);
    if (!device || !message->verifies(*device, client.challenge, SessionAuthentication::sessionPurpose)) {
        reject(id, SessionRejection::unauthorized);
        return;
    }
    const auto role = registration_.role(device->id());
    if (!role) {
        reject(id, SessionRejection::unauthorized);
        return;
    }
    // The device check comes before the limits: a phone that is already
    // connected learns that, not that the host is full.
    if (connectedDeviceIDs().contains(device->id())) {
        reject(id, SessionRejection::alreadyConnected);
        return;
    }
    if (count() >= connectionLimit || (role == SessionRole::observer && observerCount() >= observerLimit)) {
        reject(id, SessionRejection::full);
        return;
    }
    client.cancelTimeout();
    client.credential = *device;
    client.role = role;
    // Before the welcome: a phone switches its microphone on only after it.
    microphone_->setRole(client.serial, role == SessionRole::controller);
    welcome(client);
    detail::notify(onChange);
    profilesChanged();
    keyframeNeeded();
}

// ---- rejection and removal

void HostSessions::reject(const Uuid& id, SessionRejection reason) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    const ClientPtr client = it->second;
    client->cancelTimeout();
    clients_.erase(it);
    microphone_->forget(client->serial);
    // The peer is cancelled only once it is done with the rejection, so the
    // reason is written before the connection closes. The completion holds
    // the peer until then; it runs exactly once, which lets the peer go.
    auto peer = client->peer;
    peer->send(Wire::Kind::sessionRejected, reason,
               [peer, closed = closedHandler(client->serial)]() mutable { peer->cancel(std::move(closed)); });
}

void HostSessions::remove(const Uuid& id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    const ClientPtr client = it->second;
    clients_.erase(it);
    close(*client);
    if (client->role == SessionRole::controller) {
        controllerLost(*client);
    }
    microphone_->forget(client->serial);
    if (!client->role) {
        return;
    }
    profilesChanged();
    detail::notify(onChange);
}

void HostSessions::controllerLost(Client& client) {
    if (microphone_->switchOff(client.serial)) {
        settleMicrophoneThread(client);
    }
    detail::notify(onControllerClosed);
}

void HostSessions::settleMicrophoneThread(const Client& client) {
    // Posted, not called under the route's lock; the strand runs it after
    // whatever the phone sent before and before what it sends next.
    client.queue->post([route = microphone_, serial = client.serial] { route->settle(serial); });
}

// ---- welcome

std::optional<VideoQuality> HostSessions::announcedQuality(const Client& client) const {
    return client.qualityOverride ? client.qualityOverride : videoQuality_;
}

VideoQuality HostSessions::effectiveQuality(const Client& client) const {
    return announcedQuality(client).value_or(VideoQuality::sharp);
}

void HostSessions::welcome(Client& client) {
    if (!client.role) {
        return;
    }
    const auto quality = announcedQuality(client);
    // The first welcome goes at once; a later one that changes the stream
    // waits for the end of the frame being written, so the phone never
    // reads a frame of one quality as the other.
    const bool boundary =
        client.lastSentQuality.has_value() && (client.lastSentQuality != quality || videoQualityChanging_);
    client.lastSentQuality = quality;

    SessionWelcome w;
    w.role = *client.role;
    w.power = power_;
    w.wakeTargets = wakeTargets_;
    w.keyboardLayout = keyboardLayout_;
    w.systemKeys = true;
    w.keyframeRequests = true;
    w.videoQuality = quality;
    w.videoQualityChanging = videoQualityChanging_;
    w.perDeviceVideoQuality = true;
    w.videoChunks = true;
    w.binaryVideo = true;
    w.videoFeedback = true;
    w.pointerScale = pointerScale_;
    w.microphoneReady = microphoneReady_;
    w.pointerModifiers = true;
    if (boundary) {
        client.peer->sendAtVideoBoundary(Wire::Kind::session, w);
    } else {
        client.peer->send(Wire::Kind::session, w);
    }
}

void HostSessions::welcomeAll() {
    // A snapshot: sending never changes the map, but it keeps the loop safe
    // whatever a future callback does.
    std::vector<ClientPtr> authenticated;
    for (const auto& [id, client] : clients_) {
        if (client->role) {
            authenticated.push_back(client);
        }
    }
    for (const auto& client : authenticated) {
        welcome(*client);
    }
}

// ---- updates

void HostSessions::updateRegistration(HostRegistration registration) {
    registration_ = std::move(registration);
    const std::vector<std::pair<Uuid, ClientPtr>> present(clients_.begin(), clients_.end());
    for (const auto& [id, client] : present) {
        // A callback of an earlier removal may have changed the map.
        if (!isCurrent(id, client.get()) || !client->credential) {
            continue;
        }
        const DeviceCredential* device = pairedDevice(client->credential->id());
        const auto role = device ? registration_.role(device->id()) : std::nullopt;
        if (!device || device->secret() != client->credential->secret() || !role) {
            remove(id);
            continue;
        }
        if (role == client->role) {
            continue;
        }
        if (client->role == SessionRole::controller) {
            controllerLost(*client);
        }
        client->role = role;
        if (microphone_->setRole(client->serial, role == SessionRole::controller)) {
            settleMicrophoneThread(*client);
        }
        welcome(*client);
    }

    std::vector<std::pair<std::string, Uuid>> observers;
    for (const auto& [id, client] : clients_) {
        if (client->role == SessionRole::observer) {
            observers.emplace_back(id.upperText(), id);
        }
    }
    std::stable_sort(observers.begin(), observers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = observerLimit; i < observers.size(); ++i) {
        remove(observers[i].second);
    }
    detail::notify(onChange);
}

void HostSessions::updatePower(HostPowerStatus power, std::vector<WakeTarget> wakeTargets) {
    if (power == power_ && wakeTargets == wakeTargets_) {
        return;
    }
    power_ = power;
    wakeTargets_ = std::move(wakeTargets);
    welcomeAll();
}

void HostSessions::updateKeyboardLayout(std::optional<KeyboardLayout> keyboardLayout) {
    if (keyboardLayout == keyboardLayout_) {
        return;
    }
    keyboardLayout_ = keyboardLayout;
    welcomeAll();
}

void HostSessions::updateVideoQuality(VideoQuality videoQuality, bool changing) {
    const bool sameQuality = videoQuality_ == videoQuality;
    if (sameQuality && changing == videoQualityChanging_) {
        return;
    }
    videoQuality_ = videoQuality;
    videoQualityChanging_ = changing;
    std::vector<ClientPtr> authenticated;
    for (const auto& [id, client] : clients_) {
        if (client->role) {
            authenticated.push_back(client);
        }
    }
    for (const auto& client : authenticated) {
        if (!sameQuality && !client->qualityOverride) {
            client->video.needsKeyframe = true;
        }
        welcome(*client);
    }
    profilesChanged();
    if (!sameQuality) {
        keyframeNeeded();
    }
}

void HostSessions::updateMicrophoneReady(bool microphoneReady) {
    if (microphoneReady == microphoneReady_) {
        return;
    }
    microphoneReady_ = microphoneReady;
    // Before the welcomes: a phone told the device is ready may switch on.
    const std::vector<std::uint64_t> silenced = microphone_->setReady(microphoneReady);
    for (const auto& [id, client] : clients_) {
        if (std::find(silenced.begin(), silenced.end(), client->serial) != silenced.end()) {
            settleMicrophoneThread(*client);
        }
    }
    welcomeAll();
}

void HostSessions::updatePointerScale(double pointerScale) {
    if (!PointerAppearance::valid(pointerScale)) {
        return;
    }
    if (pointerScale_ == pointerScale) {
        return;
    }
    pointerScale_ = pointerScale;
    welcomeAll();
}

void HostSessions::stop(std::function<void()> closed) {
    const int controllers = controllerCount();
    auto clients = std::exchange(clients_, {});
    microphone_->clear();
    refreshAudio();
    for (auto& [id, client] : clients) {
        close(*client);
    }
    if (closed) {
        if (openConnections_.empty()) {
            engine_->post(std::move(closed));
        } else {
            closedWaits_.push_back({openConnections_, std::move(closed)});
        }
    }
    if (controllers > 0) {
        detail::notify(onControllerClosed);
    }
    detail::notify(onChange);
}

std::function<void()> HostSessions::closedHandler(std::uint64_t serial) {
    return [weakSelf = weak_from_this(), serial] {
        if (auto self = weakSelf.lock()) {
            self->connectionClosed(serial);
        }
    };
}

void HostSessions::close(Client& client) {
    client.cancelTimeout();
    client.peer->cancel(closedHandler(client.serial));
}

void HostSessions::connectionClosed(std::uint64_t serial) {
    openConnections_.erase(serial);
    std::vector<std::function<void()>> done;
    std::erase_if(closedWaits_, [&](ClosedWait& wait) {
        wait.open.erase(serial);
        if (!wait.open.empty()) {
            return false;
        }
        done.push_back(std::move(wait.closed));
        return true;
    });
    for (auto& closed : done) {
        closed();
    }
}

// ---- queries

int HostSessions::controllerCount() const {
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& entry) {
        return entry.second->role == SessionRole::controller;
    }));
}

int HostSessions::observerCount() const {
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& entry) {
        return entry.second->role == SessionRole::observer;
    }));
}

std::set<Uuid> HostSessions::connectedDeviceIDs() const {
    std::set<Uuid> out;
    for (const auto& [id, client] : clients_) {
        if (client->credential) {
            out.insert(client->credential->id());
        }
    }
    return out;
}

std::set<VideoQuality> HostSessions::requiredVideoQualities() const {
    std::set<VideoQuality> out;
    for (const auto& [id, client] : clients_) {
        if (client->role) {
            out.insert(effectiveQuality(*client));
        }
    }
    return out;
}

bool HostSessions::needsLegacyVideo() const {
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const auto& entry) { return entry.second->role && !entry.second->binaryVideo; });
}

bool HostSessions::wantsAudio() const {
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const auto& entry) { return entry.second->role && entry.second->audioEnabled; });
}

// ---- helpers

const DeviceCredential* HostSessions::pairedDevice(const Uuid& deviceID) const {
    const auto& devices = registration_.devices();
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const DeviceCredential& d) { return d.id() == deviceID; });
    return it == devices.end() ? nullptr : &*it;
}

std::optional<Uuid> HostSessions::oldestUnauthenticated(const std::string& address) const {
    std::optional<Uuid> oldest;
    std::uint64_t oldestSerial = 0;
    for (const auto& [id, client] : clients_) {
        if (!client->role && (address.empty() || client->address == address) &&
            (!oldest || client->serial < oldestSerial)) {
            oldest = id;
            oldestSerial = client->serial;
        }
    }
    return oldest;
}

std::size_t HostSessions::unauthenticatedFrom(const std::string& address) const {
    return static_cast<std::size_t>(std::count_if(clients_.begin(), clients_.end(), [&](const auto& entry) {
        return !entry.second->role && entry.second->address == address;
    }));
}

bool HostSessions::isCurrent(const Uuid& id, const Client* client) const {
    const auto it = clients_.find(id);
    return it != clients_.end() && it->second.get() == client;
}

// Whatever changes what a session receives (its admission, its
// preferences, its leaving) reports the profiles; the sound follows.
void HostSessions::profilesChanged() {
    refreshAudio();
    detail::notify(onVideoProfilesChanged, requiredVideoQualities());
}

void HostSessions::keyframeNeeded() {
    detail::notify(onKeyframeNeeded);
}

double HostSessions::uptime() const {
    return std::chrono::duration<double>(engine_->now().time_since_epoch()).count();
}

std::function<void()> HostSessions::onEngine(const Uuid& id, const ClientPtr& client,
                                             std::function<void(HostSessions&, Client&)> task) {
    auto checked = whileCurrent(
        id, client, [task = std::move(task)](HostSessions& self, const ClientPtr& c) { task(self, *c); });
    return [engine = engine_, checked = std::move(checked)] { engine->post(checked); };
}

} // namespace halvorine
