#include "halvorine/core/base/buffer_pool.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace halvorine {

struct BufferPool::State {
    // Room for every buffer it keeps, so giving one back never allocates.
    explicit State(std::size_t keep) : keep(keep) { free.reserve(keep); }

    const std::size_t keep;
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<Bytes>> free;

    // The last reference to a buffer taken from `state` has gone.
    static void giveBack(const std::weak_ptr<State>& weak, Bytes* buffer) {
        std::unique_ptr<Bytes> owned(buffer);
        if (const auto state = weak.lock()) {
            const std::lock_guard lock(state->mutex);
            if (state->free.size() < state->keep) {
                state->free.push_back(std::move(owned));
            }
        }
    }
};

BufferPool::BufferPool(std::size_t keep) : state_(std::make_shared<State>(keep)) {}

BufferPool::~BufferPool() = default;

std::shared_ptr<Bytes> BufferPool::take(std::size_t size) {
    std::unique_ptr<Bytes> buffer;
    {
        const std::lock_guard lock(state_->mutex);
        auto& free = state_->free;
        // The smallest that is large enough, else the largest, to grow; of
        // equals, the one given back last, still warm in the cache.
        auto best = free.end();
        for (auto it = free.begin(); it != free.end(); ++it) {
            if (best == free.end()) {
                best = it;
                continue;
            }
            const std::size_t have = (*it)->size();
            const std::size_t chosen = (*best)->size();
            if (chosen >= size ? (have >= size && have <= chosen) : have >= chosen) {
                best = it;
            }
        }
        if (best != free.end()) {
            buffer = std::move(*best);
            free.erase(best);
        }
    }
    if (!buffer) {
        buffer = std::make_unique<Bytes>(size);
    } else if (buffer->size() < size) {
        buffer->resize(size);
    }
    // The deleter holds the pool weakly: a buffer that outlives its pool is
    // simply freed. Should the reference itself fail to be made, it takes the
    // buffer, or frees it when it cannot even make its own bookkeeping.
    return std::shared_ptr<Bytes>(
        buffer.release(), [weak = std::weak_ptr<State>(state_)](Bytes* b) { State::giveBack(weak, b); });
}

std::size_t BufferPool::freeCount() const {
    const std::lock_guard lock(state_->mutex);
    return state_->free.size();
}

} // namespace halvorine
