#include "failing_allocation.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

// The over-aligned forms of the global allocation functions, replaced for the
// test program: the same as the library's, except that they can be told to
// fail. Every form is replaced, so that no pair mixes ours with another's.

namespace {

thread_local bool failing = false;

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (failing) {
        throw std::bad_alloc();
    }
    void* memory = nullptr;
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (posix_memalign(&memory, align, std::max<std::size_t>(size, 1)) != 0) {
        throw std::bad_alloc();
    }
    return memory;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

namespace halvorine::test {

AlignedAllocationsFail::AlignedAllocationsFail() {
    failing = true;
}

AlignedAllocationsFail::~AlignedAllocationsFail() {
    failing = false;
}

} // namespace halvorine::test

void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    return allocateAligned(size, alignment, tag);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    return allocateAligned(size, alignment, tag);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
