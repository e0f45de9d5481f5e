#include "halvorine/core/net/tls_listener.hpp"

#include "halvorine/core/net/tls_parameters.hpp"
#include "net/asio_connection_impl.hpp"

namespace halvorine {

struct TlsListener::Impl : std::enable_shared_from_this<Impl> {
    Impl(asio::io_context& context, std::shared_ptr<ssl_ctx_st> tls, bool noDelay)
        : context(context), strand(asio::make_strand(context)), acceptor(strand), retry(strand),
          tls(std::move(tls)), noDelay(noDelay) {}

    asio::io_context& context;
    asio::strand<asio::io_context::executor_type> strand;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;
    std::shared_ptr<ssl_ctx_st> tls;
    bool noDelay;
    std::shared_ptr<Executor> deliver;
    ConnectionHandler handler;
    std::uint16_t port = 0;
    bool cancelled = false;

    void accept() {
        if (cancelled) {
            return;
        }
        // Each connection gets a strand of its own, so peers never wait on
        // one another.
        acceptor.async_accept(
            asio::make_strand(context),
            [self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::socket socket) {
                if (self->cancelled) {
                    return;
                }
                if (ec) {
                    // Out of descriptors or a connection reset before it was
                    // taken: try again shortly instead of spinning.
                    self->retry.expires_after(std::chrono::milliseconds(100));
                    self->retry.async_wait([self](const asio::error_code& ec) {
                        if (!ec) {
                            self->accept();
                        }
                    });
                    return;
                }
                auto connection = std::make_shared<detail::AsioPeerConnection>(
                    std::make_shared<detail::TlsStream>(std::move(socket), self->tls, self->noDelay));
                self->deliver->post([handler = self->handler, connection] { handler(connection); });
                self->accept();
            });
    }
};

TlsListener::TlsListener(asio::io_context& context, const TlsParameters& parameters,
                         const std::string& address, std::uint16_t port)
    : impl_(std::make_shared<Impl>(context, parameters.listenerContext(), parameters.noDelay())) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    impl_->port = acceptor.local_endpoint().port();
}

TlsListener::~TlsListener() {
    cancel();
}

std::uint16_t TlsListener::port() const {
    return impl_->port;
}

void TlsListener::start(std::shared_ptr<Executor> deliver, ConnectionHandler handler) {
    asio::post(impl_->strand,
               [impl = impl_, deliver = std::move(deliver), handler = std::move(handler)]() mutable {
                   impl->deliver = std::move(deliver);
                   impl->handler = std::move(handler);
                   impl->accept();
               });
}

void TlsListener::cancel() {
    asio::post(impl_->strand, [impl = impl_] {
        impl->cancelled = true;
        impl->retry.cancel();
        asio::error_code ignored;
        impl->acceptor.close(ignored);
    });
}

} // namespace halvorine
