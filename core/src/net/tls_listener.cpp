#include "halvorine/core/net/tls_listener.hpp"

#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "net/asio_connection_impl.hpp"
#include "net/own_threads.hpp"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace halvorine {
namespace {

enum class AcceptError {
    connection, // about the one connection it was taking: the next may work
    shortage,   // out of descriptors or memory for now
    persistent, // the listening socket itself is unusable
};

AcceptError classify(const asio::error_code& ec) {
    if (ec.category() != asio::system_category()) {
        return AcceptError::persistent;
    }
    switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return AcceptError::shortage;
    // Linux's accept() passes on errors of the connection it was about to
    // return, which say nothing about the listening socket.
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case EPERM:
    case EPROTO:
    case ENOPROTOOPT:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case EOPNOTSUPP:
        return AcceptError::connection;
    default:
        return AcceptError::persistent;
    }
}

// Long enough for descriptors to come back, short enough that a phone
// hardly notices.
constexpr auto shortagePause = std::chrono::milliseconds(100);

} // namespace

// What the listener shares with its owner's thread. It holds nothing of
// Asio, so a task still queued there after the network context has gone
// can be dropped without touching that context.
struct Handover {
    // Set as cancel() is called: the owner never gets a connection after it
    // has cancelled.
    std::atomic<bool> stopping{false};

    // On the owner's thread: connections closed instead of handed out and
    // not yet closed, and what waits for them.
    int closing = 0;
    std::vector<std::function<void()>> afterClosing;

    static void handOver(const std::shared_ptr<Handover>& self, const std::shared_ptr<Executor>& executor,
                         const TlsListener::ConnectionHandler& connections,
                         std::shared_ptr<PeerConnection> connection) {
        if (!self->stopping.load()) {
            connections(std::move(connection));
            return;
        }
        ++self->closing;
        connection->cancel([self, executor] {
            executor->post([self] {
                if (--self->closing == 0) {
                    for (auto& task : std::exchange(self->afterClosing, {})) {
                        task();
                    }
                }
            });
        });
    }

    void whenClosed(std::function<void()> task) {
        if (closing == 0) {
            task();
        } else {
            afterClosing.push_back(std::move(task));
        }
    }
};

struct TlsListener::Impl : std::enable_shared_from_this<Impl> {
    using ContextChooser = std::function<asio::any_io_executor()>;

    Impl(asio::io_context& context, ContextChooser connectionContext, std::shared_ptr<ssl_ctx_st> tls,
         bool noDelay)
        : connectionContext(std::move(connectionContext)), strand(asio::make_strand(context)),
          tls(std::move(tls)), noDelay(noDelay), acceptor(strand), retry(strand) {}

    // Where each accepted connection will live: a strand of its own.
    const ContextChooser connectionContext;
    asio::strand<asio::io_context::executor_type> strand;
    const std::shared_ptr<ssl_ctx_st> tls;
    const bool noDelay;
    std::uint16_t port = 0;

    // On the strand.
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;
    std::shared_ptr<Executor> deliver;
    ConnectionHandler handler;
    StateHandler onState;
    bool cancelled = false;
    bool failed = false;

    const std::shared_ptr<Handover> handover = std::make_shared<Handover>();

    void begin(std::shared_ptr<Executor> executor, ConnectionHandler connections, StateHandler states) {
        deliver = std::move(executor);
        if (cancelled) {
            if (states) {
                deliver->post([states] { states(State::cancelled, {}); });
            }
            return;
        }
        handler = std::move(connections);
        onState = std::move(states);
        accept();
        report(State::ready);
    }

    void report(State state, const std::string& error = {}) {
        if (onState) {
            deliver->post([onState = onState, state, error] { onState(state, error); });
        }
    }

    void accept() {
        if (cancelled || failed) {
            return;
        }
        acceptor.async_accept(connectionContext(), [self = shared_from_this()](const asio::error_code& ec,
                                                                               asio::ip::tcp::socket socket) {
            self->accepted(ec, std::move(socket));
        });
    }

