#pragma once

#include <cstddef>

// This test binary replaces the global operator new and delete with ones
// that count what is allocated while counting is on.
namespace halvorine::testing {

struct AllocationCount {
    std::size_t calls = 0;
    std::size_t bytes = 0;
    std::size_t largest = 0;
};

// Counts every allocation made from here until the scope ends, on any
// thread. Scopes do not nest.
class CountAllocations {
  public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    AllocationCount count() const;
};

} // namespace halvorine::testing
