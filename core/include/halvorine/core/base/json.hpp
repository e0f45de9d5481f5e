#pragma once

// The one way JSON is read and written. Strict on purpose: a required field
// that is missing, null or of another JSON type fails the whole record, no
// number is silently converted (1.5 is not an integer, true is not a number,
// out-of-range integers fail), a floating-point field takes any number (0 is
// a valid double), and a non-finite double cannot be written.

#include "halvorine/core/base/base64.hpp"
#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/raw_enum.hpp"
#include "halvorine/core/base/shared_bytes.hpp"
#include "halvorine/core/base/uuid.hpp"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace halvorine::json {

// The most arrays and objects a text may hold inside one another. No record
// of ours goes deeper than three (a welcome's wake targets); a text beyond
// the limit is malformed, refused before any of it is built.
inline constexpr std::size_t maxDepth = 8;

Value parse(ByteView payload);
Value parse(std::string_view text);
// Compact UTF-8, no byte-order mark.
std::string dumpText(const Value& value);
Bytes dump(const Value& value);

// Records provide `static T fromJson(const Value&)` and `Value toJson() const`.
template <class T>
concept Record = requires(const Value& v, const T& t) {
    { T::fromJson(v) } -> std::same_as<T>;
    { t.toJson() } -> std::convertible_to<Value>;
};

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type { using Element = T; };

template <class T> T as(const Value& v);
template <class T> Value from(const T& value);

namespace detail {

template <class T> T integer(const Value& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(u);
        }
    } else if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max()) {
                return static_cast<T>(i);
            }
        } else if (i >= 0 && static_cast<std::uint64_t>(i) <= std::numeric_limits<T>::max()) {
            return static_cast<T>(i);
        }
    } else {
        throw Error("expected an integer");
    }
    throw Error("integer out of range");
}

} // namespace detail

template <class T> T as(const Value& v) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) {
            throw Error("expected a boolean");
        }
        return v.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        return detail::integer<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) {
            throw Error("expected a number");
        }
        return v.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) {
            throw Error("expected a string");
        }
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, Bytes> || std::is_same_v<T, SharedBytes>) {
        if (!v.is_string()) {
            throw Error("expected base64 text");
        }
        auto bytes = base64::decode(v.get_ref<const std::string&>());
        if (!bytes) {
            throw Error("invalid base64 text");
        }
        return T(std::move(*bytes));
    } else if constexpr (std::is_same_v<T, Uuid>) {
        if (!v.is_string()) {
            throw Error("expected an identifier");
        }
        auto id = Uuid::parse(v.get_ref<const std::string&>());
        if (!id) {
            throw Error("invalid identifier");
        }
        return *id;
    } else if constexpr (TextEnum<T>) {
        if (!v.is_string()) {
            throw Error("expected an enumeration text");
        }
        auto c = fromRawValue<T>(v.get_ref<const std::string&>());
        if (!c) {
            throw Error("unknown enumeration text");
        }
        return *c;
    } else if constexpr (IsVector<T>::value) {
        if (!v.is_array()) {
            throw Error("expected an array");
        }
        T out;
        out.reserve(v.size());
        for (const auto& element : v) {
            out.push_back(as<typename IsVector<T>::Element>(element));
        }
        return out;
    } else {
        static_assert(Record<T>, "no JSON form for this type");
        if (!v.is_object()) {
            throw Error("expected an object");
        }
        return T::fromJson(v);
    }
}

template <class T> Value from(const T& value) {
    if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string>) {
        return Value(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) {
            throw Error("a non-finite number cannot be written");
        }
        return Value(value);
    } else if constexpr (std::is_same_v<T, Bytes> || std::is_same_v<T, SharedBytes>) {
        return Value(base64::encode(value));
    } else if constexpr (std::is_same_v<T, Uuid>) {
        return Value(value.upperText());
    } else if constexpr (TextEnum<T>) {
        return Value(std::string(rawValue(value)));
    } else if constexpr (IsVector<T>::value) {
        Value out = Value::array();
        for (const auto& element : value) {
            out.push_back(from(element));
        }
        return out;
    } else {
        static_assert(Record<T>, "no JSON form for this type");
        return value.toJson();
    }
}

// Reads the fields of one record.
class Object {
  public:
    explicit Object(const Value& v) : v_(v) {
        if (!v.is_object()) {
            throw Error("expected an object");
        }
    }

    template <class T> T required(const char* key) const {
        auto it = v_.find(key);
        if (it == v_.end() || it->is_null()) {
            throw Error(std::string("missing field ") + key);
        }
        return as<T>(*it);
    }

    // Absent and null both read as absent; a present value of the wrong type
    // still fails.
    template <class T> std::optional<T> optional(const char* key) const {
        auto it = v_.find(key);
        if (it == v_.end() || it->is_null()) {
            return std::nullopt;
        }
        return as<T>(*it);
    }

  private:
    const Value& v_;
};

// Writes the fields of one record; absent optionals are left out.
class Builder {
  public:
    template <class T> Builder& set(const char* key, const T& value) {
        v_[key] = from(value);
        return *this;
    }
    template <class T> Builder& set(const char* key, const std::optional<T>& value) {
        if (value) {
            v_[key] = from(*value);
        }
        return *this;
    }
    Value build() { return std::move(v_); }

  private:
    Value v_ = Value::object();
};

template <class T> T decode(ByteView payload) {
    return as<T>(parse(payload));
}
template <class T> Bytes encode(const T& value) {
    return dump(from(value));
}

// For callers to whom a payload that is not the record, or a record that
// cannot be written, is an ordinary outcome rather than an error.
template <class T> std::optional<T> tryDecode(ByteView payload) {
    try {
        return decode<T>(payload);
    } catch (const Error&) {
        return std::nullopt;
    }
}
template <class T> std::optional<Bytes> tryEncode(const T& value) {
    try {
        return encode(value);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace halvorine::json
