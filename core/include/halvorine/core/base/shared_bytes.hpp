#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <algorithm>
#include <atomic>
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
// buffer goes back to its pool when the last copy is gone. (One exception,
// for parts an Issuer handed out: see there.)
class SharedBytes {
  public:
    using value_type = std::uint8_t;
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    class Issuer;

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
        if (!buffer_ || !inside(*buffer_, offset, size)) {
            throw std::out_of_range("SharedBytes: the part lies outside its buffer");
        }
        data_ = buffer_->data() + offset;
    }

    SharedBytes(const SharedBytes& other) noexcept
        : buffer_(other.buffer_), share_(other.share_), data_(other.data_), offset_(other.offset_),
          size_(other.size_) {
        if (share_) {
            share_->add(1);
        }
    }
    SharedBytes(SharedBytes&& other) noexcept
        : buffer_(std::move(other.buffer_)), share_(std::exchange(other.share_, nullptr)), data_(other.data_),
          offset_(other.offset_), size_(other.size_) {}
    SharedBytes& operator=(SharedBytes other) noexcept {
        std::swap(buffer_, other.buffer_);
        std::swap(share_, other.share_);
        std::swap(data_, other.data_);
        std::swap(offset_, other.offset_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~SharedBytes() {
        if (share_) {
            letGo(share_);
        }
    }

    // A part of these bytes, sharing their buffer. Throws like the
    // constructor.
    SharedBytes slice(std::size_t offset, std::size_t size) const {
        if (offset > size_ || size > size_ - offset) {
            throw std::out_of_range("SharedBytes: the part lies outside the bytes");
        }
        SharedBytes part(*this);
        part.data_ += offset;
        part.offset_ += offset;
        part.size_ = size;
        return part;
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
    explicit operator bool() const noexcept { return buffer_ != nullptr || share_ != nullptr; }
    // The buffer these bytes lie in, and where.
    const std::shared_ptr<const Bytes>& buffer() const noexcept { return share_ ? share_->buffer : buffer_; }
    std::size_t offset() const noexcept { return offset_; }

    // Equal bytes, wherever they lie.
    friend bool operator==(const SharedBytes& a, const SharedBytes& b) noexcept {
        return equal(a.view(), b.view());
    }
    friend bool operator==(const SharedBytes& a, const Bytes& b) noexcept { return equal(a.view(), b); }
    // Like a pointer: true only without a buffer.
    friend bool operator==(const SharedBytes& a, std::nullptr_t) noexcept { return !a; }

  private:
    // References to one buffer counted for its parts handed out by an
    // Issuer, instead of by the buffer's own count.
    struct Share {
        explicit Share(std::shared_ptr<const Bytes> bytes) : buffer(std::move(bytes)) {}

        void add(std::size_t n) noexcept { count.fetch_add(n, std::memory_order_relaxed); }
        // Whoever lets go of the last reference frees the share, and with it
        // its reference to the buffer.
        static void release(Share* share, std::size_t n) noexcept {
            if (share->count.fetch_sub(n, std::memory_order_acq_rel) == n) {
                const std::unique_ptr<Share> last(share);
            }
        }

        // The issuer's own reference to begin with.
        std::atomic<std::size_t> count = 1;
        // The issuer still holds its reference, so the count cannot reach
        // zero: references let go meanwhile may wait to be returned.
        std::atomic<bool> issuing = true;
        const std::shared_ptr<const Bytes> buffer;
    };

    // References a thread let go of and has not returned yet, all of one
    // share: an atomic operation on a count costs more than splitting a
    // small frame, and a thread mostly lets go of many parts of one buffer
    // in a row. They are returned in one operation when the thread lets go
    // of a part of another buffer, when the share's issuer goes on this
    // thread, or when the thread ends.
    struct Held {
        Share* share;
        std::size_t count;
    };
    static inline thread_local constinit Held held_{nullptr, 0};
    struct ReturnedAtExit;
    static void returnHeld() noexcept;

    static void letGo(Share* share) noexcept {
        Held& held = held_;
        if (held.share == share && share->issuing.load(std::memory_order_relaxed)) {
            ++held.count;
            return;
        }
        letGoOtherwise(share);
    }
    static void letGoOtherwise(Share* share) noexcept;
    // Returns what this thread holds of `share`: the count, now the
    // caller's to return.
    static std::size_t takeHeld(Share* share) noexcept {
        Held& held = held_;
        if (held.share != share) {
            return 0;
        }
        return std::exchange(held, Held{}).count;
    }

    // Takes over one reference to `share`, for `size` bytes at `data`,
    // `offset` bytes into its buffer.
    SharedBytes(Share* share, const std::uint8_t* data, std::size_t offset, std::size_t size) noexcept
        : share_(share), data_(data), offset_(offset), size_(size) {}

    static bool inside(const Bytes& buffer, std::size_t offset, std::size_t size) noexcept {
        return offset <= buffer.size() && size <= buffer.size() - offset;
    }
    static bool equal(ByteView a, ByteView b) noexcept {
        return a.size() == b.size() && (a.empty() || std::equal(a.begin(), a.end(), b.begin()));
    }

    // One of the two holds the buffer: its own reference, or a share.
    std::shared_ptr<const Bytes> buffer_;
    Share* share_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

// Hands out many parts of one buffer, such as the frames received into it,
// cheaply: a SharedBytes copied from another costs two atomic operations on
// the buffer's count (one to take a reference, one to let it go), while the
// issuer takes references in bulk, `bulk` at a time with one atomic
// operation, and hands each out with none. While the issuer lives its own
// reference keeps the buffer, so a part let go meanwhile costs no atomic
// operation either: each thread holds back what it lets go of one buffer
// and returns it in one operation, when it lets go of a part of another
// buffer, when the issuer goes on that thread, or when the thread ends.
// Parts let go after the issuer went return their reference at once. What
// the issuer has not handed out goes back when it goes.
//
// So a pooled buffer goes back to its pool when the last part is gone,
// except where parts were let go on a thread while the issuer lived and the
// issuer then went on another thread: then it goes back once that thread
// has let go of a part of another buffer, or ended. A thread holds back
// references to one buffer at most.
//
// Used by one thread at a time; the parts it handed out are SharedBytes like
// any other.
class SharedBytes::Issuer {
  public:
    static constexpr std::size_t bulk = 64;

    // Hands out nothing.
    Issuer() = default;
    explicit Issuer(std::shared_ptr<const Bytes> buffer)
        : share_(std::make_unique<Share>(std::move(buffer)).release()),
          data_(share_->buffer ? share_->buffer->data() : nullptr),
          size_(share_->buffer ? share_->buffer->size() : 0) {}
    Issuer(Issuer&& other) noexcept
        : share_(std::exchange(other.share_, nullptr)), data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)), reserved_(std::exchange(other.reserved_, 0)) {}
    Issuer& operator=(Issuer other) noexcept {
        std::swap(share_, other.share_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(reserved_, other.reserved_);
        return *this;
    }
    ~Issuer() {
        if (share_) {
            share_->issuing.store(false, std::memory_order_relaxed);
            Share::release(share_, reserved_ + 1 + takeHeld(share_));
        }
    }

    explicit operator bool() const noexcept { return share_ != nullptr; }
    // Whether `bytes` lie in its buffer; never for an issuer of nothing.
    bool holds(ByteView bytes) const noexcept {
        return data_ && bytes.data() >= data_ && bytes.size() <= size_ &&
               static_cast<std::size_t>(bytes.data() - data_) <= size_ - bytes.size();
    }

    // `size` bytes from `offset`. Throws std::out_of_range for a part that
    // is not inside the buffer, or when there is no buffer.
    SharedBytes part(std::size_t offset, std::size_t size) {
        if (!data_ || offset > size_ || size > size_ - offset) {
            throw std::out_of_range("SharedBytes: the part lies outside its buffer");
        }
        return handOut(data_ + offset, offset, size);
    }
    // The same for bytes of its buffer as they lie there.
    SharedBytes part(ByteView bytes) {
        if (!holds(bytes)) {
            throw std::out_of_range("SharedBytes: the part lies outside its buffer");
        }
        return handOut(bytes.data(), static_cast<std::size_t>(bytes.data() - data_), bytes.size());
    }

  private:
    SharedBytes handOut(const std::uint8_t* data, std::size_t offset, std::size_t size) noexcept {
        if (reserved_ == 0) {
            share_->add(bulk);
            reserved_ = bulk;
        }
        --reserved_;
        return SharedBytes(share_, data, offset, size);
    }

    Share* share_ = nullptr;
    // The buffer's bytes, kept here so that handing out a part reads
    // nothing behind a pointer.
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    // References taken and not handed out yet, besides the issuer's own.
    std::size_t reserved_ = 0;
};

} // namespace halvorine
