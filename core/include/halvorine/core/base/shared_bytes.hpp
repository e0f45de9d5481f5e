#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>

namespace halvorine {

// Immutable bytes that every copy shares: a video frame on its way to every
// phone, a received payload in the buffer it arrived in, one part of either.
// A copy costs a reference count, never the bytes. Nobody writes the bytes
// while any copy lives, so readers on several threads need no lock; a pooled
// buffer goes back to its pool when the last copy is gone.
class SharedBytes {
  public:
    using value_type = std::uint8_t;
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    // No bytes and no buffer.
    SharedBytes() = default;
    SharedBytes(std::nullptr_t) {}
    // Takes the bytes over without copying them.
    SharedBytes(Bytes bytes) : SharedBytes(std::make_shared<const Bytes>(std::move(bytes))) {}
    SharedBytes(std::initializer_list<std::uint8_t> bytes) : SharedBytes(Bytes(bytes)) {}
    // The whole of a buffer.
    SharedBytes(std::shared_ptr<const Bytes> buffer)
        : buffer_(std::move(buffer)), size_(buffer_ ? buffer_->size() : 0) {
        data_ = buffer_ ? buffer_->data() : nullptr;
    }
    // `size` bytes of `buffer` from `offset`. Throws std::out_of_range for a
    // part that is not inside the buffer.
    SharedBytes(std::shared_ptr<const Bytes> buffer, std::size_t offset, std::size_t size)
        : buffer_(std::move(buffer)), offset_(offset), size_(size) {
        if (!buffer_ || offset > buffer_->size() || size > buffer_->size() - offset) {
            throw std::out_of_range("SharedBytes: the part lies outside its buffer");
        }
        data_ = buffer_->data() + offset;
    }

    // A part of these bytes, sharing their buffer. Throws like the
    // constructor.
    SharedBytes slice(std::size_t offset, std::size_t size) const {
        if (offset > size_ || size > size_ - offset) {
            throw std::out_of_range("SharedBytes: the part lies outside the bytes");
        }
        return SharedBytes(buffer_, offset_ + offset, size);
    }

    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::uint8_t* begin() const noexcept { return data_; }
    const std::uint8_t* end() const noexcept { return data_ + size_; }
    std::uint8_t operator[](std::size_t i) const noexcept { return data_[i]; }
    ByteView view() const noexcept { return {data_, size_}; }
    operator ByteView() const noexcept { return view(); }

    // Whether there is a buffer at all; empty bytes of a buffer still count.
    explicit operator bool() const noexcept { return buffer_ != nullptr; }
    // The buffer these bytes lie in, and where.
    const std::shared_ptr<const Bytes>& buffer() const noexcept { return buffer_; }
    std::size_t offset() const noexcept { return offset_; }

    // Equal bytes, wherever they lie.
    friend bool operator==(const SharedBytes& a, const SharedBytes& b) noexcept {
        return equal(a.view(), b.view());
    }
    friend bool operator==(const SharedBytes& a, const Bytes& b) noexcept { return equal(a.view(), b); }
    // Like a pointer: true only without a buffer.
    friend bool operator==(const SharedBytes& a, std::nullptr_t) noexcept { return !a.buffer_; }

  private:
    static bool equal(ByteView a, ByteView b) noexcept {
        return a.size() == b.size() && (a.empty() || std::equal(a.begin(), a.end(), b.begin()));
    }

    std::shared_ptr<const Bytes> buffer_;
    const std::uint8_t* data_ = nullptr;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

} // namespace halvorine
