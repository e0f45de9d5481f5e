#include "halvorine/core/base/malloc_policy.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>

namespace halvorine {
namespace {

// Under the programs' policy what is allocated per frame (far below a
// picture) comes from the heap and, once freed, serves the next frame
// without fresh pages; a picture-sized block, made once per stream, is
// mapped on its own and goes back whole when freed, also one aligned to
// 2 MiB as x264 asks for its frame buffers.
TEST(MallocPolicy, PerFrameBlocksStayInTheHeapAndPictureSizedOnesGoBackWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring an allocator of their own";
#endif
    ASSERT_TRUE(MallocPolicy::useProgramsPolicy());
    struct Row {
        const char* name;
        std::size_t size;
        std::size_t alignment;
        bool mapped;
    };
    const Row rows[] = {
        {"a large encoded frame", 1536 * 1024, 0, false},
        {"a 1920x1080 4:2:0 picture", 1920 * 1080 * 3 / 2, 0, true},
        {"x264's smallest huge-page buffer", 1792 * 1024, 2 * 1024 * 1024, true},
        {"a 3024x1964 capture", 3024 * 1964 * 4, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto allocate = [&] {
            return row.alignment ? memalign(row.alignment, row.size) : std::malloc(row.size);
        };
        const std::size_t mappedBefore = mallinfo2().hblks;
        void* first = allocate();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(mallinfo2().hblks, mappedBefore + (row.mapped ? 1 : 0));
        std::free(first);
        EXPECT_EQ(mallinfo2().hblks, mappedBefore);
        if (!row.mapped) {
            void* second = allocate();
            EXPECT_EQ(second, first);
            std::free(second);
        }
    }
}

} // namespace
} // namespace halvorine
