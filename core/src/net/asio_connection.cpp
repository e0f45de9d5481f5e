#include "halvorine/core/net/asio_connection.hpp"

#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "net/asio_connection_impl.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <system_error>

namespace halvorine {
namespace detail {

void closeOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
namespace {

// How long a closing connection waits for the other side's closing alert
// (or for a write still in flight) before it simply closes the socket.
constexpr auto closeGrace = std::chrono::seconds(2);

// What OpenSSL fetches from the socket in one system call when it reads
// ahead: many records, where a plain read takes one record in two calls.
constexpr std::size_t readAhead = 256 * 1024;

// The most plaintext one TLS record carries.
constexpr std::size_t recordSize = SSL3_RT_MAX_PLAIN_LENGTH;

std::string canceledText() {
    return asio::error_code(asio::error::operation_aborted).message();
}

// OpenSSL's reason for an error, with the library it comes from.
std::string tlsErrorText(unsigned long code) {
    const char* reason = ERR_reason_error_string(code);
    if (reason == nullptr) {
        return "TLS error";
    }
    std::string text(reason);
    if (const char* library = ERR_lib_error_string(code)) {
        text += std::string(" (") + library + ")";
    }
    return text;
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE once
// the other side has gone; this one sends with MSG_NOSIGNAL, so a vanished
// phone is an error of its connection, never the end of the process.
int sendTo(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
    const ssize_t sent = ::send(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            BIO_set_retry_write(bio);
        }
        return -1;
    }
    return static_cast<int>(sent);
}

long sendControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Made once, never changed: OpenSSL keeps only a pointer to it.
const BIO_METHOD* sendMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "halvorine send");
        if (made != nullptr) {
            BIO_meth_set_write(made, sendTo);
            BIO_meth_set_ctrl(made, sendControl);
        }
        return made;
    }();
    return method;
}

} // namespace

TlsStream::TlsStream(Socket socket, std::shared_ptr<ssl_ctx_st> context, bool noDelay)
    : executor_(std::make_shared<AsioExecutorImpl>(socket.get_executor())), tls_(std::move(context)),
      socket_(std::move(socket)), resolver_(executor_->asio()), closeTimer_(executor_->asio()), server_(true),
      noDelay_(noDelay) {
    asio::error_code ignored;
    const auto endpoint = socket_.remote_endpoint(ignored);
    if (!ignored) {
        // An IPv4 peer of a listener on the IPv6 any-address reads as
        // "::ffff:a.b.c.d"; it is the same host as "a.b.c.d".
        const auto address = endpoint.address();
        remoteAddress_ = address.is_v6() && address.to_v6().is_v4_mapped()
                             ? asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string()
                             : address.to_string();
    }
}

TlsStream::TlsStream(asio::io_context& context, std::shared_ptr<ssl_ctx_st> tls, bool noDelay,
                     std::string host, std::uint16_t port)
    : executor_(std::make_shared<AsioExecutorImpl>(asio::make_strand(context))), tls_(std::move(tls)),
      socket_(executor_->asio()), resolver_(executor_->asio()), closeTimer_(executor_->asio()),
      server_(false), noDelay_(noDelay), host_(std::move(host)), port_(port) {}

TlsStream::~TlsStream() = default;

void TlsStream::start(PeerConnection::StateHandler handler) {
    stateHandler_ = std::move(handler);
    if (phase_ != Phase::idle) {
        if (phase_ == Phase::closing || phase_ == Phase::closed) {
            report(PeerConnection::State::cancelled);
        }
        return;
    }
    if (server_) {
        beginHandshake();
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
                self->failStarting(ec.message());
                return;
            }
            asio::async_connect(self->socket_, results,
                                [self](const asio::error_code& ec, const asio::ip::tcp::endpoint&) {
                                    if (self->phase_ != Phase::connecting) {
                                        return;
                                    }
                                    if (ec) {
                                        self->failStarting(ec.message());
                                        return;
                                    }
                                    closeOnExec(self->socket_.native_handle());
                                    self->beginHandshake();
                                });
        });
}

