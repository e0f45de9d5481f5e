#include "halvorine/core/net/network_context.hpp"

#include <asio.hpp>
#include <thread>
#include <vector>

namespace halvorine {

struct NetworkContext::Impl {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
    std::vector<std::thread> threads;
};

NetworkContext::NetworkContext(unsigned threads) : impl_(std::make_unique<Impl>()) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        impl_->threads.emplace_back([context = &impl_->context] { context->run(); });
    }
}

NetworkContext::~NetworkContext() {
    impl_->work.reset();
    impl_->context.stop();
    for (auto& t : impl_->threads) {
        t.join();
    }
}

asio::io_context& NetworkContext::context() {
    return impl_->context;
}

} // namespace halvorine
