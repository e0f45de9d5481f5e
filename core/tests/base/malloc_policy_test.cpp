#include "halvorine/core/base/malloc_policy.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>

namespace halvorine {
namespace {

// Under the programs' policy a frame-sized block comes from the heap, not
// from a mapping of its own, and once freed it serves the next frame
// without fresh pages.
TEST(MallocPolicy, FrameSizedBlocksComeFromTheHeapAndStay) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring an allocator of their own";
#endif
    ASSERT_TRUE(MallocPolicy::keepFrameSizedBlocks());
    constexpr std::size_t frame = 3024 * 1964 * 4;
    const std::size_t mappedBefore = mallinfo2().hblks;
    void* first = std::malloc(frame);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore);
    std::free(first);
    void* second = std::malloc(frame);
    EXPECT_EQ(second, first);
    std::free(second);
}

} // namespace
} // namespace halvorine