void TlsStream::beginHandshake() {
    phase_ = Phase::handshaking;
    asio::error_code ec;
    socket_.set_option(asio::ip::tcp::no_delay(noDelay_), ec);
    socket_.non_blocking(true, ec);
    if (ec) {
        failStarting(ec.message());
        return;
    }
    // OpenSSL reads the socket itself; it writes through our sending BIO.
    const int fd = socket_.native_handle();
    ssl_.reset(SSL_new(tls_.get()));
    BIO* reading = BIO_new_socket(fd, BIO_NOCLOSE);
    BIO* sending = sendMethod() ? BIO_new(sendMethod()) : nullptr;
    if (!ssl_ || !reading || !sending) {
        BIO_free(reading);
        BIO_free(sending);
        failStarting(tlsErrorText(ERR_get_error()));
        return;
    }
    BIO_set_data(sending, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    BIO_set_init(sending, 1);
    SSL_set_bio(ssl_.get(), reading, sending);
    SSL_set_read_ahead(ssl_.get(), 1);
    SSL_set_default_read_buffer_len(ssl_.get(), readAhead);
    // A write reports each record as it goes, so the caller knows where to
    // go on after the socket was full; the rest of its buffer may move.
    SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (server_) {
        SSL_set_accept_state(ssl_.get());
    } else {
        SSL_set_connect_state(ssl_.get());
    }
    handshake();
}

void TlsStream::handshake() {
    if (phase_ != Phase::handshaking) {
        return;
    }
    ERR_clear_error();
    const Result result = classify(SSL_do_handshake(ssl_.get()));
    switch (result.kind) {
    case Result::Kind::done:
        phase_ = Phase::open;
        report(PeerConnection::State::ready);
        write();
        return;
    case Result::Kind::wantRead:
    case Result::Kind::wantWrite:
        wait(result, handshaking);
        return;
    case Result::Kind::endOfStream:
        failStarting(asio::error_code(asio::error::eof).message());
        return;
    case Result::Kind::failed:
        failStarting(result.error);
        return;
    }
}

void TlsStream::failStarting(const std::string& error) {
    closeSocket();
    report(PeerConnection::State::failed, error);
}

void TlsStream::report(PeerConnection::State state, const std::string& error) {
    if (stateHandler_) {
        auto handler = stateHandler_;
        handler(state, error);
    }
}

TlsStream::Result TlsStream::classify(int status) {
    // Taken before anything else can change it.
    const int systemError = errno;
    switch (SSL_get_error(ssl_.get(), status)) {
    case SSL_ERROR_NONE:
        return {Result::Kind::done, {}};
    case SSL_ERROR_WANT_READ:
        return {Result::Kind::wantRead, {}};
    case SSL_ERROR_WANT_WRITE:
        return {Result::Kind::wantWrite, {}};
    case SSL_ERROR_ZERO_RETURN:
        return {Result::Kind::endOfStream, {}};
    case SSL_ERROR_SYSCALL:
        fatal_ = true;
        if (ERR_peek_error() == 0 && systemError == 0) {
            return {Result::Kind::endOfStream, {}};
        }
        return {Result::Kind::failed, std::system_category().message(systemError)};
    case SSL_ERROR_SSL: {
        fatal_ = true;
        const unsigned long code = ERR_peek_last_error();
        // A peer that closes TCP without TLS's closing alert is still a
        // peer that went away, not damage: phones are killed and drop off
        // networks.
        if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            return {Result::Kind::endOfStream, {}};
        }
        return {Result::Kind::failed, tlsErrorText(code)};
    }
    default:
        fatal_ = true;
        return {Result::Kind::failed, tlsErrorText(ERR_peek_last_error())};
    }
}

void TlsStream::wait(const Result& result, unsigned operation) {
    const bool readable = result.kind == Result::Kind::wantRead;
    (readable ? waitingToRead_ : waitingToWrite_) |= operation;
    bool& armed = readable ? readWaitArmed_ : writeWaitArmed_;
    if (armed) {
        return;
    }
    armed = true;
    socket_.async_wait(readable ? Socket::wait_read : Socket::wait_write,
                       [self = shared_from_this(), readable](const asio::error_code&) {
                           // An error (the socket closed) wakes the operations
                           // all the same: each finds out what happened.
                           (readable ? self->readWaitArmed_ : self->writeWaitArmed_) = false;
                           self->whenReady(readable);
                       });
}

void TlsStream::whenReady(bool readable) {
    resume(std::exchange(readable ? waitingToRead_ : waitingToWrite_, 0u));
}

void TlsStream::resume(unsigned operations) {
    if (operations & handshaking) {
        handshake();
    }
    if (operations & writing) {
        write();
    }
    if (operations & reading) {
        read();
    }
    if (operations & shuttingDown) {
        shutdown();
    }
}

// ---- receiving

