#include "allocation/counting_allocator.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace halvorine::testing {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> calls{0};
std::atomic<std::size_t> bytes{0};
std::atomic<std::size_t> largest{0};

void note(std::size_t size) {
    if (!counting.load(std::memory_order_relaxed)) {
        return;
    }
    calls.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void* allocate(std::size_t size, std::size_t alignment) {
    note(size);
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

CountAllocations::CountAllocations() {
    calls = 0;
    bytes = 0;
    largest = 0;
    counting = true;
}

CountAllocations::~CountAllocations() {
    counting = false;
}

AllocationCount CountAllocations::count() const {
    return {calls.load(), bytes.load(), largest.load()};
}

} // namespace halvorine::testing

void* operator new(std::size_t size) {
    return halvorine::testing::allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return halvorine::testing::allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return halvorine::testing::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return halvorine::testing::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return halvorine::testing::allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return halvorine::testing::allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
