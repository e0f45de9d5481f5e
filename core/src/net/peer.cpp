#include "halvorine/core/net/peer.hpp"

#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/hello.hpp"
#include "halvorine/core/wire/protocol_error.hpp"
#include "halvorine/core/wire/video_chunk_assembler.hpp"
#include "halvorine/core/wire/video_chunks.hpp"

#include <deque>
#include <utility>

namespace halvorine {
namespace {

// Close reasons; each is looked up when the peer closes.
constexpr std::string_view disconnectText = "Disconnect";
constexpr std::string_view authenticationText =
    "Device authentication failed. Check the pairing key and address.";
constexpr std::string_view timedOutText = "Connection timed out.";
constexpr std::string_view endOfStreamText = "The other device disconnected.";
constexpr std::string_view damagedText = "Incompatible protocol or damaged data.";
constexpr std::string_view encodingText = "Could not encode the message.";
constexpr std::string_view sizeLimitText = "Message exceeds the size limit.";
constexpr std::string_view tooSlowText = "The connection is too slow. Reconnect and try again.";

// The role the other side's hello must carry.
Peer::Role partnerOf(Peer::Role role) {
    switch (role) {
    case Peer::Role::host:
        return Peer::Role::client;
    case Peer::Role::client:
        return Peer::Role::host;
    case Peer::Role::pairHost:
        return Peer::Role::pairClient;
    case Peer::Role::pairClient:
        return Peer::Role::pairHost;
    }
    return role;
}

void run(const Peer::Completion& completion) {
    if (completion) {
        completion();
    }
}

} // namespace

struct Peer::VideoSend {
    SharedBytes payload;
    Wire::Kind kind;
    std::uint64_t id;
    std::size_t offset = 0;
    Completion completion;

    // Cleared when called, so it runs at most once whoever gets there first.
    void complete() {
        if (auto c = std::exchange(completion, nullptr)) {
            c();
        }
    }
};

// One event for the engine thread; the events of one receive travel
// together.
struct Peer::Event {
    enum class Type { ready, frame, close };

    static Event ready() { return Event(Type::ready); }
    static Event frame(Wire::Kind kind, SharedBytes payload) {
        Event event(Type::frame);
        event.kind = kind;
        event.payload = std::move(payload);
        return event;
    }
    static Event close(std::string reason) {
        Event event(Type::close);
        event.reason = std::move(reason);
        return event;
    }

    Type type;
    Wire::Kind kind = Wire::Kind::ping;
    SharedBytes payload;
    std::string reason;

