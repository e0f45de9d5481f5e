#include "halvorine/core/base/buffer_pool.hpp"
#include "halvorine/core/base/shared_bytes.hpp"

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

TEST(SharedBytesIssuer, AnIssuerOfNothingHandsOutNothing) {
    SharedBytes::Issuer none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.buffer(), nullptr);
    EXPECT_THROW(none.part(0, 0), std::out_of_range);
}

} // namespace
} // namespace halvorine
