#pragma once

#include "halvorine/driver/audio_plugin.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvorine::driver {

// Retain and release of constants do nothing, so a constant can be handed
// out where the receiver owns and releases what it gets.
void retainNothing(HvValueRef);
inline constexpr HvValueFunctions constantFunctions{&retainNothing, &retainNothing};

template <std::size_t N> constexpr HvValue constantString(const char (&text)[N]) {
    return HvValue{&constantFunctions, kHvValueString, 0, text, N - 1, 0, 0.0};
}

// One owned reference: released when it goes out of scope unless handed out.
class ValueRef {
  public:
    ValueRef() = default;
    // Takes over a reference the caller already owns.
    static ValueRef adopt(HvValueRef value) { return ValueRef(value); }
    // Takes a new reference of its own.
    static ValueRef retain(HvValueRef value) { return ValueRef(HvRetain(value)); }

    ValueRef(ValueRef&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
    ValueRef& operator=(ValueRef&& other) noexcept;
    ValueRef(const ValueRef&) = delete;
    ValueRef& operator=(const ValueRef&) = delete;
    ~ValueRef() { HvRelease(value_); }

    HvValueRef get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }
    // Gives the reference to the caller, who now owns it.
    HvValueRef handOut();

  private:
    explicit ValueRef(HvValueRef value) : value_(value) {}
    HvValueRef value_ = nullptr;
};

ValueRef makeString(std::string_view text);
ValueRef makeURL(std::string_view text);
ValueRef makeInteger(std::int64_t value);
ValueRef makeReal(double value);
ValueRef makeBoolean(bool value);

// A value of the same type and content made by this side of the boundary,
// for keeping past the time the original's creator is loaded.
ValueRef copyValue(HvValueRef value);

// The text of a string value; none for null or any other type.
std::optional<std::string_view> stringOf(HvValueRef value);
// A number read as a signed 32-bit integer: reals are truncated toward zero
// and everything saturates, so no stored value can overflow the conversion.
std::int32_t int32Of(const HvValue& number);
// A short readable description, for debugging output only.
std::string describe(HvValueRef value);

} // namespace halvorine::driver
