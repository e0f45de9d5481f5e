#include "halvorine/core/base/buffer_pool.hpp"
#include "halvorine/core/base/shared_bytes.hpp"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

// Parts handed out by an issuer hold their buffer like any SharedBytes:
// copied, sliced and let go on other threads while the issuer goes on
// handing out more (past its bulk, so it takes references again), the
// buffer goes back to its pool only with the last of them, be that a part
// or the issuer.
TEST(SharedBytesIssuer, PartsHoldTheBufferUntilTheLastOfThemGoes) {
    for (const bool issuerLast : {false, true}) {
        SCOPED_TRACE(issuerLast ? "the issuer goes last" : "a part goes last");
        BufferPool pool(1);
        std::shared_ptr<Bytes> taken = pool.take(1024);
        for (std::size_t i = 0; i < taken->size(); ++i) {
            (*taken)[i] = static_cast<std::uint8_t>(i);
        }
        const Bytes* const address = taken.get();
        auto issuer = std::make_unique<SharedBytes::Issuer>(std::move(taken));

        constexpr std::size_t threadCount = 4;
        constexpr std::size_t perThread = SharedBytes::Issuer::bulk;
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < threadCount; ++t) {
            std::vector<SharedBytes> parts;
            for (std::size_t i = 0; i < perThread; ++i) {
                parts.push_back(issuer->part(t * perThread + i, 8));
            }
            threads.emplace_back([parts = std::move(parts), t] {
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    const SharedBytes copy = parts[i];
                    const SharedBytes tail = copy.slice(4, 4);
                    EXPECT_EQ(tail[0], static_cast<std::uint8_t>(t * perThread + i + 4));
                    EXPECT_EQ(tail.offset(), t * perThread + i + 4);
                }
            });
        }
        SharedBytes last = issuer->part(100, 4);
        for (auto& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(last.buffer().get(), address);
        EXPECT_EQ(last, (Bytes{100, 101, 102, 103}));
        EXPECT_THROW(issuer->part(1020, 5), std::out_of_range);
        EXPECT_EQ(pool.freeCount(), 0u);
        if (issuerLast) {
            last = nullptr;
            EXPECT_EQ(pool.freeCount(), 0u);
            issuer.reset();
        } else {
            issuer.reset();
            EXPECT_EQ(pool.freeCount(), 0u);
            EXPECT_EQ(last[3], 103);
            last = nullptr;
        }
        EXPECT_EQ(pool.freeCount(), 1u);
        EXPECT_EQ(pool.take(10).get(), address);
    }
}

// A thread holds back the references it lets go of while their issuer
// lives. When the issuer then goes on another thread, the buffer comes back
// once the thread lets go of a part of another buffer, or ends; it never
// stays away for good.
TEST(SharedBytesIssuer, WhatAThreadHeldBackComesBackWhenItMovesOnOrEnds) {
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "the thread ends" : "the thread lets go of another buffer's part");
        BufferPool pool(1);
        auto issuer = std::make_unique<SharedBytes::Issuer>(pool.take(64));
        SharedBytes::Issuer other(std::make_shared<const Bytes>(64));
        std::vector<SharedBytes> parts{issuer->part(0, 8), issuer->part(8, 8)};
        SharedBytes elsewhere = other.part(0, 8);

        std::promise<void> letGo;
        std::promise<void> issuerGone;
        std::promise<void> movedOn;
        std::promise<void> finish;
        std::thread thread([&, parts = std::move(parts)]() mutable {
            parts.clear();
            letGo.set_value();
            issuerGone.get_future().wait();
            if (!ends) {
                elsewhere = nullptr;
                movedOn.set_value();
                finish.get_future().wait();
            }
        });
        letGo.get_future().wait();
        issuer.reset();
        issuerGone.set_value();
        if (!ends) {
            movedOn.get_future().wait();
            EXPECT_EQ(pool.freeCount(), 1u) << "while the thread still runs";
            finish.set_value();
        }
        thread.join();
        EXPECT_EQ(pool.freeCount(), 1u);
    }
}

TEST(SharedBytesIssuer, AnIssuerOfNothingHandsOutNothing) {
    SharedBytes::Issuer none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.holds(ByteView{}));
    EXPECT_THROW(none.part(0, 0), std::out_of_range);
}

} // namespace
} // namespace halvorine
