#include "halvorine/core/net/network_context.hpp"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <deque>
#include <thread>
#include <vector>

namespace halvorine {

namespace {

// One thread and the context only it runs.
struct Lane {
    // One thread: Asio then takes the fast paths a single thread allows.
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
    std::thread thread;
};

} // namespace

struct NetworkContext::Impl {
    std::deque<Lane> lanes; // stable addresses
    std::atomic<std::size_t> next{0};
};

NetworkContext::NetworkContext(unsigned threads) : impl_(std::make_unique<Impl>()) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        Lane& lane = impl_->lanes.emplace_back();
        lane.thread = std::thread([context = &lane.context] { context->run(); });
    }
}

NetworkContext::~NetworkContext() {
    for (auto& lane : impl_->lanes) {
        lane.work.reset();
        lane.context.stop();
    }
    for (auto& lane : impl_->lanes) {
        lane.thread.join();
    }
}

asio::io_context& NetworkContext::context() {
    return impl_->lanes.front().context;
}

asio::io_context& NetworkContext::nextContext() {
    const std::size_t index = impl_->next.fetch_add(1, std::memory_order_relaxed) % impl_->lanes.size();
    return impl_->lanes[index].context;
}

} // namespace halvorine
