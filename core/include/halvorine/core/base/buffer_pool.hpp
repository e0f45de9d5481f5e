#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <cstddef>
#include <memory>

namespace halvorine {

// Byte buffers used again and again, so a steady stream of frames touches
// no fresh memory: a buffer goes back to the pool when the last reference to
// it is gone (a SharedBytes made from it included), from any thread; one
// that outlives its pool is freed. The pool keeps at most `keep` free
// buffers and hands out any number; one more coming back is freed.
class BufferPool {
  public:
    explicit BufferPool(std::size_t keep);
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // A buffer of at least `size` bytes (its size() says how many), for the
    // caller to fill before it shares it. Its bytes are whatever the last
    // user left. The smallest free buffer that is large enough is taken;
    // without one, the largest free buffer grows, or a new one is made.
    std::shared_ptr<Bytes> take(std::size_t size);

    // Buffers held now by the pool, free for the next take().
    std::size_t freeCount() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace halvorine
