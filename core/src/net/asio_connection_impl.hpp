#pragma once

#include "halvorine/core/net/peer_connection.hpp"
#include "net/asio_executor_impl.hpp"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::detail {

// The state of one TLS connection. It lives on its strand and is kept alive
// by its own pending operations; the handle the peer owns cancels it when
// dropped, so a forgotten connection does not stay open.
class TlsStream final : public std::enable_shared_from_this<TlsStream> {
  public:
    using Socket = asio::ip::tcp::socket;

    // An accepted socket (already on its own strand): answers the handshake.
    TlsStream(Socket socket, std::shared_ptr<ssl_ctx_st> context, bool noDelay);
    // An outgoing connection, made on a new strand of `context`.
    TlsStream(asio::io_context& context, std::shared_ptr<ssl_ctx_st> tls, bool noDelay, std::string host,
              std::uint16_t port);

    Executor& executor() { return *executor_; }
    std::shared_ptr<AsioExecutorImpl> asioExecutor() { return executor_; }

    void start(PeerConnection::StateHandler handler);
    void receive(std::size_t minimum, std::size_t maximum, PeerConnection::ReceiveHandler handler);
    void send(Bytes head, SharedBytes body, PeerConnection::SendCompletion completion);
    void cancel();
    // Runs `closed` on this strand once the socket is closed.
    void whenClosed(std::function<void()> closed);

  private:
    enum class Phase { idle, connecting, handshaking, open, closing, closed };
    struct Write {
        Bytes head;
        SharedBytes body;
        PeerConnection::SendCompletion completion;
    };

    static asio::ssl::context adopt(const std::shared_ptr<ssl_ctx_st>& context);
    void connect();
    void handshake();
    // Resolving, connecting or the handshake failed.
    void failStarting(const asio::error_code& ec);
    void report(PeerConnection::State state, const std::string& error = {});
    void writeNext();
    void failQueuedWrites();
    void shutdownWhenIdle();
    void closeSocket();

    std::shared_ptr<AsioExecutorImpl> executor_;
    asio::ssl::context tls_;
    asio::ssl::stream<Socket> stream_;
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer closeTimer_;
    bool server_;
    bool noDelay_;
    std::string host_;
    std::uint16_t port_ = 0;

    Phase phase_ = Phase::idle;
    PeerConnection::StateHandler stateHandler_;
    Bytes readBuffer_;
    bool reading_ = false;
    std::deque<Write> writes_;
    bool writing_ = false;
    bool shutdownStarted_ = false;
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
    void start(StateHandler handler) override { stream_->start(std::move(handler)); }
    void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) override {
        stream_->receive(minimum, maximum, std::move(handler));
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
