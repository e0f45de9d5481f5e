#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/net/peer_connection.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvorine {

struct AudioFrame;
struct Frame;

// One end of one framed connection: the hello exchange, keep-alive and idle
// limits, framing, chunked video (cut and paced when sending, put back
// together on a client peer) and bounded send queues. Its state lives on
// the connection's serial queue; ready, frame and close events are posted,
// in the order they happen, to the executor given at creation (the engine
// thread), where the callbacks are read and called. The events of one
// receive (everything that had arrived by then) go over in one task.
//
// Every completion runs exactly once: after the connection processed the
// write, or at once when the message is dropped or refused (closed peer,
// hello not yet accepted, a limit hit, a video job discarded at a boundary
// or at the close). It means the peer is done with the message, not that
// the message arrived.
class Peer : public std::enable_shared_from_this<Peer> {
    struct Private {};

  public:
    using Completion = std::function<void()>;

    // This end's part in the hello; each accepts only its partner's hello.
    enum class Role { host, client, pairHost, pairClient };

    // How a video payload travels. The packed binary form is only ever sent
    // in chunks.
    enum class VideoForm {
        jsonWhole,     // one `video` message
        jsonChunked,   // `videoChunk` chunks
        binaryChunked, // `videoBinaryChunk` chunks
    };

    static constexpr auto keepAliveInterval = std::chrono::seconds(5);
    static constexpr auto helloIdleLimit = std::chrono::seconds(4);
    // From the first received byte to the whole hello: any byte counts as
    // life, so without it a hello trickled a byte at a time would hold the
    // connection for ever.
    static constexpr auto helloDeadline = std::chrono::seconds(8);
    static constexpr auto idleLimit = std::chrono::seconds(20);
    // The most one receive takes in before its frames are handed over.
    static constexpr std::size_t maxReceive = 262144;
    static constexpr int maxPendingWrites = 256;
    static constexpr std::size_t maxBoundaryMessages = 16;
    static constexpr std::size_t maxVideoJobs = 3;
    static constexpr int chunksPerBurst = 4;
    static constexpr auto burstPause = std::chrono::milliseconds(1);

    // Nothing happens until start().
    static std::shared_ptr<Peer> create(std::shared_ptr<PeerConnection> connection, Role role,
                                        std::shared_ptr<Executor> events);
    Peer(Private, std::shared_ptr<PeerConnection> connection, Role role, std::shared_ptr<Executor> events);
    // Video jobs still held run their completions (on the connection's
    // queue); dropping the last reference to the connection closes it.
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Set and read on the events executor only.
    std::function<void()> onReady;
    // The payload lies where it was received (or reassembled) and is never
    // copied on the way; keeping the shared bytes keeps it.
    std::function<void(Wire::Kind kind, const SharedBytes& payload)> onFrame;
    std::function<void(const std::string& reason)> onClose;
    // Set before start() and read on the connection's queue: sees each
    // message of the other side after the hello as it is split off, before
    // it goes to the events executor; a message it takes (returns true) does
    // not go there. For the few messages that must not wait for the events
    // executor: it may run late by a hundred milliseconds on a busy machine,
    // which a voice cannot.
    std::function<bool(Wire::Kind kind, ByteView payload)> onFrameOnQueue;

    Role role() const { return role_; }
    // The text a hello carries for `role`.
    static std::string_view text(Role role);

    // Everything below may be called from any thread.

    // Called once: starts the connection and the keep-alive.
    void start();

    // JSON-encodes the value here, on the caller's thread, so messages of one
    // caller keep their order. If it cannot be encoded the peer closes and
    // the completion runs at once, here.
    template <class T> void send(Wire::Kind kind, const T& value, Completion completion = {}) {
        std::optional<Bytes> payload;
        try {
            payload = json::encode(value);
        } catch (const json::Error&) {
        }
        if (!payload) {
            encodingFailed(std::move(completion));
            return;
        }
        post(kind, std::move(*payload), std::move(completion));
    }

    // Written after the video frame being sent; frames not yet begun are
    // dropped. A value that cannot be encoded is dropped without a word.
    template <class T> void sendAtVideoBoundary(Wire::Kind kind, const T& value) {
        std::optional<Bytes> payload;
        try {
            payload = json::encode(value);
        } catch (const json::Error&) {
        }
        if (payload) {
            postAtBoundary(kind, std::move(*payload));
        }
    }

    // A chunked form becomes one video job, cut and paced here. The payload
    // is never copied: one buffer serves every peer it is sent to, each
    // message or chunk is written from where it lies behind its own small
    // header, and the peer lets go of the buffer when its completion runs.
    void sendVideoPayload(SharedBytes payload, VideoForm form, Completion completion = {});
    // A frame that cannot be encoded is not sent; its completion runs at
    // once, here, and the connection stays open.
    void sendAudio(const AudioFrame& frame, Completion completion = {});
    void sendMicrophone(const AudioFrame& frame, Completion completion = {});
    // A message whose arrival is all it says (the pairing acknowledgement):
    // no payload at all, where send() would write a JSON value.
    void sendEmpty(Wire::Kind kind, Completion completion = {});
    void requestKeyframe();
    void cancel();
    // Closes like cancel(), then runs `closed` on the events executor once
    // the connection has let go of the network (after onClose).
    void cancel(Completion closed);

  private:
    struct State;
    struct VideoSend;
    struct Event;

    void post(Wire::Kind kind, Bytes payload, Completion completion);
    void postAtBoundary(Wire::Kind kind, Bytes payload);
    void postAudio(Wire::Kind kind, const AudioFrame& frame, Completion completion);
    void encodingFailed(Completion completion);

    // On the queue.
    void stateChanged(PeerConnection::State state, const std::string& error);
    void receiveNext();
    void received(std::size_t size, bool endOfStream, const std::optional<std::string>& error);
    bool accept(const Frame& frame);
    void tick();
    void sendPath(Wire::Kind kind, Bytes payload, Completion completion);
    void write(Wire::Kind kind, Bytes payload, Completion completion);
    void writeShared(Wire::Kind kind, SharedBytes payload, Completion completion);
    bool mayWrite(Wire::Kind kind, std::size_t size, Completion& completion);
    void handOver(Bytes head, SharedBytes body, Completion completion);
    void boundary(Wire::Kind kind, Bytes payload);
    void addVideoJob(SharedBytes payload, Wire::Kind kind, Completion completion);
    void pump();
    void chunkWritten(const std::shared_ptr<VideoSend>& job, std::size_t dataLength,
                      const std::optional<std::string>& error);
    void finish(const std::string& reason);
    void deliver(Event event);
    void flush();
    void dispatch(Event& event);

    std::shared_ptr<PeerConnection> connection_;
    const Role role_;
    std::shared_ptr<Executor> events_;
    Executor& queue_;
    std::unique_ptr<State> state_;
};

} // namespace halvorine
