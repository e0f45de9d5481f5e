#include "halvorine/core/net/asio_connection.hpp"

#include "halvorine/core/net/tls_parameters.hpp"
#include "net/asio_connection_impl.hpp"

#include <array>
#include <openssl/ssl.h>

namespace halvorine {
namespace detail {
namespace {

// How long a closing connection waits for the other side's closing alert
// (or for a write still in flight) before it simply closes the socket.
constexpr auto closeGrace = std::chrono::seconds(2);

std::string canceledText() {
    return asio::error_code(asio::error::operation_aborted).message();
}

bool isEndOfStream(const asio::error_code& ec) {
    // A peer that closes TCP without TLS's closing alert is still a peer
    // that went away, not damage: phones are killed and drop off networks.
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

} // namespace

asio::ssl::context TlsStream::adopt(const std::shared_ptr<ssl_ctx_st>& context) {
    // Asio's context takes ownership of the handle it is given.
    SSL_CTX_up_ref(context.get());
    return asio::ssl::context(context.get());
}

TlsStream::TlsStream(Socket socket, std::shared_ptr<ssl_ctx_st> context, bool noDelay)
    : executor_(std::make_shared<AsioExecutorImpl>(socket.get_executor())), tls_(adopt(context)),
      stream_(std::move(socket), tls_), resolver_(executor_->asio()), closeTimer_(executor_->asio()),
      server_(true), noDelay_(noDelay) {}

TlsStream::TlsStream(asio::io_context& context, std::shared_ptr<ssl_ctx_st> tls, bool noDelay,
                     std::string host, std::uint16_t port)
    : executor_(std::make_shared<AsioExecutorImpl>(asio::make_strand(context))), tls_(adopt(tls)),
      stream_(Socket(executor_->asio()), tls_), resolver_(executor_->asio()), closeTimer_(executor_->asio()),
      server_(false), noDelay_(noDelay), host_(std::move(host)), port_(port) {}

void TlsStream::start(PeerConnection::StateHandler handler) {
    stateHandler_ = std::move(handler);
    if (phase_ != Phase::idle) {
        if (phase_ == Phase::closing || phase_ == Phase::closed) {
            report(PeerConnection::State::cancelled);
        }
        return;
    }
    if (server_) {
        phase_ = Phase::handshaking;
        handshake();
    } else {
        phase_ = Phase::connecting;
        connect();
    }
}

void TlsStream::connect() {
    auto self = shared_from_this();
    resolver_.async_resolve(
        host_, std::to_string(port_), asio::ip::resolver_base::numeric_service,
        [self](const asio::error_code& ec, const asio::ip::tcp::resolver::results_type& results) {
            if (self->phase_ != Phase::connecting) {
                return;
            }
            if (ec) {
                self->failStarting(ec);
                return;
            }
            asio::async_connect(self->stream_.lowest_layer(), results,
                                [self](const asio::error_code& ec, const asio::ip::tcp::endpoint&) {
                                    if (self->phase_ != Phase::connecting) {
                                        return;
                                    }
                                    if (ec) {
                                        self->failStarting(ec);
                                        return;
                                    }
                                    self->phase_ = Phase::handshaking;
                                    self->handshake();
                                });
        });
}

void TlsStream::handshake() {
    asio::error_code ignored;
    stream_.lowest_layer().set_option(asio::ip::tcp::no_delay(noDelay_), ignored);
    auto self = shared_from_this();
    stream_.async_handshake(server_ ? asio::ssl::stream_base::server : asio::ssl::stream_base::client,
                            [self](const asio::error_code& ec) {
                                if (self->phase_ != Phase::handshaking) {
                                    return;
                                }
                                if (ec) {
                                    self->failStarting(ec);
                                    return;
                                }
                                self->phase_ = Phase::open;
                                self->report(PeerConnection::State::ready);
                                self->writeNext();
                            });
}

void TlsStream::failStarting(const asio::error_code& ec) {
    phase_ = Phase::closed;
    closeSocket();
    report(PeerConnection::State::failed, ec.message());
}

void TlsStream::report(PeerConnection::State state, const std::string& error) {
    if (stateHandler_) {
        auto handler = stateHandler_;
        handler(state, error);
    }
}

void TlsStream::receive(std::size_t minimum, std::size_t maximum, PeerConnection::ReceiveHandler handler) {
    if (phase_ != Phase::open || reading_ || minimum > maximum || maximum == 0) {
        asio::post(executor_->asio(), [handler = std::move(handler)] { handler({}, false, canceledText()); });
        return;
    }
    reading_ = true;
    readBuffer_.resize(maximum);
    auto self = shared_from_this();
    asio::async_read(stream_, asio::buffer(readBuffer_),
                     asio::transfer_at_least(std::max<std::size_t>(minimum, 1)),
                     [self, handler = std::move(handler)](const asio::error_code& ec, std::size_t size) {
                         self->reading_ = false;
                         const ByteView data(self->readBuffer_.data(), size);
                         if (!ec) {
                             handler(data, false, std::nullopt);
                         } else if (isEndOfStream(ec)) {
                             handler(data, true, std::nullopt);
                         } else {
                             handler(data, false, ec.message());
                         }
                         self->shutdownWhenIdle();
                     });
}

void TlsStream::send(Bytes head, SharedBytes body, PeerConnection::SendCompletion completion) {
    if (phase_ == Phase::closing || phase_ == Phase::closed) {
        asio::post(executor_->asio(), [completion = std::move(completion)] {
            if (completion) {
                completion(canceledText());
            }
        });
        return;
    }
    writes_.push_back({std::move(head), std::move(body), std::move(completion)});
    writeNext();
}

void TlsStream::writeNext() {
    if (phase_ != Phase::open || writing_ || writes_.empty()) {
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    const Write& next = writes_.front();
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(next.head),
                                                    asio::buffer(next.body.data(), next.body.size())};
    asio::async_write(stream_, buffers, [self](const asio::error_code& ec, std::size_t) {
        self->writing_ = false;
        Write done = std::move(self->writes_.front());
        self->writes_.pop_front();
        self->writeNext();
        if (done.completion) {
            done.completion(ec ? std::optional<std::string>(ec.message()) : std::nullopt);
        }
        self->shutdownWhenIdle();
    });
}

void TlsStream::failQueuedWrites() {
    // The write in flight reports for itself.
    std::deque<Write> dropped;
    while (writes_.size() > (writing_ ? 1u : 0u)) {
        dropped.push_front(std::move(writes_.back()));
        writes_.pop_back();
    }
    if (dropped.empty()) {
        return;
    }
    asio::post(executor_->asio(), [dropped = std::move(dropped)]() mutable {
        for (auto& w : dropped) {
            if (w.completion) {
                w.completion(canceledText());
            }
        }
    });
}

void TlsStream::cancel() {
    if (phase_ == Phase::closing || phase_ == Phase::closed) {
        return;
    }
    const bool wasOpen = phase_ == Phase::open;
    phase_ = wasOpen ? Phase::closing : Phase::closed;
    resolver_.cancel();
    failQueuedWrites();
    // Reported later, never from inside the caller's own close.
    asio::post(executor_->asio(), [self = shared_from_this()] {
        self->report(PeerConnection::State::cancelled);
        self->stateHandler_ = nullptr;
    });
    if (!wasOpen) {
        closeSocket();
        return;
    }
    // Close gracefully, so the other side reads the end of the stream and
    // whatever was written before the close, but never wait long for it.
    closeTimer_.expires_after(closeGrace);
    closeTimer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (!ec) {
            self->closeSocket();
        }
    });
    shutdownWhenIdle();
}

void TlsStream::shutdownWhenIdle() {
    if (phase_ != Phase::closing || shutdownStarted_ || writing_) {
        // A record half written would turn the closing alert into damage on
        // the other side; the grace timer ends a write that never finishes.
        return;
    }
    if (reading_) {
        // The read comes back aborted and calls here again.
        asio::error_code ignored;
        stream_.lowest_layer().cancel(ignored);
        return;
    }
    shutdownStarted_ = true;
    stream_.async_shutdown([self = shared_from_this()](const asio::error_code&) { self->closeSocket(); });
}

void TlsStream::closeSocket() {
    phase_ = Phase::closed;
    closeTimer_.cancel();
    asio::error_code ignored;
    stream_.lowest_layer().close(ignored);
    for (auto& closed : std::exchange(closedWaiters_, {})) {
        asio::post(executor_->asio(), std::move(closed));
    }
}

void TlsStream::whenClosed(std::function<void()> closed) {
    if (!closed) {
        return;
    }
    if (phase_ == Phase::closed) {
        asio::post(executor_->asio(), std::move(closed));
        return;
    }
    closedWaiters_.push_back(std::move(closed));
}

} // namespace detail

namespace AsioConnection {

std::shared_ptr<PeerConnection> connect(asio::io_context& context, const TlsParameters& parameters,
                                        std::string host, std::uint16_t port) {
    return std::make_shared<detail::AsioPeerConnection>(std::make_shared<detail::TlsStream>(
        context, parameters.connectorContext(), parameters.noDelay(), std::move(host), port));
}

} // namespace AsioConnection
} // namespace halvorine
