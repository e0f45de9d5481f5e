#pragma once

namespace halvorine::test {

// While one of these lives on a thread, every over-aligned allocation made on
// that thread fails with std::bad_alloc, as it does when memory runs out.
// Pixel memory is allocated that way (rows aligned for vector code), so this
// fails exactly the large allocations and leaves the rest of a test alone.
class AlignedAllocationsFail {
  public:
    AlignedAllocationsFail();
    ~AlignedAllocationsFail();
    AlignedAllocationsFail(const AlignedAllocationsFail&) = delete;
    AlignedAllocationsFail& operator=(const AlignedAllocationsFail&) = delete;
};

} // namespace halvorine::test
