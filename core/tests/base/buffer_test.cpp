#include "halvorine/core/base/buffer_pool.hpp"
#include "halvorine/core/base/shared_bytes.hpp"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

TEST(SharedBytes, PartsShareTheOneBufferAndCompareByTheirBytes) {
    const SharedBytes whole = Bytes{1, 2, 3, 4, 5, 6};
    const SharedBytes middle = whole.slice(2, 3);
    EXPECT_EQ(middle.buffer(), whole.buffer());
    EXPECT_EQ(middle.data(), whole.data() + 2);
    EXPECT_EQ(middle, (Bytes{3, 4, 5}));
    EXPECT_EQ(middle.slice(1, 2), (Bytes{4, 5}));
    EXPECT_EQ(middle.slice(1, 2).offset(), 3u);
    // Equal bytes in another buffer are equal; a part is never its whole.
    EXPECT_EQ(middle, SharedBytes(Bytes{3, 4, 5}));
    EXPECT_NE(middle, whole);

    EXPECT_THROW(whole.slice(5, 2), std::out_of_range);
    EXPECT_THROW(middle.slice(4, 0), std::out_of_range);
    EXPECT_THROW(SharedBytes(whole.buffer(), 7, 0), std::out_of_range);
    EXPECT_EQ(whole.slice(6, 0).size(), 0u);

    // No buffer is not the same as no bytes.
    const SharedBytes none;
    const SharedBytes empty = Bytes{};
    EXPECT_TRUE(none == nullptr);
    EXPECT_FALSE(empty == nullptr);
    EXPECT_EQ(none, empty);
}

TEST(BufferPool, ABufferComesBackWhenItsLastHolderLetsGo) {
    BufferPool pool(2);
    std::shared_ptr<Bytes> taken = pool.take(100);
    ASSERT_GE(taken->size(), 100u);
    const Bytes* address = taken.get();
    SharedBytes part(taken, 10, 20);
    taken.reset();
    EXPECT_EQ(pool.freeCount(), 0u);
    // Released on another thread, as a phone's write completion would.
    std::thread([part = std::move(part)]() mutable { part = nullptr; }).join();
    EXPECT_EQ(pool.freeCount(), 1u);
    EXPECT_EQ(pool.take(50).get(), address);
}

TEST(BufferPool, TakesTheSmallestThatFitsElseGrowsTheLargest) {
    struct Case {
        const char* name;
        std::size_t asked;
        std::size_t taken; // the size of the free buffer that must serve it
    };
    const Case cases[] = {
        {.name = "exact fit", .asked = 300, .taken = 300},
        {.name = "smallest that fits", .asked = 150, .taken = 300},
        {.name = "nothing fits: the largest grows", .asked = 5000, .taken = 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferPool pool(3);
        std::map<std::size_t, const Bytes*> addresses;
        {
            std::vector<std::shared_ptr<Bytes>> held;
            for (std::size_t size : {100u, 300u, 1000u}) {
                held.push_back(pool.take(size));
                addresses[size] = held.back().get();
            }
        }
        const auto buffer = pool.take(c.asked);
        EXPECT_EQ(buffer.get(), addresses[c.taken]);
        EXPECT_GE(buffer->size(), c.asked);
    }
}

TEST(BufferPool, KeepsNoMoreThanItsLimitAndOutlivesNothing) {
    auto pool = std::make_unique<BufferPool>(1);
    auto first = pool->take(10);
    auto second = pool->take(10);
    first.reset();
    second.reset();
    EXPECT_EQ(pool->freeCount(), 1u);
    // A buffer out when its pool goes is simply freed when it comes back;
    // the sanitizers see to the rest.
    auto late = pool->take(10);
    pool.reset();
    late.reset();
}

} // namespace
} // namespace halvorine
