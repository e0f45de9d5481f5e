#pragma once

#include "codes.hpp"
#include "halvorine/driver/audio_plugin.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace halvorine::driver {

enum class Shape {
    // One value of exactly `size` bytes; a smaller capacity answers "!siz".
    fixed,
    // Items of `size` bytes; a read returns the whole items that fit.
    list,
    // A list that answers "!siz" unless the whole of it fits.
    wholeList,
};

// Whether a read takes the state lock.
enum class Guard {
    stateLock,
    // Reads nothing of the shared state but calls out (the file system, the
    // standard error stream), which must never happen under the lock.
    none,
};

// Where HasProperty admits a property; every other operation ignores it.
enum class Presence {
    always,
    inputOrOutputScope,
    firstThreeElements,
};

struct Property {
    std::uint32_t selector;
    Shape shape;
    std::uint32_t size; // of the value (fixed) or of one item (lists)
    bool settable = false;
    Presence presence = Presence::always;
    // The qualifier size a read needs; 0 when the property takes none.
    std::uint32_t qualifierSize = 0;
    // The size query needs the qualifier too.
    bool qualifiedSizeQuery = false;
    Guard guard = Guard::stateLock;
};

struct Query {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    std::uint32_t qualifierSize;
    const void* qualifier;

    // The qualifier as the reference it holds; only when its size is 8 and
    // the pointer is there.
    HvValueRef qualifierValue() const {
        HvValueRef value = nullptr;
        if (qualifier != nullptr && qualifierSize == sizeof(value)) {
            std::memcpy(&value, qualifier, sizeof(value));
        }
        return value;
    }
};

// A value being read. Fixed values start as a copy of the caller's buffer,
// so fields a reader leaves alone keep what the caller had there.
class Value {
  public:
    static constexpr std::size_t capacity = 128;

    template <class T> void append(const T& item) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (size_ + sizeof(T) <= capacity) {
            std::memcpy(bytes_.data() + size_, &item, sizeof(T));
            size_ += sizeof(T);
        }
    }
    template <class T> T at(std::size_t offset) const {
        T item{};
        std::memcpy(&item, bytes_.data() + offset, sizeof(T));
        return item;
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(size_); }
    std::byte* data() { return bytes_.data(); }
    const std::byte* data() const { return bytes_.data(); }

  private:
    std::array<std::byte, capacity> bytes_{};
    std::size_t size_ = 0;
};

// How one kind of object answers. The dispatch has already checked the
// driver, the pointers, the object and that the selector is in `properties`;
// for sets, that it is settable. Reads run under the state lock unless the
// property says otherwise.
struct ObjectKind {
    std::span<const Property> properties;
    // Writes the full value; fixed values are written from offset 0 over the
    // caller's bytes.
    HvStatus (*read)(const Property& property, const Query& query, Value& value);
    // Applies a set whose sizes and pointers the dispatch has checked; takes
    // the state lock itself and notifies after releasing it.
    HvStatus (*write)(const Property& property, const Query& query, const void* data);
    // Called by a size query of a property with a qualified size query.
    void (*inspectSizeQuery)(const Property& property, const Query& query) = nullptr;
    // Called for every set before any check.
    void (*announceSet)(const Property& property) = nullptr;
};

template <class T> T readData(const void* data) {
    T value{};
    std::memcpy(&value, data, sizeof(T));
    return value;
}

extern const ObjectKind plugInKind;
extern const ObjectKind boxKind;
extern const ObjectKind deviceKind;
extern const ObjectKind streamKind;
extern const ObjectKind volumeKind;
extern const ObjectKind muteKind;
extern const ObjectKind selectorKind;

} // namespace halvorine::driver
