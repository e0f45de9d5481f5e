#pragma once

#include <optional>
#include <string_view>

namespace halvorine {

// Enumerations whose wire form is a text. Specialise RawEnum<E> with
//   static constexpr std::array<std::pair<E, std::string_view>, N> cases{...};
// and the JSON codec, rawValue and fromRawValue work for it.
template <class E> struct RawEnum;

template <class E>
concept TextEnum = requires {
    RawEnum<E>::cases;
};

template <TextEnum E> constexpr std::string_view rawValue(E value) {
    for (const auto& [c, text] : RawEnum<E>::cases) {
        if (c == value) {
            return text;
        }
    }
    return {};
}

// Exact, case-sensitive match; anything else is no case.
template <TextEnum E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [c, raw] : RawEnum<E>::cases) {
        if (raw == text) {
            return c;
        }
    }
    return std::nullopt;
}

} // namespace halvorine
