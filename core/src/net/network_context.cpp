#include "halvorine/core/net/network_context.hpp"

#include "halvorine/core/base/real_time_priority.hpp"
#include "net/own_threads.hpp"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <deque>
#include <list>
#include <mutex>
#include <pthread.h>
#include <system_error>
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

// A connection's own thread: no guard, the connection's executors count as
// its work, so the thread ends when the last of them goes.
struct OwnLane {
    asio::io_context context{1};
    std::thread thread;
    std::atomic<bool> ended{false};
};

// Whether this thread carries one connection only, and whether it was
// raised for it.
thread_local bool ownThread = false;
thread_local bool urged = false;

} // namespace

struct NetworkContext::Impl {
    std::mutex ownMutex;
    // Stable addresses. Destroyed after the shared threads' contexts, whose
    // pending accepts hold work of theirs.
    std::list<OwnLane> own;
    std::deque<Lane> lanes; // stable addresses
    std::atomic<std::size_t> next{0};
};

NetworkContext::NetworkContext(unsigned threads) : impl_(std::make_unique<Impl>()) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        Lane& lane = impl_->lanes.emplace_back();
        lane.thread = std::thread([context = &lane.context] {
            pthread_setname_np(pthread_self(), "hv-net");
            context->run();
        });
    }
}

NetworkContext::~NetworkContext() {
    for (auto& lane : impl_->lanes) {
        lane.work.reset();
        lane.context.stop();
    }
    // The shared threads first: a listener's task on one of them may still
    // start a connection's own thread.
    for (auto& lane : impl_->lanes) {
        lane.thread.join();
    }
    std::lock_guard lock(impl_->ownMutex);
    for (auto& lane : impl_->own) {
        lane.context.stop();
    }
    for (auto& lane : impl_->own) {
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

void NetworkContext::urgeCurrentThread(bool on) {
    if (!ownThread || on == urged) {
        return;
    }
    urged = on;
    if (on) {
        askRealTimePriority();
    } else {
        useOrdinaryPriority();
    }
}

asio::any_io_executor detail::OwnThreads::connectionExecutor(NetworkContext& network) {
    NetworkContext::Impl& impl = *network.impl_;
    std::lock_guard lock(impl.ownMutex);
    // Threads whose connections are gone are joined here, where the next one
    // starts.
    for (auto it = impl.own.begin(); it != impl.own.end();) {
        if (it->ended.load(std::memory_order_acquire)) {
            it->thread.join();
            it = impl.own.erase(it);
        } else {
            ++it;
        }
    }
    if (impl.own.size() < NetworkContext::maxOwnThreads) {
        OwnLane& lane = impl.own.emplace_back();
        // Made before the thread starts, so its run finds work to wait for.
        asio::any_io_executor executor = asio::make_strand(
            asio::require(lane.context.get_executor(), asio::execution::outstanding_work.tracked));
        try {
            lane.thread = std::thread([&lane] {
                // Named apart from the shared threads, so that `top` shows
                // a connection's own work as its own.
                pthread_setname_np(pthread_self(), "hv-connection");
                ownThread = true;
                lane.context.run();
                lane.ended.store(true, std::memory_order_release);
            });
            return executor;
        } catch (const std::system_error&) {
            executor = {};
            impl.own.pop_back();
        }
    }
    return asio::make_strand(network.nextContext());
}

} // namespace halvorine