    void accepted(const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (cancelled) {
            return;
        }
        if (!ec) {
            detail::closeOnExec(socket.native_handle());
            std::shared_ptr<PeerConnection> connection = std::make_shared<detail::AsioPeerConnection>(
                std::make_shared<detail::TlsStream>(std::move(socket), tls, noDelay));
            deliver->post([handover = handover, deliver = deliver, handler = handler,
                           connection = std::move(connection)]() mutable {
                Handover::handOver(handover, deliver, handler, std::move(connection));
            });
            accept();
            return;
        }
        switch (classify(ec)) {
        case AcceptError::connection:
            accept();
            return;
        case AcceptError::shortage:
            // Trying again at once would spin until something is freed.
            retry.expires_after(shortagePause);
            retry.async_wait([self = shared_from_this()](const asio::error_code& ec) {
                if (!ec) {
                    self->accept();
                }
            });
            return;
        case AcceptError::persistent:
            // The port goes back at once, so a new listener can take it.
            failed = true;
            asio::error_code ignored;
            acceptor.close(ignored);
            report(State::failed, ec.message());
            return;
        }
    }

    void stop(std::function<void()> closed) {
        const bool first = !std::exchange(cancelled, true);
        if (first) {
            retry.cancel();
            asio::error_code ignored;
            acceptor.close(ignored);
        }
        if (!deliver) {
            if (closed) {
                closed();
            }
            return;
        }
        std::function<void()> reportCancelled;
        if (first && onState) {
            reportCancelled = [onState = onState] { onState(State::cancelled, {}); };
        }
        // Every hand-over was posted before this task, so by the time it
        // runs each connection that was not handed out is counted.
        deliver->post([handover = handover, reportCancelled, closed = std::move(closed)] {
            handover->whenClosed([reportCancelled, closed] {
                if (reportCancelled) {
                    reportCancelled();
                }
                if (closed) {
                    closed();
                }
            });
        });
        if (first) {
            handler = nullptr;
            onState = nullptr;
        }
    }
};

TlsListener::TlsListener(NetworkContext& network, const TlsParameters& parameters, const std::string& address,
                         std::uint16_t port)
    : TlsListener(std::make_shared<Impl>(
                      network.context(),
                      [&network] { return detail::OwnThreads::connectionExecutor(network); },
                      parameters.listenerContext(), parameters.noDelay()),
                  address, port) {}

TlsListener::TlsListener(asio::io_context& context, const TlsParameters& parameters,
                         const std::string& address, std::uint16_t port)
    : TlsListener(std::make_shared<Impl>(
                      context, [&context] { return asio::any_io_executor(asio::make_strand(context)); },
                      parameters.listenerContext(), parameters.noDelay()),
                  address, port) {}

TlsListener::TlsListener(std::shared_ptr<Impl> impl, const std::string& address, std::uint16_t port)
    : impl_(std::move(impl)) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
    auto& acceptor = impl_->acceptor;
    asio::error_code error;
    // Asio's system errors come in a category of its own, which matches none
    // of the standard's conditions (std::errc::address_in_use): the callers
    // get the system's own.
    const auto check = [&error](const char* operation) {
        if (error) {
            throw std::system_error(std::error_code(error.value(), std::system_category()), operation);
        }
    };
    acceptor.open(endpoint.protocol(), error);
    check("open");
    detail::closeOnExec(acceptor.native_handle());
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    check("setsockopt");
    if (endpoint.address().is_v6() && endpoint.address().is_unspecified()) {
        // Whatever the system's default, one listener serves both families.
        acceptor.set_option(asio::ip::v6_only(false), error);
        check("setsockopt");
    }
    acceptor.bind(endpoint, error);
    check("bind");
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    check("listen");
    impl_->port = acceptor.local_endpoint().port();
}

TlsListener::~TlsListener() {
    cancel();
}

std::uint16_t TlsListener::port() const {
    return impl_->port;
}

void TlsListener::start(std::shared_ptr<Executor> deliver, ConnectionHandler handler, StateHandler onState) {
    asio::post(impl_->strand, [impl = impl_, deliver = std::move(deliver), handler = std::move(handler),
                               onState = std::move(onState)]() mutable {
        impl->begin(std::move(deliver), std::move(handler), std::move(onState));
    });
}

void TlsListener::cancel(std::function<void()> closed) {
    impl_->handover->stopping = true;
    asio::post(impl_->strand,
               [impl = impl_, closed = std::move(closed)]() mutable { impl->stop(std::move(closed)); });
}

} // namespace halvorine
