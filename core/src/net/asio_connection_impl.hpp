#pragma once

#include "halvorine/core/net/peer_connection.hpp"
#include "net/asio_executor_impl.hpp"

#include <asio.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <openssl/ssl.h>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvorine::detail {

// Keeps a socket out of the programs this process starts (an opener for the
// system settings, a helper): one they inherited would hold a listener's port
// after it closed, so listening there again fails while they run, and would
// keep a connection open after we closed it.
void closeOnExec(int fd);

// The state of one TLS connection. It lives on its strand and is kept alive
// by its own pending operations; the handle the peer owns cancels it when
// dropped, so a forgotten connection does not stay open.
//
// OpenSSL works on the socket itself, which is non-blocking, and Asio only
// says when the socket is ready again. So a receive takes every record that
// has arrived, decrypted straight into the receiver's memory, before it
// hands anything over, and OpenSSL reads ahead far enough to fetch many
// records per system call. The context must be run by one thread (as each
// of a NetworkContext's are): between a read that found the socket empty
// and the wait that follows it, no other thread may take the readiness.
class TlsStream final : public std::enable_shared_from_this<TlsStream> {
  public:
    using Socket = asio::ip::tcp::socket;

    // An accepted socket (already on its own strand): answers the handshake.
    TlsStream(Socket socket, std::shared_ptr<ssl_ctx_st> context, bool noDelay);
    // An outgoing connection, made on a new strand of `context`.
    TlsStream(asio::io_context& context, std::shared_ptr<ssl_ctx_st> tls, bool noDelay, std::string host,
              std::uint16_t port);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    Executor& executor() { return *executor_; }
    std::shared_ptr<AsioExecutorImpl> asioExecutor() { return executor_; }
    // Of an accepted socket, read when it was accepted; empty otherwise.
    const std::string& remoteAddress() const { return remoteAddress_; }

    void start(PeerConnection::StateHandler handler);
    void receive(std::span<std::uint8_t> into, PeerConnection::ReceiveHandler handler);
    void send(Bytes head, SharedBytes body, PeerConnection::SendCompletion completion);
    void cancel();
    // Runs `closed` on this strand once the socket is closed.
    void whenClosed(std::function<void()> closed);

  private:
    enum class Phase { idle, connecting, handshaking, open, closing, closed };
    // The operations that can wait for the socket, as bits.
    enum Operation : unsigned { handshaking = 1, reading = 2, writing = 4, shuttingDown = 8 };
    // What one OpenSSL call came to.
    struct Result {
        enum class Kind { done, wantRead, wantWrite, endOfStream, failed } kind;
        std::string error;
    };
    struct Write {
        Bytes head;
        SharedBytes body;
        PeerConnection::SendCompletion completion;
    };
    // How a receive ended.
    struct Received {
        std::size_t size;
        bool endOfStream;
        std::optional<std::string> error;
    };
    struct SslFree {
        void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
    };

    void connect();
    void beginHandshake();
    void handshake();
    // Resolving, connecting or the handshake failed.
    void failStarting(const std::string& error);
    void report(PeerConnection::State state, const std::string& error = {});

    Result classify(int status);
    // Parks `operation` (none: only watches) until the socket is ready for
    // what `result` wants.
    void wait(const Result& result, unsigned operation);
    void whenReady(bool readable);
    void resume(unsigned operations);

    void read();
    // Decrypts what has arrived into the receive under way, until it is full
    // or the socket is empty; none while it must wait for the socket.
    std::optional<Received> readAvailable();
    void completeRead(Received received);
    void cancelRead();
    void write();
    void completeWrite(std::optional<std::string> error);
    void failQueuedWrites(bool inFlightToo);
    void shutdownWhenIdle();
    void shutdown();
    void closeSocket();

    std::shared_ptr<AsioExecutorImpl> executor_;
    std::shared_ptr<ssl_ctx_st> tls_;
    Socket socket_;
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer closeTimer_;
    std::unique_ptr<SSL, SslFree> ssl_;
    bool server_;
    bool noDelay_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string remoteAddress_;

    Phase phase_ = Phase::idle;
    PeerConnection::StateHandler stateHandler_;
    // Operations waiting for the socket to become readable or writable,
    // and whether a wait for each is under way.
    unsigned waitingToRead_ = 0;
    unsigned waitingToWrite_ = 0;
    bool readWaitArmed_ = false;
    bool writeWaitArmed_ = false;

    // The receive under way, and whether the socket was found empty since
    // data last arrived (so a wait still under way means nothing came).
    std::span<std::uint8_t> readInto_;
    PeerConnection::ReceiveHandler readHandler_;
    bool reading_ = false;
    bool drained_ = false;

    // The writes, oldest first; the first is the one being written. A small
    // head goes out in one record with the start of its body (copied into
    // `firstRecord_`), so that the rest of the body fills whole records
    // straight from where it lies.
    std::deque<Write> writes_;
    Bytes firstRecord_;
    std::size_t bodyFrom_ = 0;
    std::size_t prefixSent_ = 0;
    std::size_t bodySent_ = 0;
    bool writeStarted_ = false;
    bool inWrite_ = false;

    // After a fatal error OpenSSL must not be asked to close politely.
    bool fatal_ = false;
    bool shutdownStarted_ = false;
    bool closeNotifySent_ = false;
    std::vector<std::function<void()>> closedWaiters_;
};

// What the peer holds: forwards to the stream and cancels it when dropped.
class AsioPeerConnection final : public PeerConnection {
  public:
    explicit AsioPeerConnection(std::shared_ptr<TlsStream> stream)
        : stream_(std::move(stream)), executor_(stream_->asioExecutor()) {}
    ~AsioPeerConnection() override {
        executor_->post([stream = stream_] { stream->cancel(); });
    }

    Executor& executor() override { return *executor_; }
    std::string remoteAddress() const override { return stream_->remoteAddress(); }
    void start(StateHandler handler) override { stream_->start(std::move(handler)); }
    void receive(std::span<std::uint8_t> into, ReceiveHandler handler) override {
        stream_->receive(into, std::move(handler));
    }
    using PeerConnection::send;
    void send(Bytes head, SharedBytes body, SendCompletion completion) override {
        stream_->send(std::move(head), std::move(body), std::move(completion));
    }
    void cancel() override {
        asio::dispatch(executor_->asio(), [stream = stream_] { stream->cancel(); });
    }
    void cancel(std::function<void()> closed) override {
        asio::dispatch(executor_->asio(), [stream = stream_, closed = std::move(closed)]() mutable {
            stream->cancel();
            stream->whenClosed(std::move(closed));
        });
    }

  private:
    std::shared_ptr<TlsStream> stream_;
    std::shared_ptr<AsioExecutorImpl> executor_;
};

} // namespace halvorine::detail