void TlsStream::receive(std::span<std::uint8_t> into, PeerConnection::ReceiveHandler handler) {
    if (phase_ != Phase::open || reading_ || into.empty()) {
        asio::post(executor_->asio(), [handler = std::move(handler)] { handler(0, false, canceledText()); });
        return;
    }
    reading_ = true;
    readInto_ = into;
    readHandler_ = std::move(handler);
    if (readWaitArmed_ && drained_) {
        // Nothing has arrived since the socket was last found empty: the
        // wait goes on for this receive.
        waitingToRead_ |= reading;
        return;
    }
    // Something may have arrived (or be decrypted already): read it now,
    // but report it as a task of its own, never inside the caller's call.
    if (std::optional<Received> received = readAvailable()) {
        asio::post(executor_->asio(), [self = shared_from_this(), received = std::move(*received)]() mutable {
            self->completeRead(std::move(received));
        });
    }
}

void TlsStream::read() {
    if (std::optional<Received> received = readAvailable()) {
        completeRead(std::move(*received));
    }
}

std::optional<TlsStream::Received> TlsStream::readAvailable() {
    if (!reading_) {
        return std::nullopt;
    }
    if (phase_ != Phase::open) {
        return Received{0, false, canceledText()};
    }
    std::size_t got = 0;
    while (got < readInto_.size()) {
        ERR_clear_error();
        std::size_t n = 0;
        const int status = SSL_read_ex(ssl_.get(), readInto_.data() + got, readInto_.size() - got, &n);
        if (status == 1) {
            got += n;
            continue;
        }
        const Result result = classify(status);
        switch (result.kind) {
        case Result::Kind::done:
            continue;
        case Result::Kind::wantRead:
        case Result::Kind::wantWrite:
            // The socket is empty: what came is handed over, and the wait
            // for more starts now, so nothing that arrives before the next
            // receive goes unnoticed.
            drained_ = true;
            wait(result, got > 0 ? 0u : static_cast<unsigned>(reading));
            if (got == 0) {
                return std::nullopt;
            }
            return Received{got, false, std::nullopt};
        case Result::Kind::endOfStream:
            return Received{got, true, std::nullopt};
        case Result::Kind::failed:
            return Received{got, false, result.error};
        }
    }
    // Full: more may be waiting in OpenSSL or in the socket.
    drained_ = false;
    return Received{got, false, std::nullopt};
}

void TlsStream::completeRead(Received received) {
    if (!reading_) {
        return;
    }
    reading_ = false;
    readInto_ = {};
    waitingToRead_ &= ~static_cast<unsigned>(reading);
    waitingToWrite_ &= ~static_cast<unsigned>(reading);
    auto handler = std::exchange(readHandler_, nullptr);
    handler(received.size, received.endOfStream, received.error);
    shutdownWhenIdle();
}

void TlsStream::cancelRead() {
    if (!reading_) {
        return;
    }
    // From here on nothing more is written into the receiver's memory; it
    // hears of the cancel as a task of its own.
    reading_ = false;
    readInto_ = {};
    waitingToRead_ &= ~static_cast<unsigned>(reading);
    waitingToWrite_ &= ~static_cast<unsigned>(reading);
    asio::post(executor_->asio(),
               [handler = std::exchange(readHandler_, nullptr)] { handler(0, false, canceledText()); });
}

// ---- sending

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
    write();
}

void TlsStream::write() {
    if (inWrite_ || (phase_ != Phase::open && phase_ != Phase::closing) ||
        ((waitingToRead_ | waitingToWrite_) & writing)) {
        return;
    }
    // A write that fails may close the stream from inside this loop.
    inWrite_ = true;
    while (!writes_.empty() && phase_ != Phase::closed) {
        const Write& next = writes_.front();
        if (!writeStarted_) {
            // A small head shares a record with as much of the body as makes
            // the rest of the body whole records, so only that part is
            // copied (none at all for a body of whole records behind a small
            // head, such as a video chunk) and no record is smaller than it
            // has to be. A head that fills that record by itself goes from
            // where it lies.
            writeStarted_ = true;
            const std::size_t total = next.head.size() + next.body.size();
            std::size_t first = total % recordSize;
            if (first < next.head.size()) {
                first += recordSize;
            }
            bodyFrom_ = first > next.head.size() ? std::min(first - next.head.size(), next.body.size()) : 0;
            firstRecord_.clear();
            if (bodyFrom_ > 0) {
                firstRecord_.insert(firstRecord_.end(), next.head.begin(), next.head.end());
                firstRecord_.insert(firstRecord_.end(), next.body.begin(),
                                    next.body.begin() + static_cast<std::ptrdiff_t>(bodyFrom_));
            }
            prefixSent_ = 0;
            bodySent_ = 0;
        }
        const ByteView prefix = bodyFrom_ > 0 ? ByteView(firstRecord_) : ByteView(next.head);
        const bool inPrefix = prefixSent_ < prefix.size();
        const ByteView part =
            inPrefix ? prefix.subspan(prefixSent_) : next.body.view().subspan(bodyFrom_ + bodySent_);
        if (part.empty()) {
            completeWrite(std::nullopt);
            continue;
        }
        ERR_clear_error();
        std::size_t n = 0;
        const int status = SSL_write_ex(ssl_.get(), part.data(), part.size(), &n);
        if (status == 1) {
            (inPrefix ? prefixSent_ : bodySent_) += n;
            continue;
        }
        const Result result = classify(status);
        if (result.kind == Result::Kind::wantRead || result.kind == Result::Kind::wantWrite) {
            wait(result, writing);
            break;
        }
        completeWrite(result.kind == Result::Kind::failed
                          ? result.error
                          : asio::error_code(asio::error::broken_pipe).message());
    }
    inWrite_ = false;
    shutdownWhenIdle();
}

