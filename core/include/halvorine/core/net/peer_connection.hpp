#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/shared_bytes.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace halvorine {

// One network connection as the peer sees it: already configured with its
// TLS keys by whoever made it, not yet started. Every call but cancel() is
// made from a task of `executor()`, and every handler runs there, so the
// connection and its peer share one serial queue and need no lock.
class PeerConnection {
  public:
    enum class State {
        ready,     // the TLS handshake completed
        failed,    // with a platform error text
        cancelled, // cancel() was called
    };

    using StateHandler = std::function<void(State state, const std::string& error)>;
    // How many bytes were written at the start of the receiver's memory,
    // and whether the stream then ended, or failed with an error text.
    using ReceiveHandler =
        std::function<void(std::size_t received, bool endOfStream, const std::optional<std::string>& error)>;
    using SendCompletion = std::function<void(const std::optional<std::string>& error)>;

    virtual ~PeerConnection() = default;

    // The serial queue of this connection and of the peer that owns it.
    virtual Executor& executor() = 0;
    // The other end's numeric address ("192.0.2.7", "fe80::1"), fixed when
    // the connection was made; empty when there is none to tell (in-memory
    // connections). May be called from any thread.
    virtual std::string remoteAddress() const { return {}; }
    // Connects (or, for an accepted connection, answers) and runs the TLS
    // handshake; reports ready, or failed, once.
    virtual void start(StateHandler handler) = 0;
    // One receive at a time, straight into the receiver's memory, which it
    // keeps for the connection until the handler runs: at least one byte,
    // and everything that has arrived by then, as far as it fits, so that
    // a burst is handed over once instead of piece by piece.
    virtual void receive(std::span<std::uint8_t> into, ReceiveHandler handler) = 0;
    // Writes one whole message: `head`, then `body`, which is written from
    // where it lies (a video frame every session shares, or a part of it)
    // and kept until the write is done.
    // Writes go out in call order, one at a time, and each completion runs
    // exactly once: after the bytes were written, or with an error, also
    // when the connection is cancelled first.
    virtual void send(Bytes head, SharedBytes body, SendCompletion completion) = 0;
    void send(Bytes message, SendCompletion completion) {
        send(std::move(message), nullptr, std::move(completion));
    }
    // Closes the connection. Later receives and sends fail at once. May be
    // called from any thread (an owner refusing a connection it never
    // started); from the queue it takes effect at once.
    virtual void cancel() = 0;
    // Closes like cancel(), then runs `closed` as a task of executor() once
    // the connection has let go of the network: a graceful close has ended
    // (the other side answered it, or the grace ran out), or at once when it
    // was closed already. An owner that shuts down in order waits for this
    // before it stops the context the connection works on. The default
    // suits connections whose close is immediate (in-memory ones).
    virtual void cancel(std::function<void()> closed) {
        cancel();
        executor().post(std::move(closed));
    }
};

} // namespace halvorine