  private:
    explicit Event(Type type) : type(type) {}
};

struct Peer::State {
    FrameParser parser;
    VideoChunkAssembler videoAssembler;
    std::optional<Wire::Kind> assemblingKind;
    int videoBurst = 0;
    bool pumpScheduled = false;
    std::deque<std::shared_ptr<VideoSend>> videoJobs;
    bool videoSending = false;
    std::deque<std::pair<Wire::Kind, Bytes>> videoBoundaries;
    std::uint64_t videoSequence = 0;
    bool started = false;
    bool helloSent = false;
    // The other side's hello was accepted; nothing to do with proofs.
    bool authenticated = false;
    bool closed = false;
    std::unique_ptr<ScheduledTask> timer;
    std::unique_ptr<ScheduledTask> helloTimer;
    Executor::Clock::time_point nextTick;
    Executor::Clock::time_point lastReceived;
    int pending = 0;
    // While a receive is handled, its events are collected here and posted
    // together once it is done.
    bool collecting = false;
    std::vector<Event> collected;
};

std::shared_ptr<Peer> Peer::create(std::shared_ptr<PeerConnection> connection, Role role,
                                   std::shared_ptr<Executor> events) {
    return std::make_shared<Peer>(Private{}, std::move(connection), role, std::move(events));
}

Peer::Peer(Private, std::shared_ptr<PeerConnection> connection, Role role, std::shared_ptr<Executor> events)
    : connection_(std::move(connection)), role_(role), events_(std::move(events)),
      queue_(connection_->executor()), state_(std::make_unique<State>()) {
    state_->lastReceived = queue_.now();
}

Peer::~Peer() {
    // Nothing else can reach the state any more, but a chunk write may still
    // report back on the queue and complete its job there; completing the
    // held jobs there too keeps the two from racing.
    if (!state_->videoJobs.empty()) {
        queue_.post([jobs = std::move(state_->videoJobs)] {
            for (const auto& job : jobs) {
                job->complete();
            }
        });
    }
}

std::string_view Peer::text(Role role) {
    switch (role) {
    case Role::host:
        return "host";
    case Role::client:
        return "client";
    case Role::pairHost:
        return "pairHost";
    case Role::pairClient:
        return "pairClient";
    }
    return {};
}

// ---- entry points (any thread)

void Peer::start() {
    queue_.post([self = shared_from_this()] {
        State& s = *self->state_;
        if (s.started || s.closed) {
            return;
        }
        s.started = true;
        std::weak_ptr<Peer> weak = self;
        self->connection_->start([weak](PeerConnection::State state, const std::string& error) {
            if (auto peer = weak.lock()) {
                peer->stateChanged(state, error);
            }
        });
        // Ticks keep to a fixed grid from the start, without drift.
        s.nextTick = self->queue_.now() + keepAliveInterval;
        s.timer = self->queue_.postAt(s.nextTick, [weak] {
            if (auto peer = weak.lock()) {
                peer->tick();
            }
        });
    });
}

void Peer::post(Wire::Kind kind, Bytes payload, Completion completion) {
    queue_.post([self = shared_from_this(), kind, payload = std::move(payload),
                 completion = std::move(completion)]() mutable {
        self->sendPath(kind, std::move(payload), std::move(completion));
    });
}

void Peer::postAtBoundary(Wire::Kind kind, Bytes payload) {
    queue_.post([self = shared_from_this(), kind, payload = std::move(payload)]() mutable {
        self->boundary(kind, std::move(payload));
    });
}

void Peer::encodingFailed(Completion completion) {
    queue_.post([self = shared_from_this()] { self->finish(L(encodingText)); });
    run(completion);
}

void Peer::sendVideoPayload(SharedBytes payload, VideoForm form, Completion completion) {
    if (form == VideoForm::jsonWhole) {
        // A video message never waits for a boundary: straight to the write.
        queue_.post([self = shared_from_this(), payload = std::move(payload),
                     completion = std::move(completion)]() mutable {
            self->writeShared(Wire::Kind::video, std::move(payload), std::move(completion));
        });
        return;
    }
    const Wire::Kind kind =
        form == VideoForm::binaryChunked ? Wire::Kind::videoBinaryChunk : Wire::Kind::videoChunk;
    queue_.post([self = shared_from_this(), kind, payload = std::move(payload),
                 completion = std::move(completion)]() mutable {
        self->addVideoJob(std::move(payload), kind, std::move(completion));
    });
}

void Peer::postAudio(Wire::Kind kind, const AudioFrame& frame, Completion completion) {
    std::optional<Bytes> payload;
    try {
        payload = frame.encoded();
    } catch (const ProtocolError&) {
    }
    if (!payload) {
        run(completion);
        return;
    }
    post(kind, std::move(*payload), std::move(completion));
}

void Peer::sendAudio(const AudioFrame& frame, Completion completion) {
    postAudio(Wire::Kind::audio, frame, std::move(completion));
}

void Peer::sendMicrophone(const AudioFrame& frame, Completion completion) {
    postAudio(Wire::Kind::microphoneAudio, frame, std::move(completion));
}

void Peer::sendEmpty(Wire::Kind kind, Completion completion) {
    post(kind, {}, std::move(completion));
}

void Peer::requestKeyframe() {
    sendEmpty(Wire::Kind::requestKeyframe);
}

void Peer::cancel() {
    queue_.post([self = shared_from_this()] { self->finish(L(disconnectText)); });
}

void Peer::cancel(Completion closed) {
    queue_.post([self = shared_from_this(), closed = std::move(closed)]() mutable {
        self->finish(L(disconnectText));
        self->connection_->cancel([events = self->events_, closed = std::move(closed)]() mutable {
            events->post(std::move(closed));
        });
    });
}

// ---- on the queue

void Peer::deliver(Event event) {
    State& s = *state_;
    if (s.collecting) {
        s.collected.push_back(std::move(event));
        return;
    }
    // The event holds the peer, so it lives until its close has been told.
    events_->post([self = shared_from_this(), event = std::move(event)]() mutable { self->dispatch(event); });
}

void Peer::flush() {
    State& s = *state_;
    s.collecting = false;
    if (s.collected.empty()) {
        return;
    }
    events_->post([self = shared_from_this(), events = std::exchange(s.collected, {})]() mutable {
        for (Event& event : events) {
            self->dispatch(event);
        }
    });
}

// On the events executor: each callback is read as its event is told.
void Peer::dispatch(Event& event) {
    switch (event.type) {
    case Event::Type::ready:
        if (auto callback = onReady) {
            callback();
        }
        return;
    case Event::Type::frame:
        if (auto callback = onFrame) {
            callback(event.kind, event.payload);
        }
        return;
    case Event::Type::close:
        if (auto callback = onClose) {
            callback(event.reason);
        }
        return;
    }
}

void Peer::stateChanged(PeerConnection::State state, const std::string& error) {
    switch (state) {
    case PeerConnection::State::ready:
        if (state_->closed || std::exchange(state_->helloSent, true)) {
            return;
        }
        sendPath(Wire::Kind::hello, json::encode(Hello(std::string(text(role_)))), nullptr);
        receiveNext();
        return;
    case PeerConnection::State::failed:
        finish(error);
        return;
    case PeerConnection::State::cancelled:
        finish(L(disconnectText));
        return;
    }
}

void Peer::receiveNext() {
    std::span<std::uint8_t> into;
    try {
        into = state_->parser.space();
    } catch (const ProtocolError&) {
        finish(L(damagedText));
        return;
    }
    // The receive holds the buffer it writes into, so a peer that goes away
    // meanwhile never leaves it writing into freed memory.
    std::weak_ptr<Peer> weak = shared_from_this();
    connection_->receive(into.first(std::min(into.size(), maxReceive)),
                         [weak, buffer = state_->parser.receiving()](
                             std::size_t size, bool endOfStream, const std::optional<std::string>& error) {
                             if (auto peer = weak.lock()) {
                                 peer->received(size, endOfStream, error);
                             }
                         });
}

void Peer::received(std::size_t size, bool endOfStream, const std::optional<std::string>& error) {
    State& s = *state_;
    if (s.closed) {
        return;
    }
    // Everything this receive brought is split in one pass, and its events
    // go to the engine thread in one task.
    s.collecting = true;
    if (size > 0) {
        // Any bytes are a sign of life, even part of a frame.
        s.lastReceived = queue_.now();
        if (!s.authenticated && !s.helloTimer) {
            std::weak_ptr<Peer> weak = shared_from_this();
            s.helloTimer = queue_.postAfter(helloDeadline, [weak] {
                if (auto peer = weak.lock(); peer && !peer->state_->authenticated) {
                    peer->finish(L(authenticationText));
                }
            });
        }
        try {
            for (const Frame& frame : s.parser.received(size)) {
                if (!accept(frame)) {
                    break;
                }
            }
        } catch (const ProtocolError&) {
            finish(L(damagedText));
        }
    }
    if (!s.closed) {
        if (error) {
            finish(*error);
        } else if (endOfStream) {
            finish(L(endOfStreamText));
        }
    }
    flush();
    if (!s.closed) {
        receiveNext();
    }
}

// False when the frame closed the peer; the rest of the read is then ignored.
bool Peer::accept(const Frame& frame) {
    State& s = *state_;
    Wire::Kind kind = frame.kind;
    if (!s.authenticated) {
        bool acceptable = false;
        if (kind == Wire::Kind::hello && frame.payload.size() <= Hello::maxEncodedSize) {
            try {
                const auto hello = json::decode<Hello>(frame.payload);
                acceptable = hello.version == Wire::version && text(partnerOf(role_)) == hello.role;
            } catch (const std::exception&) {
            }
        }
        if (!acceptable) {
            finish(L(damagedText));
            return false;
        }
        s.authenticated = true;
        if (s.helloTimer) {
            s.helloTimer->cancel();
            s.helloTimer.reset();
        }
        deliver(Event::ready());
        return true;
    }
    switch (kind) {
    case Wire::Kind::ping:
        return true;
    case Wire::Kind::videoChunk:
    case Wire::Kind::videoBinaryChunk: {
        // Only the phone's end puts video back together; chunks of the two
        // kinds never interleave.
        if (role_ != Role::client || (s.assemblingKind && *s.assemblingKind != kind)) {
            finish(L(damagedText));
            return false;
        }
        s.assemblingKind = kind;
        std::optional<Bytes> whole;
        try {
            whole = s.videoAssembler.append(frame.payload);
        } catch (const ProtocolError&) {
            finish(L(damagedText));
            return false;
        }
        if (whole) {
            s.assemblingKind.reset();
            deliver(Event::frame(kind == Wire::Kind::videoChunk ? Wire::Kind::video : Wire::Kind::videoBinary,
                                 SharedBytes(std::move(*whole))));
        }
        return true;
    }
    default:
        break;
    }
    if (onFrameOnQueue && onFrameOnQueue(kind, frame.payload)) {
        return true;
    }
    deliver(Event::frame(kind, s.parser.keep(frame)));
    return true;
}

void Peer::tick() {
    State& s = *state_;
    if (s.closed) {
        return;
    }
    const auto limit = s.authenticated ? Executor::Clock::duration(idleLimit) : helloIdleLimit;
    if (queue_.now() - s.lastReceived > limit) {
        finish(L(s.authenticated ? timedOutText : authenticationText));
        return;
    }
    if (s.authenticated) {
        sendPath(Wire::Kind::ping, {}, nullptr);
        if (s.closed) {
            return;
        }
    }
    s.nextTick += keepAliveInterval;
    std::weak_ptr<Peer> weak = shared_from_this();
    s.timer = queue_.postAt(s.nextTick, [weak] {
        if (auto peer = weak.lock()) {
            peer->tick();
        }
    });
}

void Peer::sendPath(Wire::Kind kind, Bytes payload, Completion completion) {
    State& s = *state_;
    if (kind == Wire::Kind::session && !s.videoBoundaries.empty()) {
        // A session message never overtakes one waiting for the boundary.
        if (s.videoBoundaries.size() >= maxBoundaryMessages) {
            finish(L(tooSlowText));
        } else {
            s.videoBoundaries.emplace_back(kind, std::move(payload));
        }
        run(completion);
        return;
    }
    write(kind, std::move(payload), std::move(completion));
}

void Peer::write(Wire::Kind kind, Bytes payload, Completion completion) {
    if (mayWrite(kind, payload.size(), completion)) {
        handOver(Wire::encode(kind, payload), nullptr, std::move(completion));
    }
}

void Peer::writeShared(Wire::Kind kind, SharedBytes payload, Completion completion) {
    const std::size_t size = payload.size();
    if (mayWrite(kind, size, completion)) {
        handOver(Wire::header(kind, size), std::move(payload), std::move(completion));
    }
}

// False when the write is refused; its completion has then run.
bool Peer::mayWrite(Wire::Kind kind, std::size_t size, Completion& completion) {
    State& s = *state_;
    if (s.closed || (!s.authenticated && kind != Wire::Kind::hello)) {
        run(completion);
        return false;
    }
    if (s.pending >= maxPendingWrites) {
        finish(L(tooSlowText));
        run(completion);
        return false;
    }
    if (size > Wire::maxPayload) {
        finish(L(sizeLimitText));
        run(completion);
        return false;
    }
    return true;
}

void Peer::handOver(Bytes head, SharedBytes body, Completion completion) {
    ++state_->pending;
    std::weak_ptr<Peer> weak = shared_from_this();
    connection_->send(std::move(head), std::move(body),
                      [weak, completion = std::move(completion)](const std::optional<std::string>& error) {
                          if (auto peer = weak.lock()) {
                              --peer->state_->pending;
                              if (error) {
                                  peer->finish(*error);
                              }
                          }
                          run(completion);
                      });
}

void Peer::boundary(Wire::Kind kind, Bytes payload) {
    State& s = *state_;
    if (s.closed) {
        return;
    }
    // A frame already begun is finished, so the phone's decoder never sees a
    // torn frame; frames not yet begun are dropped instead of going out
    // after the message.
    const bool begun = s.videoSending || (!s.videoJobs.empty() && s.videoJobs.front()->offset > 0);
    std::deque<std::shared_ptr<VideoSend>> dropped;
    if (begun) {
        dropped.assign(s.videoJobs.begin() + 1, s.videoJobs.end());
        s.videoJobs.resize(1);
    } else {
        dropped.swap(s.videoJobs);
    }
    for (const auto& job : dropped) {
        job->complete();
    }
    if (!begun) {
        write(kind, std::move(payload), nullptr);
    } else if (s.videoBoundaries.size() >= maxBoundaryMessages) {
        finish(L(tooSlowText));
    } else {
        s.videoBoundaries.emplace_back(kind, std::move(payload));
    }
}

void Peer::addVideoJob(SharedBytes payload, Wire::Kind kind, Completion completion) {
    State& s = *state_;
    if (s.closed || !s.authenticated) {
        run(completion);
        return;
    }
    if (payload.empty() || payload.size() > Wire::maxPayload || s.videoJobs.size() >= maxVideoJobs) {
        run(completion);
        finish(L(sizeLimitText));
        return;
    }
    auto job = std::make_shared<VideoSend>();
    job->payload = std::move(payload);
    job->kind = kind;
    job->id = ++s.videoSequence;
    job->completion = std::move(completion);
    s.videoJobs.push_back(std::move(job));
    if (!s.pumpScheduled) {
        pump();
    }
}

void Peer::pump() {
    State& s = *state_;
    if (s.closed || s.videoSending || s.videoJobs.empty()) {
        return;
    }
    const auto job = s.videoJobs.front();
    // Both headers go in front, and the data is written from the frame's
    // own buffer.
    Bytes head;
    std::size_t dataLength = 0;
    try {
        const std::size_t payloadSize = job->payload.size();
        const auto offset = static_cast<std::int64_t>(job->offset);
        dataLength = VideoChunks::dataLength(payloadSize, offset);
        head.reserve(Wire::headerSize + VideoChunks::headerSize);
        Wire::appendHeader(head, job->kind, VideoChunks::headerSize + dataLength);
        VideoChunks::appendHeader(head, payloadSize, job->id, offset);
    } catch (const ProtocolError&) {
        finish(L(sizeLimitText));
        return;
    }
    // One chunk in flight at a time, outside `pending`: other messages go
    // out between the chunks instead of behind a whole frame.
    s.videoSending = true;
    std::weak_ptr<Peer> weak = shared_from_this();
    connection_->send(std::move(head), job->payload.slice(job->offset, dataLength),
                      [weak, job, dataLength](const std::optional<std::string>& error) {
                          if (auto peer = weak.lock()) {
                              peer->chunkWritten(job, dataLength, error);
                          } else {
                              job->complete();
                          }
                      });
}

void Peer::chunkWritten(const std::shared_ptr<VideoSend>& job, std::size_t dataLength,
                        const std::optional<std::string>& error) {
    State& s = *state_;
    s.videoSending = false;
    if (s.closed) {
        job->complete();
        return;
    }
    if (error) {
        finish(*error);
        return;
    }
    job->offset += dataLength;
    if (job->offset == job->payload.size()) {
        if (!s.videoJobs.empty() && s.videoJobs.front() == job) {
            s.videoJobs.pop_front();
        }
        job->complete();
        auto waiting = std::exchange(s.videoBoundaries, {});
        for (auto& [kind, payload] : waiting) {
            write(kind, std::move(payload), nullptr);
        }
    }
    // The pause comes after every fourth chunk of the peer, across frames.
    // One next pump at a time: a frame added meanwhile waits for it, or
    // each added frame would start a pacing of its own beside this one.
    std::weak_ptr<Peer> weak = shared_from_this();
    s.pumpScheduled = true;
    auto next = [weak] {
        if (auto peer = weak.lock()) {
            peer->state_->pumpScheduled = false;
            peer->pump();
        }
    };
    if (++s.videoBurst < chunksPerBurst) {
        queue_.post(std::move(next));
    } else {
        s.videoBurst = 0;
        queue_.postAfter(burstPause, std::move(next));
    }
}

void Peer::finish(const std::string& reason) {
    State& s = *state_;
    if (s.closed) {
        return;
    }
    s.closed = true;
    for (auto* timer : {&s.timer, &s.helloTimer}) {
        if (*timer) {
            (*timer)->cancel();
            timer->reset();
        }
    }
    auto jobs = std::exchange(s.videoJobs, {});
    s.videoBoundaries.clear();
    for (const auto& job : jobs) {
        job->complete();
    }
    // The owner hears of the close before the connection starts closing, so
    // it never learns later than the other side does: the events of a
    // receive under way go now, the close with them.
    deliver(Event::close(reason));
    flush();
    connection_->cancel();
}

} // namespace halvorine
