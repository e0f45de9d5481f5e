#include "value.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace halvorine::driver {

void retainNothing(HvValueRef) {}

namespace {

// The text lives in the same allocation, right after the header, so a value
// is one block that any holder can free through its release function.
struct Block {
    HvValue value;
    std::atomic<std::uint32_t> references;
};
static_assert(std::is_standard_layout_v<Block>, "a value's address must be its block's address");

Block* blockOf(HvValueRef value) {
    return reinterpret_cast<Block*>(const_cast<HvValue*>(value));
}

void retainBlock(HvValueRef value) {
    blockOf(value)->references.fetch_add(1, std::memory_order_relaxed);
}

void releaseBlock(HvValueRef value) {
    Block* block = blockOf(value);
    if (block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        ::operator delete(block);
    }
}

constexpr HvValueFunctions blockFunctions{&retainBlock, &releaseBlock};

ValueRef makeBlock(std::uint32_t type, std::string_view text, std::uint32_t isInteger, std::int64_t integer,
                   double real) {
    void* memory = ::operator new(sizeof(Block) + text.size() + 1);
    char* storage = static_cast<char*>(memory) + sizeof(Block);
    if (!text.empty()) {
        std::memcpy(storage, text.data(), text.size());
    }
    storage[text.size()] = '\0';
    auto* block = new (memory)
        Block{HvValue{&blockFunctions, type, isInteger, storage, text.size(), integer, real}, {}};
    block->references.store(1, std::memory_order_relaxed);
    return ValueRef::adopt(&block->value);
}

} // namespace

ValueRef& ValueRef::operator=(ValueRef&& other) noexcept {
    if (this != &other) {
        HvRelease(value_);
        value_ = other.value_;
        other.value_ = nullptr;
    }
    return *this;
}

HvValueRef ValueRef::handOut() {
    HvValueRef value = value_;
    value_ = nullptr;
    return value;
}

ValueRef makeString(std::string_view text) {
    return makeBlock(kHvValueString, text, 0, 0, 0.0);
}
ValueRef makeURL(std::string_view text) {
    return makeBlock(kHvValueURL, text, 0, 0, 0.0);
}
ValueRef makeInteger(std::int64_t value) {
    return makeBlock(kHvValueNumber, {}, 1, value, static_cast<double>(value));
}
ValueRef makeReal(double value) {
    return makeBlock(kHvValueNumber, {}, 0, 0, value);
}
ValueRef makeBoolean(bool value) {
    return makeBlock(kHvValueBoolean, {}, 1, value ? 1 : 0, value ? 1.0 : 0.0);
}

ValueRef copyValue(HvValueRef value) {
    if (value == nullptr) {
        return ValueRef();
    }
    std::string_view text =
        value->text ? std::string_view(value->text, value->textLength) : std::string_view();
    return makeBlock(value->type, text, value->isInteger, value->integer, value->real);
}

std::optional<std::string_view> stringOf(HvValueRef value) {
    if (value == nullptr || value->type != kHvValueString || value->text == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value->text, value->textLength);
}

std::int32_t int32Of(const HvValue& number) {
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    if (number.isInteger) {
        return number.integer < low    ? low
               : number.integer > high ? high
                                       : static_cast<std::int32_t>(number.integer);
    }
    if (std::isnan(number.real)) {
        return 0;
    }
    if (number.real <= low) {
        return low;
    }
    if (number.real >= high) {
        return high;
    }
    return static_cast<std::int32_t>(number.real);
}

std::string describe(HvValueRef value) {
    if (value == nullptr) {
        return "(null)";
    }
    switch (value->type) {
    case kHvValueString:
        return "string \"" + std::string(stringOf(value).value_or("")) + "\"";
    case kHvValueURL:
        return "url <" + std::string(value->text ? value->text : "") + ">";
    case kHvValueBoolean:
        return value->integer ? "boolean true" : "boolean false";
    case kHvValueNumber:
        return value->isInteger ? "number " + std::to_string(value->integer)
                                : "number " + std::to_string(value->real);
    default:
        return "value of type " + std::to_string(value->type);
    }
}

} // namespace halvorine::driver