void TlsStream::completeWrite(std::optional<std::string> error) {
    Write done = std::move(writes_.front());
    writes_.pop_front();
    writeStarted_ = false;
    // Reported as a task of its own, as a write that had to wait would be:
    // the writer never hears of its write inside its own call (a peer's
    // chunk pacing counts on that), and the bytes are let go at once.
    if (done.completion) {
        asio::post(executor_->asio(), [completion = std::move(done.completion), error = std::move(error)] {
            completion(error);
        });
    }
}

void TlsStream::failQueuedWrites(bool inFlightToo) {
    // The write in flight reports for itself, unless the socket is gone.
    const std::size_t keep = writeStarted_ && !inFlightToo ? 1 : 0;
    std::deque<Write> dropped;
    while (writes_.size() > keep) {
        dropped.push_front(std::move(writes_.back()));
        writes_.pop_back();
    }
    if (keep == 0) {
        writeStarted_ = false;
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

// ---- closing

void TlsStream::cancel() {
    if (phase_ == Phase::closing || phase_ == Phase::closed) {
        return;
    }
    const bool wasOpen = phase_ == Phase::open;
    phase_ = wasOpen ? Phase::closing : Phase::closed;
    resolver_.cancel();
    failQueuedWrites(false);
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
    if (phase_ != Phase::closing || shutdownStarted_ || inWrite_ || writeStarted_) {
        // A record half written would turn the closing alert into damage on
        // the other side; the grace timer ends a write that never finishes.
        return;
    }
    cancelRead();
    shutdownStarted_ = true;
    shutdown();
}

void TlsStream::shutdown() {
    if (phase_ != Phase::closing) {
        return;
    }
    if (fatal_) {
        closeSocket();
        return;
    }
    if (!closeNotifySent_) {
        ERR_clear_error();
        const int status = SSL_shutdown(ssl_.get());
        if (status < 0) {
            const Result result = classify(status);
            if (result.kind == Result::Kind::wantRead || result.kind == Result::Kind::wantWrite) {
                wait(result, shuttingDown);
            } else {
                closeSocket();
            }
            return;
        }
        closeNotifySent_ = true;
        if (status == 1) {
            closeSocket();
            return;
        }
    }
    // Until the other side's closing alert: whatever else comes first is
    // read and dropped.
    std::array<std::uint8_t, recordSize> discarded;
    for (;;) {
        ERR_clear_error();
        std::size_t n = 0;
        const int status = SSL_read_ex(ssl_.get(), discarded.data(), discarded.size(), &n);
        if (status == 1) {
            continue;
        }
        const Result result = classify(status);
        if (result.kind == Result::Kind::wantRead || result.kind == Result::Kind::wantWrite) {
            wait(result, shuttingDown);
            return;
        }
        closeSocket();
        return;
    }
}

void TlsStream::closeSocket() {
    phase_ = Phase::closed;
    closeTimer_.cancel();
    asio::error_code ignored;
    socket_.close(ignored);
    // Nothing can go out any more, not even the write that had begun.
    failQueuedWrites(true);
    cancelRead();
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

std::shared_ptr<PeerConnection> connect(NetworkContext& network, const TlsParameters& parameters,
                                        std::string host, std::uint16_t port) {
    return connect(network.nextContext(), parameters, std::move(host), port);
}

bool refusedCredential(std::string_view reason) {
    // The alerts the other side ends a pre-shared-key handshake with: it knows
    // no key for the identity, or another key (it cannot read our Finished).
    for (const int alert : {SSL_R_TLSV1_ALERT_UNKNOWN_PSK_IDENTITY, SSL_R_SSLV3_ALERT_BAD_RECORD_MAC}) {
        const char* text = ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, alert));
        if (text != nullptr && reason.find(text) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace AsioConnection
} // namespace halvorine
