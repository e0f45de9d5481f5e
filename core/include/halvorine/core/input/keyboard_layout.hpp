#pragma once

#include "halvorine/core/base/raw_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace halvorine {

// The host's current keyboard layout as the phone's keyboard needs it.
enum class KeyboardLayout { latin, korean };

template <> struct RawEnum<KeyboardLayout> {
    static constexpr std::array<std::pair<KeyboardLayout, std::string_view>, 2> cases{{
        {KeyboardLayout::latin, "latin"},
        {KeyboardLayout::korean, "korean"},
    }};
};

} // namespace halvorine
